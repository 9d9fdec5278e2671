// The user card: its lines for a shown user and a viewer, the signature rule, the links and
// when it closes.
#include <QTest>

#include "DlgCard.h"
#include "ImLang.h"
#include "OrgWindowFixture.h"

using talkhub::org::BuildCardLines;
using talkhub::org::CDlgCard;
using talkhub::org::CardStateText;
using talkhub::org::CutCardSignature;

namespace {
// The empty subclass gives these tests a suite name of their own; engine, org and Msgs come from
// the shared fixture.
class CardTest : public orgwin::OrgWindowTest {};
QString L(const char* key) { return CQZSkin::GetInstance()->GetLangTextInfo(QString::fromLatin1(key)); }
}  // namespace

TEST_F(CardTest, StatesRolesAndEmptyFields) {
    // The index is the status code: 3 and 4 both read as offline, and 5 stands for a code without
    // a text, which gives an empty string.
    const QString states[] = {L("state.online"), L("state.leave"), L("state.busy"), L("state.offline"),
                              L("state.offline"), QString()};
    for (uint8_t s = 0; s <= 5; ++s) EXPECT_EQ(CardStateText(s), states[s]) << int(s);
    // If the language texts came back empty, the loop above would compare empty with empty and
    // pass, so one text is checked to be there.
    EXPECT_FALSE(states[0].isEmpty());

    tagUserInfo shown;
    // The ampersand here and in the mail address shows that the lines carry the text unchanged,
    // not doubled or taken as a shortcut mark.
    shown.realname = "Zhang & Co";
    shown.mobile = "13900000000";
    shown.email = "a&b@example.com";
    shown.depart = "研发部";
    shown.role = 3;
    shown.status = 5;
    tagUserInfo viewer;
    // The mobile number depends on the two roles. Against the shown role 3, a viewer with role 2
    // gets the "unregistered" text, while the equal role 3 and the higher role 4 get the number.
    struct Case {
        uint8_t viewerRole;
        bool seesMobile;
    } cases[] = {{2, false}, {3, true}, {4, true}};
    for (const Case& c : cases) {
        viewer.role = c.viewerRole;
        const auto lines = BuildCardLines(shown, viewer);
        EXPECT_EQ(lines.mobile, L("talkhub.dlgcard.mobile") + (c.seesMobile ? QString("13900000000") : L("im.info.Unregistered")))
            << int(c.viewerRole);
    }
    // The viewer still has role 4 from the last pass of the loop. The telephone was left empty, so
    // its line ends in the same text that stands in for a hidden mobile number.
    const auto lines = BuildCardLines(shown, viewer);
    EXPECT_EQ(lines.name, "Zhang & Co");
    EXPECT_EQ(lines.email, L("talkhub.dlgcard.email") + "a&b@example.com");
    EXPECT_EQ(lines.department, L("talkhub.dlgcard.department") + QString::fromUtf8("研发部"));
    EXPECT_EQ(lines.telephone, L("talkhub.dlgcard.phone") + L("im.info.Unregistered"));
    // Status 5 has no text, so what follows the label is just the three blanks.
    EXPECT_EQ(lines.state, L("talkhub.dlgcard.state") + "   ");
    EXPECT_TRUE(lines.signature.isEmpty());
}

TEST_F(CardTest, SignatureCutInAFixedFont) {
    QFont font(QStringLiteral("Monospace"));
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(12);
    const QFontMetrics m(font);
    const int w = m.horizontalAdvance(u'x');
    // A zero advance would keep the loop below from ending, because the text would grow without
    // getting wider.
    ASSERT_GT(w, 0);
    const int client = 260;
    // With a client width of 260 the limit is 2 * 260 - 200 = 320 pixels. If an x is 7 pixels
    // wide, 45 of them (315) fit and the 46th (322) is too much.
    const int limit = 2 * client - 200;
    QString fits;
    while (m.horizontalAdvance(fits + u'x') <= limit) fits += u'x';
    const QString over = fits + u'x';
    // The cut keeps 38 characters, so the text that just fits has to be longer than that for the
    // cut to shorten anything.
    ASSERT_GT(fits.size(), 38);
    EXPECT_EQ(CutCardSignature(fits, m, client), fits);
    EXPECT_EQ(CutCardSignature(over, m, client), over.left(38) + "...");
}

TEST_F(CardTest, WindowLinksAndClosing) {
    tagUserInfo user = org.users[1].info;  // Alice
    user.depart = "Sales";
    user.signature = std::string(200, 'W');
    QWidget owner;
    owner.show();
    auto* card = static_cast<CDlgCard*>(talkhub::org::MakeUserCardWindow(engine, user, &owner));
    // The guard turns null when the card is deleted, which is how the end of the test sees that
    // the card removed itself.
    QPointer<CDlgCard> guard(card);
    bool closeNow = false;
    // The predicate takes the place of the default close rule, so the test decides at which tick
    // the card goes.
    card->SetClosePredicate([&] { return closeNow; });
    card->show();
    EXPECT_EQ(card->size(), QSize(260, 180));
    EXPECT_EQ(card->Line(CDlgCard::IDC_NAME)->text(), "Alice");
    EXPECT_FALSE(card->Line(CDlgCard::IDC_HIDDEN)->isVisible());
    EXPECT_EQ(card->LinkText(CDlgCard::LinkState), (L("talkhub.dlgcard.state") + L("state.online")).trimmed());
    // 200 wide letters exceed the limit, so the link shows 38 of them with three dots while its
    // tooltip keeps all 200.
    EXPECT_EQ(card->LinkText(CDlgCard::LinkSignature), QString(38, u'W') + "...");
    EXPECT_EQ(card->LinkCtrl(CDlgCard::LinkSignature)->GetTooltipText(), QString(200, u'W'));
    EXPECT_TRUE(card->FaceShown().endsWith("Res/IM/boy_dt.bmp"));
    EXPECT_EQ(card->Face()->x(), 5);
    EXPECT_EQ(card->Face()->width(), 60);

    card->OnLinkClicked(QStringLiteral("1"));
    ASSERT_EQ(Msgs(talkhub::EM_USERINFO).size(), 1u);
    EXPECT_EQ(Msgs(talkhub::EM_USERINFO)[0].wParam, 11u);

    // Ticks keep the card while it is wanted (the first one too), then it goes.
    EXPECT_FALSE(card->OnTick());
    EXPECT_FALSE(card->OnTick());
    closeNow = true;
    EXPECT_TRUE(card->OnTick());
    // The card deletes itself through a deferred delete. No event loop runs here, so the event is
    // delivered by hand before the guard is read.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(guard.isNull());
}

TEST_F(CardTest, TheDefaultRuleKeepsAnUnactivatedCardUntilAPressOutside) {
    QWidget owner;
    owner.resize(100, 100);
    owner.show();
    QWidget other;
    other.resize(50, 50);
    other.show();
    auto* card = static_cast<CDlgCard*>(talkhub::org::MakeUserCardWindow(engine, org.users[2].info, &owner));
    card->show();
    EXPECT_FALSE(card->ShouldClose());  // shown without activation: the first tick keeps it
    QTest::mouseClick(&other, Qt::LeftButton);
    EXPECT_TRUE(card->ShouldClose());
    // ShouldClose just answers and leaves the card alive, so the test deletes it.
    delete card;
}

// A hover card stays while the cursor is on its anchor or on the card, and goes once the
// cursor has been away from both for the grace checks.
TEST_F(CardTest, AHoverCardGoesOnceTheCursorHasLeftTheNameAndTheCard) {
    QWidget owner;
    owner.show();
    auto* card = static_cast<CDlgCard*>(talkhub::org::MakeUserCardWindow(engine, org.users[2].info, &owner));
    QPointer<CDlgCard> guard(card);
    // The card covers x 400 to 659 and the anchor x 10 to 129, so the point (200, 60) used below
    // lies on neither.
    card->setGeometry(400, 100, 260, 180);
    QPoint cursor(20, 60);
    card->CloseRule().SetCursorSource([&cursor] { return cursor; });
    card->CloseRule().SetHoverAnchor(QRect(10, 50, 120, 20));
    card->show();
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(card->OnTick()) << "on the name";
    cursor = QPoint(200, 60);  // between the name and the card
    // One check away from both does not close the card, and coming back starts the count again.
    // Otherwise the countdown at the end would finish one tick early.
    EXPECT_FALSE(card->OnTick());
    cursor = card->frameGeometry().center();
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(card->OnTick()) << "on the card";
    cursor = QPoint(900, 700);
    // With a grace of 3 checks, for example, ticks 1 and 2 keep the card and the third closes it.
    for (int i = 1; i < talkhub::org::CPopupCloseRule::kHoverGraceChecks; ++i) EXPECT_FALSE(card->OnTick());
    EXPECT_TRUE(card->OnTick());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(guard.isNull());
}

// A line wider than the card shows its start with an ellipsis and is whole in its tooltip;
// a line that fits is whole and has none.
TEST_F(CardTest, LinesTooWideForTheCardAreCutWithTheirTextInTheTooltip) {
    tagUserInfo user = org.users[1].info;
    user.email = "a.very.long.mailbox.name@subdivision.example.org";
    user.mobile = "13900000001";
    QWidget owner;
    owner.show();
    auto* card = static_cast<CDlgCard*>(talkhub::org::MakeUserCardWindow(engine, user, &owner));
    card->show();
    QLineEdit* mail = card->Line(CDlgCard::IDC_EMAIL);
    const QString full = L("talkhub.dlgcard.email") + QString::fromStdString(user.email);
    EXPECT_EQ(mail->toolTip(), full);
    EXPECT_NE(mail->text(), full);
    // This cut ends in the single ellipsis character U+2026, unlike the signature, which ends in
    // three dots.
    EXPECT_TRUE(mail->text().endsWith(QChar(0x2026))) << mail->text().toStdString();
    EXPECT_LE(QFontMetrics(mail->font()).horizontalAdvance(mail->text()), mail->width());
    // QRect::right() is left + width - 1, so the last column of a card 260 wide is 259.
    EXPECT_LE(mail->geometry().right(), card->width() - 1);
    QLineEdit* mobile = card->Line(CDlgCard::IDC_MOBILE);
    EXPECT_EQ(mobile->text(), L("talkhub.dlgcard.mobile") + "13900000001");
    EXPECT_TRUE(mobile->toolTip().isEmpty());
    delete card;
}
