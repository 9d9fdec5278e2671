// Links and prompt blocks of the rich edit base: styling, clicks as WM_NOTIFY with a copy of
// the record, positions that follow replacements.
#include <QScrollBar>
#include <QTest>

#include "EditorFixture.h"
#include "qzui/WndMsg.h"

namespace {

// The parent: keeps the notifications it gets.
class Parent : public QWidget {
public:
    // Header and record are copied, so they can be examined after the notification has been
    // delivered.
    struct Got {
        qzui::NMHDR header;
        _HYPERLINKINFO link;
        // Tells whether wParam is the address of the same record that Record returns, as a
        // receiver reading wParam directly expects.
        bool wParamIsRecord;
    };
    std::vector<Got> got;

protected:
    bool event(QEvent* e) override {
        if (const qzui::CNotifyEvent* n = qzui::AsNotify(e)) {
            const _HYPERLINKINFO* link = n->Record<_HYPERLINKINFO>();
            got.push_back({*reinterpret_cast<const qzui::NMHDR*>(n->lParam), link ? *link : _HYPERLINKINFO{},
                           link && n->wParam == reinterpret_cast<uintptr_t>(link)});
            return true;
        }
        return QWidget::event(e);
    }
};

class Links : public EditorFixture {
protected:
    void SetUp() override {
        EditorFixture::SetUp();
        m_parent = std::make_unique<Parent>();
        m_parent->resize(460, 320);
        // The editor is a child of the recording window, because a click is reported to the
        // parent.
        m_edit = new CRichEditCtrlEx(m_parent.get());
        qzui::SetDlgCtrlID(m_edit, 1201);
        m_edit->setGeometry(0, 0, 460, 320);
        m_parent->show();
    }
    void TearDown() override {
        // Deletes the editor along with its parent while the base fixture is still set up; m_edit
        // dangles from here on.
        m_parent.reset();
        EditorFixture::TearDown();
    }
    // Clicks the middle of the first occurrence of word (from position `from`).
    void ClickOn(const QString& word, int from = 0) {
        const int at = int(m_edit->document()->toPlainText().indexOf(word, from));
        ASSERT_GE(at, 0) << word.toStdString();
        QTextCursor c(m_edit->document());
        // Aims at the middle letter, so the caret's rectangle lies inside the word and not at its
        // edge, where the neighbouring text begins.
        c.setPosition(at + int(word.size()) / 2);
        m_lastClick = m_edit->cursorRect(c).center();
        QTest::mouseClick(m_edit->viewport(), Qt::LeftButton, {}, m_lastClick);
    }
    QString Range(const _HYPERLINKINFO& l) const { return m_edit->GetTextRange(l.cpMin, l.cpMax); }
    QTextCharFormat FormatAt(int position) const {
        QTextCursor c(m_edit->document());
        // charFormat describes the character before the cursor, so position + 1 reads the
        // character at position itself.
        c.setPosition(position + 1);
        return c.charFormat();
    }

    std::unique_ptr<Parent> m_parent;
    CRichEditCtrlEx* m_edit = nullptr;
    QPoint m_lastClick;
};

TEST_F(Links, AddLinkTextMakesOnlyTheWordALinkAndAClickNotifiesItsId) {
    m_edit->AddLinkText(0, 0, QZ_RGB(0, 0, 0), "Offer of a file: Accept", "Accept", 12, 3, 77, QZ_RGB(0, 0x80, 0));
    _HYPERLINKINFO link;
    // A link is found by one number that joins id and sub, 12 and 3 giving 123, and by its key.
    // Both must match: key 78 or number 0 finds nothing below.
    ASSERT_EQ(m_edit->FindLink(123, link, 77), 1);
    EXPECT_EQ(Range(link), "Accept");
    EXPECT_EQ(link.text, "Accept");
    EXPECT_TRUE(FormatAt(link.cpMin).fontUnderline());
    EXPECT_EQ(FormatAt(link.cpMin).foreground().color(), QColor(0, 0x80, 0));
    // Two before the link is the colon of "file:", part of the same insert but outside the word.
    EXPECT_FALSE(FormatAt(link.cpMin - 2).fontUnderline());
    EXPECT_EQ(m_edit->FindLink(123, link, 78), 0);
    EXPECT_EQ(m_edit->FindLink(0, link, 77), 0);

    ClickOn("file");
    EXPECT_TRUE(m_parent->got.empty());
    ClickOn("Accept");
    ASSERT_EQ(m_parent->got.size(), 1u);
    const Parent::Got& got = m_parent->got[0];
    EXPECT_EQ(got.header.code, 123u);
    EXPECT_EQ(got.header.hwndFrom, m_edit);
    EXPECT_EQ(got.header.idFrom, 1201u);
    EXPECT_TRUE(got.wParamIsRecord);
    EXPECT_EQ(got.link.id, 123u);
    EXPECT_EQ(got.link.key, 77u);
    EXPECT_EQ(got.link.text, "Accept");
}

TEST_F(Links, LinkTextMissingFromTheTextMakesNoLink) {
    // A word that does not occur costs the link but not the text, which is appended all the same.
    m_edit->AddLinkText(0, 0, 0, "Offer: Accept", "Refuse", 12, 3, 1, 0);
    m_edit->ReplaceToLink(0, 0, 0, "Another offer", "Refuse", 13, 1, 1);
    EXPECT_EQ(m_edit->GetLinksCount(), 0);
    EXPECT_EQ(m_edit->document()->toPlainText(), "Offer: AcceptAnother offer");
    m_edit->AddLinkText(0, 0, 0, "ignored", "ignored", 0, 1, 1, 0);  // id 0: nothing at all
    EXPECT_EQ(m_edit->document()->toPlainText(), "Offer: AcceptAnother offer");
}

TEST_F(Links, ReplaceToLinkTwiceGivesOneLinkAnotherSubASecond) {
    const QString prompt = "Receive report.pdf? Accept Decline\n";
    m_edit->ReplaceToLink(0, 0, 0, prompt, "Accept", 5, 1, 9);
    // The same id, sub and key again: the existing block and link are found and nothing is added.
    m_edit->ReplaceToLink(0, 0, 0, prompt, "Accept", 5, 1, 9);
    EXPECT_EQ(m_edit->GetLinksCount(), 1);
    // Another sub with the same id and key finds the block already there and links a second word
    // in it.
    m_edit->ReplaceToLink(0, 0, 0, prompt, "Decline", 5, 2, 9);
    EXPECT_EQ(m_edit->GetLinksCount(), 2);
    EXPECT_EQ(m_edit->document()->toPlainText(), prompt);  // the block was appended once
    _ASKFORINFO ask;
    ASSERT_EQ(m_edit->FindAsk(5, ask, 9), 1);
    // The block keeps the sub of the call that created it; the later link with sub 2 does not
    // change it.
    EXPECT_EQ(ask.sub, 1u);
    EXPECT_EQ(ask.text, prompt);
    _HYPERLINKINFO accept, decline;
    ASSERT_EQ(m_edit->FindLink(51, accept, 9), 1);
    ASSERT_EQ(m_edit->FindLink(52, decline, 9), 1);
    EXPECT_EQ(Range(accept), "Accept");
    EXPECT_EQ(Range(decline), "Decline");
    EXPECT_EQ(FormatAt(decline.cpMin).foreground().color(), QColor(0, 0, 0xFF));  // blue

    ClickOn("Decline");
    ASSERT_EQ(m_parent->got.size(), 1u);
    EXPECT_EQ(m_parent->got[0].header.code, 52u);
}

TEST_F(Links, ReplaceToNoLinkTurnsTheWordBackIntoTextWithoutClicks) {
    m_edit->ReplaceToLink(0, 0, 0, "Receive a.txt? Accept Decline", "Accept", 5, 1, 9);
    m_edit->ReplaceToLink(0, 0, 0, "Receive a.txt? Accept Decline", "Decline", 5, 2, 9);
    // The word grows from 6 to 8 characters, so everything behind it moves by 2.
    m_edit->ReplaceToNoLink(0, 0, QZ_RGB(0x80, 0x80, 0x80), "Accept", "Accepted", 5, 1, 9);
    EXPECT_EQ(m_edit->document()->toPlainText(), "Receive a.txt? Accepted Decline");
    EXPECT_EQ(m_edit->GetLinksCount(), 1);
    _HYPERLINKINFO link;
    EXPECT_EQ(m_edit->FindLink(51, link, 9), 0);
    EXPECT_FALSE(FormatAt(16).isAnchor());
    // The word starts at 15, so its eight letters end at 22. The last one lies beyond the old
    // word's end and shows that the colour covers the added letters too.
    EXPECT_EQ(FormatAt(22).foreground().color(), QColor(0x80, 0x80, 0x80));  // the whole new word

    ClickOn("Accepted");
    EXPECT_TRUE(m_parent->got.empty());
    // The later link stays on its word although the text before it grew.
    ASSERT_EQ(m_edit->FindLink(52, link, 9), 1);
    EXPECT_EQ(Range(link), "Decline");
    ClickOn("Decline");
    ASSERT_EQ(m_parent->got.size(), 1u);
    EXPECT_EQ(m_parent->got[0].header.code, 52u);

    // Without the link, the block (id, sub, key) goes.
    m_edit->ReplaceToNoLink(0, 0, 0, "Accept", "x", 5, 1, 9);
    _ASKFORINFO ask;
    EXPECT_EQ(m_edit->FindAsk(5, ask, 9), 0);
}

TEST_F(Links, EarlierLongerOrShorterReplacementKeepsLaterLinksOnTheirWords) {
    m_edit->ReplaceToLink(0, 0, 0, "First: Open\n", "Open", 1, 1, 0);
    m_edit->ReplaceToLink(0, 0, 0, "Second: Open Save\n", "Open", 2, 1, 0);
    m_edit->ReplaceToLink(0, 0, 0, "Second: Open Save\n", "Save", 2, 2, 0);
    m_edit->AddLinkText(0, 0, 0, "Third: Retry\n", "Retry", 3, 1, 0, 0);
    // The first replacement has 15 characters in place of 4, which moves the later blocks and
    // links by 11; their stored positions have to move with the text.
    for (const QString& replacement : {QString("Opened just now"), QString("-")}) {
        m_edit->ReplaceToNoLink(0, 0, 0, "Open", replacement, 1, 1, 0);
        m_edit->ReplaceToLink(0, 0, 0, "First: Open\n", "Open", 1, 1, 0);  // the block stays: no new link
        _HYPERLINKINFO link;
        ASSERT_EQ(m_edit->FindLink(21, link, 0), 1);
        EXPECT_EQ(Range(link), "Open");
        ASSERT_EQ(m_edit->FindLink(22, link, 0), 1);
        EXPECT_EQ(Range(link), "Save");
        ASSERT_EQ(m_edit->FindLink(31, link, 0), 1);
        EXPECT_EQ(Range(link), "Retry");
        _ASKFORINFO ask;
        ASSERT_EQ(m_edit->FindAsk(2, ask, 0), 1);
        // The block's own range moved along as well. GetTextRange writes the break as \r\n,
        // although the text went in with \n.
        EXPECT_EQ(m_edit->GetTextRange(ask.cpMin, ask.cpMax), "Second: Open Save\r\n");
    }
    m_parent->got.clear();
    ClickOn("Save");
    ASSERT_EQ(m_parent->got.size(), 1u);
    EXPECT_EQ(m_parent->got[0].header.code, 22u);
}

TEST_F(Links, BlockMadeOfTheLinkWordAloneHoldsTheNewWord) {
    // Text on both sides of the block shows whether its range takes in too much or too little
    // after the replacement.
    m_edit->ReplaceMsg(0, 0, 0, "> ");
    m_edit->ReplaceToLink(0, 0, 0, "Retry", "Retry", 6, 1, 0);
    m_edit->ReplaceMsg(0, 0, 0, " <");
    // Here the block and the link cover the same range, 2 to 7. Swapping the word takes out the
    // block's whole content, and the range must still end up around the new word, 2 to 10, instead
    // of collapsing to nothing.
    m_edit->ReplaceToNoLink(0, 0, 0, "Retry", "Retrying", 6, 1, 0);
    _ASKFORINFO ask;
    ASSERT_EQ(m_edit->FindAsk(6, ask, 0), 1);
    EXPECT_EQ(m_edit->GetTextRange(ask.cpMin, ask.cpMax), "Retrying");
    EXPECT_EQ(m_edit->document()->toPlainText(), "> Retrying <");
}

TEST_F(Links, ClearAllTextForgetsLinksAndBlocks) {
    m_edit->ReplaceToLink(0, 0, 0, "Accept?", "Accept", 5, 1, 9);
    // Clearing has to work on a read-only editor too, and it leaves the editor writable.
    m_edit->setReadOnly(true);
    m_edit->ClearAllText();
    EXPECT_EQ(m_edit->GetLinksCount(), 0);
    _ASKFORINFO ask;
    EXPECT_EQ(m_edit->FindAsk(5, ask, 9), 0);
    EXPECT_EQ(m_edit->GetTextLength(), 0);
    EXPECT_FALSE(m_edit->isReadOnly());
    // The undo history goes as well, so the cleared text cannot be brought back without its links.
    EXPECT_FALSE(m_edit->document()->isUndoAvailable());
}

TEST_F(Links, ClickAfterScrollingLandsOnTheLink) {
    // 60 lines are more than the 320 pixels of the editor hold, so the link at the end needs
    // scrolling.
    for (int i = 0; i < 60; ++i) m_edit->ReplaceMsg(0, 0, 0, QString("line %1\n").arg(i));
    m_edit->AddLinkText(0, 0, 0, "Bottom: Retry", "Retry", 4, 2, 0, 0);
    m_edit->scrollToBottom();
    QCoreApplication::processEvents();
    // Without a scrolled view the click below would prove nothing.
    ASSERT_GT(m_edit->verticalScrollBar()->value(), 0);
    _HYPERLINKINFO link;
    ASSERT_EQ(m_edit->FindLink(42, link, 0), 1);
    // The caret's rectangle is in viewport coordinates and thus already includes the scrolling;
    // the editor has to map the point back to the same place in the text.
    ClickOn("Retry");
    ASSERT_EQ(m_parent->got.size(), 1u);
    EXPECT_EQ(m_parent->got[0].header.code, 42u);
    EXPECT_TRUE(m_parent->got[0].link.rect.contains(m_lastClick));  // the rectangle followed the scrolling
}

}  // namespace
