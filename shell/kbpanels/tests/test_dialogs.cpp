// The add-tag-type dialog and the keyword rules dialog on a real store.
#include <gtest/gtest.h>

#include <QTreeWidget>

#include "KbFixture.h"
#include "global/KbPrompter.h"
#include "kbpanels/AddTagTypeDlg.h"
#include "kbpanels/TagRuleDlg.h"
#include "qzui/DialogCodes.h"
#include "qzui/controls/HyperLink.h"
#include "skin/SmallControls.h"

using kbfixture::U;

namespace {

// Drives the two dialogs by calling their handlers directly, without a modal loop, and checks the
// result code, the prompts and the rows left in the database. The base fixture installs a
// recording prompter and opens a store; the derived one adds a tag whose keywords are seeded
// through the store and read back with SQL. A test seeds first, then opens the dialog, edits
// through selections and button handlers, and ends with OnOK or OnCancel.
class DialogFixture : public ::testing::Test {
protected:
    void SetUp() override {
        KbPrompter::Set(&prompter);
        env = std::make_unique<kbfixture::StoreEnv>();
        store = env->Store();
    }
    void TearDown() override {
        // The store environment goes while the prompter is still installed; then the global
        // pointer is cleared, because it refers to a member that dies with the fixture.
        env.reset();
        KbPrompter::Set(nullptr);
    }
    kbfixture::RecPrompter prompter;
    std::unique_ptr<kbfixture::StoreEnv> env;
    // Borrowed from env and valid only until TearDown resets it.
    CDBProcess* store = nullptr;
};

using AddTagTypeDlgTest = DialogFixture;

TEST_F(AddTagTypeDlgTest, PromptGoneAtOpenAndNamesChecked) {
    ASSERT_GT(store->AddTagType(u"work"), 0);
    const struct {
        const char* typed;
        const char* message;  // empty: accepted
    } cases[] = {
        {"", "qz.addtagtype.nulltypename"},
        {"   ", "qz.addtagtype.nulltypename"},  // blanks only name nothing
        {"请输入标签类型", "qz.addtagtype.nulltypename"},
        {"work", "qz.addtagtype.typenameexist"},
        {" home ", ""},  // taken as typed
    };
    for (const auto& c : cases) {
        prompter.messages.clear();
        CAddTagTypeDlg dlg;
        ASSERT_TRUE(dlg.Create());
        EXPECT_TRUE(dlg.NameEdit()->text().isEmpty()) << "the prompt stays";
        dlg.NameEdit()->setText(QString::fromUtf8(c.typed));
        // A result of 0 marks the dialog as unfinished, so a refused name must leave it at 0 and
        // an accepted one must turn it into IDOK.
        dlg.setResult(0);
        dlg.OnOK();
        if (*c.message) {
            EXPECT_EQ(prompter.messages, std::vector<std::string>{c.message}) << c.typed;
            EXPECT_EQ(dlg.result(), 0) << "stays open: " << c.typed;
        } else {
            EXPECT_TRUE(prompter.messages.empty());
            EXPECT_EQ(dlg.result(), IDOK);
            EXPECT_EQ(dlg.m_strTypeName, QString::fromUtf8(c.typed));
        }
    }
    // Cancel and closing the window empty the name; the dialog writes no type.
    CAddTagTypeDlg dlg;
    ASSERT_TRUE(dlg.Create());
    dlg.NameEdit()->setText(QStringLiteral("other"));
    dlg.reject();
    EXPECT_EQ(dlg.result(), IDCANCEL);
    EXPECT_TRUE(dlg.m_strTypeName.isEmpty());
    // ' home ' was accepted with OnOK above and 'other' was cancelled; a count of 0 shows that
    // neither path inserts a row.
    EXPECT_EQ(env->Count(CDBProcess::kQz, "SELECT COUNT(*) FROM TagType WHERE TagTypeName IN (' home ', 'other');"), 0);
}

class TagRuleDlgTest : public DialogFixture {
protected:
    void SetUp() override {
        // The base runs first because store is null until it has opened the environment.
        DialogFixture::SetUp();
        std::u16string type = QString::number(store->AddTagType(u"topics")).toStdU16String();
        tag = store->AddTag(u"harbour", type);
        ASSERT_GT(tag, 0);
    }
    // A keyword of the tag with its status, match rate and source.
    int AddKey(const std::u16string& word, int status, float match, const std::u16string& source = u"auto") {
        STStatistics rec;
        rec.TagID = tag;
        rec.Key = word;
        rec.MatchRate = match;
        rec.AveOccurRate = match / 2;
        rec.Source = source;
        EXPECT_TRUE(store->SaveStatistics(true, rec, status));
        return int(env->Count(CDBProcess::kFreq, "SELECT WordID FROM DictWord WHERE WordName = ?;", {word}));
    }
    // Status and source of the tag's keyword, "-" when it has none.
    std::string Stored(const std::u16string& word) {
        CDBQuery q;
        // A failed query and a missing row both give "-"; a keyword with an empty source gives its
        // status and a bare slash, such as "0/".
        if (!env->Raw(CDBProcess::kFreq)
                 .SelectSql("SELECT s.KeyStatus, s.KeySource FROM Statistics s JOIN DictWord w ON w.WordID = s.KeyID "
                            "WHERE s.TagID = ? AND w.WordName = ?;",
                            {tag, word}, q) ||
            q.Eof())
            return "-";
        return std::to_string(q.GetIntField(0)) + "/" + q.GetStringField(1);
    }
    std::unique_ptr<CTagRuleDlg> Open() {
        auto dlg = std::make_unique<CTagRuleDlg>();
        // The tag is set before Create, since the lists must be filled for it by the time Open
        // returns.
        dlg->m_nTagID = tag;
        dlg->m_strTagName = QStringLiteral("harbour");
        EXPECT_TRUE(dlg->Create());
        return dlg;
    }
    static QStringList Words(QTreeWidget* list) {
        QStringList w;
        for (int i = 0; i < list->topLevelItemCount(); ++i) w << list->topLevelItem(i)->text(0);
        return w;
    }
    static void Select(QTreeWidget* list, std::initializer_list<int> rows) {
        list->clearSelection();
        for (int r : rows) list->topLevelItem(r)->setSelected(true);
    }
    int tag = 0;
};

TEST_F(TagRuleDlgTest, ShowsTheBest25AndTheRatesAsStored) {
    // Rates run from 0.01 for w0 to 0.30 for w29, so the best 25 are w29 down to w5 (0.06), and w0
    // to w4 get no row.
    for (int i = 0; i < 30; ++i) AddKey(u"w" + QString::number(i).toStdU16String(), 0, 0.01f * float(i + 1));
    AddKey(u"edge", 1, 0.29f);
    std::u16string threshold = u"75%";
    ASSERT_TRUE(store->SaveSysParam(u"5", u"Threshold", threshold, u"051"));
    auto dlg = Open();
    QTreeWidget* valid = dlg->ListOf(CTagRuleDlg::kValid);
    ASSERT_EQ(valid->topLevelItemCount(), 25);
    EXPECT_EQ(valid->topLevelItem(0)->text(0), QStringLiteral("w29"));
    EXPECT_EQ(valid->topLevelItem(24)->text(0), QStringLiteral("w5"));
    QTreeWidget* cand = dlg->ListOf(CTagRuleDlg::kCandidate);
    ASSERT_EQ(cand->topLevelItemCount(), 1);
    // 0.29f lies just below 0.29, at about 28.9999992 percent, so 28% shows that the fraction is
    // cut off, not rounded.
    EXPECT_EQ(cand->topLevelItem(0)->text(1), QStringLiteral("28%"));
    EXPECT_EQ(CTagRuleDlg::RateText(0.5f), QStringLiteral("50%"));
    EXPECT_EQ(dlg->ListOf(CTagRuleDlg::kMeaningless)->topLevelItemCount(), 0);
    EXPECT_EQ(dlg->ThresholdLabel()->GetLabel(), QStringLiteral("75%"));
    EXPECT_EQ(dlg->NameLabel()->GetLabel(), QStringLiteral("harbour"));

    // OK without a change writes nothing; a save leaves the five not shown alone.
    dlg->OnOK();
    EXPECT_EQ(Stored(u"w0"), "0/auto");
    auto again = Open();
    // The new keyword gives OnOK something to save, so the check on w0 covers a real write.
    again->KeywordEdit()->setText(QStringLiteral("x"));
    again->OnAdd();
    again->OnOK();
    EXPECT_EQ(Stored(u"w0"), "0/auto");
    EXPECT_EQ(Stored(u"w29"), "0/auto");
    EXPECT_EQ(Stored(u"x"), "0/");
}

TEST_F(TagRuleDlgTest, AddMoveAndSave) {
    AddKey(u"kept", 0, 0.9f);
    AddKey(u"c1", 1, 0.8f);
    AddKey(u"c2", 1, 0.7f);
    AddKey(u"c3", 1, 0.6f);
    AddKey(u"dup", 2, 0.5f);
    auto dlg = Open();
    QTreeWidget* valid = dlg->ListOf(CTagRuleDlg::kValid);
    QTreeWidget* cand = dlg->ListOf(CTagRuleDlg::kCandidate);
    QTreeWidget* none = dlg->ListOf(CTagRuleDlg::kMeaningless);

    // Added trimmed; blanks add nothing; a keyword the tag has keeps its stored status.
    for (const char* typed : {"  word  ", "   ", "dup"}) {
        dlg->KeywordEdit()->setText(QString::fromUtf8(typed));
        dlg->OnAdd();
    }
    // "dup" joins this list although its stored status 2 also keeps it in the meaningless list,
    // where it is still found below.
    EXPECT_EQ(Words(valid), (QStringList{"kept", "word", "dup"}));
    EXPECT_TRUE(dlg->KeywordEdit()->text().isEmpty());

    // Moved to the candidates and back: nothing written for it.
    Select(valid, {0});
    EXPECT_EQ(dlg->ActiveList(), CTagRuleDlg::kValid);
    dlg->OnDown();
    EXPECT_EQ(dlg->ActiveList(), CTagRuleDlg::kCandidate);
    EXPECT_EQ(Words(cand).last(), QStringLiteral("kept"));
    // "kept" was appended after c1, c2 and c3, so it is row 3.
    Select(cand, {3});
    dlg->OnUp();
    EXPECT_EQ(Words(valid).last(), QStringLiteral("kept"));

    // Three candidates Down: appended in reverse order.
    Select(cand, {0, 1, 2});
    EXPECT_EQ(dlg->ActiveList(), CTagRuleDlg::kCandidate);
    dlg->OnDown();
    EXPECT_EQ(Words(none), (QStringList{"dup", "c3", "c2", "c1"}));
    // Three selected rows out of four: the move carries the selection over.
    EXPECT_EQ(none->selectedItems().size(), 3);
    EXPECT_EQ(cand->topLevelItemCount(), 0);

    dlg->OnOK();
    EXPECT_EQ(dlg->result(), IDOK);
    EXPECT_EQ(Stored(u"kept"), "0/auto");
    EXPECT_EQ(Stored(u"word"), "0/");
    EXPECT_EQ(Stored(u"dup"), "2/auto");
    // Their status went from 1 to 2, and a changed keyword loses its "auto" source, unlike "kept",
    // which ended where it began.
    for (const char16_t* c : {u"c1", u"c2", u"c3"}) EXPECT_EQ(Stored(c), "2/");
}

TEST_F(TagRuleDlgTest, CancelWritesNothing) {
    AddKey(u"c1", 1, 0.8f);
    auto dlg = Open();
    dlg->KeywordEdit()->setText(QStringLiteral("fresh"));
    dlg->OnAdd();
    Select(dlg->ListOf(CTagRuleDlg::kCandidate), {0});
    // Two kinds of change are now pending, a new keyword and a moved one, and neither may reach
    // the store.
    dlg->OnDown();
    dlg->OnCancel();
    EXPECT_EQ(dlg->result(), IDCANCEL);
    EXPECT_EQ(Stored(u"c1"), "1/auto");
    EXPECT_EQ(Stored(u"fresh"), "-");
}

}  // namespace
