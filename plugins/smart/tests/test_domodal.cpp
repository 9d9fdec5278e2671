// Tag matching, the tagging run and its confirmation dialog, offscreen on a real store.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <functional>
#include <thread>

#include "Analysis.h"
#include "DoModel.h"
#include "KbFixture.h"
#include "SmartTagConfirmDlg.h"
#include "global/MonitorImport.h"

#include <QProgressBar>

using namespace kbfixture;

namespace {

// Arguments run id, match rate, average rate, so Key(4, 1, 0) in a table below is keyword 4 with
// match rate 1 and average rate 0.
CSmartKeyInfo Key(int id, double match, double average) {
    CSmartKeyInfo key;
    key.KeyID = id;
    key.MatchRate = match;
    key.AveOccurRate = average;
    return key;
}

CSmartTagInfo Tag(std::vector<CSmartKeyInfo> keys) {
    CSmartTagInfo tag;
    tag.TagID = 1;
    tag.TagName = u"t";
    // Counted before the vector is moved into the tag; after the move keys no longer reliably
    // holds them.
    tag.KeyCount = static_cast<int>(keys.size());
    tag.Keys = std::move(keys);
    return tag;
}

// Takes (word id, rate) pairs and keys the result by word id. A repeated id would keep its last
// rate.
std::map<int, CDocWord> Words(std::vector<std::pair<int, double>> words) {
    std::map<int, CDocWord> map;
    for (auto [id, rate] : words) map[id] = CDocWord{0, id, rate};
    return map;
}

// Answers the next modal window of the run (a message box or the dialog) once it is ready.
class Answer {
public:
    // RunDoModal blocks in a modal event loop, so an Answer has to exist before the call; its
    // timer then ticks inside that loop. The callback captures this, and the timer is a member, so
    // it cannot fire once the Answer is gone.
    explicit Answer(std::function<void(QWidget*)> act) : m_act(std::move(act)) {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            // Without a modal window yet, the timer keeps polling.
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal) return;
            // The confirmation dialog can be up while its OK button is still disabled, and a click
            // on it would then do nothing. Other windows, such as a message box, are answered at
            // once.
            if (auto* dlg = qobject_cast<smart::CSmartTagConfirmDlg*>(modal); dlg && !dlg->OkButton()->isEnabled())
                return;
            // Stopped before acting, because the action may run events of its own. One Answer thus
            // handles one window and leaves the next to the Answer made for it.
            m_timer.stop();
            // Kept for a null check after the run; the window itself may be gone by then.
            m_seen = modal;
            m_act(modal);
        });
        m_timer.start(5);
    }
    QWidget* Seen() const { return m_seen; }

private:
    std::function<void(QWidget*)> m_act;
    QTimer m_timer;
    QWidget* m_seen = nullptr;
};

class SmartRun : public ::testing::Test {
protected:
    // Declared first because store and lib are both built from env; the reverse order of
    // destruction lets lib go before it.
    StoreEnv env;
    CDBProcess* store = env.Store();
    Library lib{env, "lib", {"a/", "a/b/", "other/"}};

    void SetUp() override {
        // Both pauses are process-wide settings, cut to nothing here so that the runs do not wait,
        // and put back in TearDown.
        CDBProcess::SetLearningPause(0);
        smart::SetPauseFunction([](int) {});
        // Tags whose keyword is their own name, given to a document outside the run.
        std::u16string holder = lib.AddFile("other/holder.txt", "x");
        // The holder lies in other/, which a folder run on a/ does not cover. The three tags
        // therefore exist in the store while the documents under test start with none.
        ASSERT_TRUE(env.TagDoc(holder, {u"zephyr", u"orion", u"lyra"}));
        // Threshold reads "5" as 0.5, so a tag whose single keyword occurs in the document, 1 of
        // 1, is above it.
        ASSERT_TRUE(store->SaveSysParam(u"1", u"Threshold", u"5", u""));
    }
    void TearDown() override {
        smart::SetPauseFunction(nullptr);
        CDBProcess::SetLearningPause(20);
    }
    static void Click(QWidget* modal, bool ok) {
        auto* dlg = qobject_cast<smart::CSmartTagConfirmDlg*>(modal);
        ASSERT_NE(dlg, nullptr);
        (ok ? dlg->OkButton() : dlg->CancelButton())->click();
    }
    // Counts rows, so a tag given twice to one document would show as 2. The id is text in the
    // store's calls and a number in the table; std::stoi throws if it is not numeric.
    int TagsOf(const std::u16string& doc) {
        return static_cast<int>(env.Count(CDBProcess::kQz, "SELECT COUNT(*) FROM DocTag WHERE DocID = ?;",
                                          {std::stoi(N(doc))}));
    }
};

}  // namespace

TEST(SmartMatch, Rates) {
    struct Case {
        const char* name;
        std::vector<CSmartKeyInfo> keys;
        std::vector<std::pair<int, double>> words;
        float threshold;
        bool matches;
    } cases[] = {
        {"2 of 4", {Key(1, 1, 1), Key(2, 1, 1), Key(3, 1, 1), Key(4, 1, 1)}, {{1, 0.1}, {2, 0.1}}, 0.5f, true},
        {"1 of 4, weighted 0.6", {Key(1, 1, 0), Key(2, 1, 0), Key(3, 1, 0), Key(4, 1, 1)}, {{1, 0.6}}, 0.5f, true},
        {"1 of 4, weighted 0.3", {Key(1, 1, 0), Key(2, 1, 0), Key(3, 1, 0), Key(4, 1, 1)}, {{1, 0.3}}, 0.5f, false},
        {"match rates 0: by count alone", {Key(1, 0, 1), Key(2, 0, 1), Key(3, 0, 1), Key(4, 0, 1)}, {{1, 0.9}}, 0.5f, false},
        {"match rates 0, 2 of 4", {Key(1, 0, 1), Key(2, 0, 1), Key(3, 0, 1), Key(4, 0, 1)}, {{1, 0.9}, {4, 0.1}}, 0.5f, true},
        {"no keywords", {}, {{1, 1}}, 0.0f, false},
        {"T 0, none present", {Key(1, 1, 1)}, {{2, 1}}, 0.0f, false},
        {"T 0, one present", {Key(1, 1, 1), Key(2, 1, 1)}, {{2, 0.01}}, 0.0f, true},
    };
    for (const Case& c : cases) EXPECT_EQ(smart::TagMatches(Tag(c.keys), Words(c.words), c.threshold), c.matches) << c.name;
    EXPECT_FLOAT_EQ(smart::Threshold(u"5"), 0.5f);
    // Empty or non-numeric text gives 0, the setting at which one keyword present is enough.
    EXPECT_FLOAT_EQ(smart::Threshold(u""), 0.0f);
    EXPECT_FLOAT_EQ(smart::Threshold(u"abc"), 0.0f);
}

TEST_F(SmartRun, OffTheUiThreadNothingRuns) {
    // The text holds a tag's keyword, so zero tags at the end means that nothing ran, not that
    // nothing matched.
    std::u16string doc = lib.AddFile("a/one.txt", " zephyr");
    // Starts at -1, so the 0 checked below must have come from RunDoModal. The join comes before
    // the read, so the two threads do not race on it.
    int result = -1;
    std::thread([&] { result = smart::RunDoModal(1, doc, u""); }).join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(TagsOf(doc), 0);
}

TEST_F(SmartRun, NothingMatchedShowsTheBox) {
    std::u16string doc = lib.AddFile("a/plain.txt", " nothing relevant here");
    Answer answer([](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->windowTitle(), "QZ");
        box->accept();
    });
    // With 1 as first argument the second is a document id; with 0, as further down, it is a
    // folder id.
    EXPECT_EQ(smart::RunDoModal(1, doc, u""), 0);
    EXPECT_NE(answer.Seen(), nullptr);
    bool box = false;
    Answer folder([&](QWidget* modal) {
        box = qobject_cast<QMessageBox*>(modal) != nullptr;
        // Closes whatever dialog came up, so a wrong window fails the check on box below and does
        // not leave the run waiting.
        static_cast<QDialog*>(modal)->accept();
    });
    EXPECT_EQ(smart::RunDoModal(0, lib.FolderId("a/"), u""), 0);
    EXPECT_TRUE(box);
}

TEST_F(SmartRun, SingleItemAcceptedAndCancelled) {
    std::u16string doc = lib.AddFile("a/one.txt", " zephyr and orion notes");
    Answer cancel([](QWidget* modal) {
        auto* dlg = qobject_cast<smart::CSmartTagConfirmDlg*>(modal);
        ASSERT_NE(dlg, nullptr);
        EXPECT_EQ(dlg->List()->topLevelItemCount(), 2);
        dlg->CancelButton()->click();
    });
    // The result is 2 for a cancelled dialog, 1 for an accepted one and 0 when the run ends
    // without asking. Cancelling stores nothing, so the next run suggests the same two tags again.
    EXPECT_EQ(smart::RunDoModal(1, doc, u""), 2);
    EXPECT_EQ(TagsOf(doc), 0);
    Answer ok([](QWidget* modal) {
        auto* dlg = qobject_cast<smart::CSmartTagConfirmDlg*>(modal);
        ASSERT_NE(dlg, nullptr);
        QTreeWidget* list = dlg->List();
        ASSERT_EQ(list->topLevelItemCount(), 2);
        // Header click twice: all off, all on; then one off by hand.
        dlg->ToggleAll();
        EXPECT_EQ(list->topLevelItem(0)->checkState(0), Qt::Unchecked);
        dlg->ToggleAll();
        EXPECT_EQ(list->topLevelItem(1)->checkState(0), Qt::Checked);
        // Rows are found by their text, so the order of the two suggestions does not matter.
        for (int i = 0; i < 2; ++i)
            if (list->topLevelItem(i)->text(0) == "orion") list->topLevelItem(i)->setCheckState(0, Qt::Unchecked);
        dlg->OkButton()->click();
    });
    EXPECT_EQ(smart::RunDoModal(1, doc, u""), 1);
    EXPECT_EQ(store->IsTagInDoc(doc, u"zephyr"), 1);
    EXPECT_EQ(store->IsTagInDoc(doc, u"orion"), 0);
    EXPECT_EQ(TagsOf(doc), 1);

    // A path longer than its line is shortened in the middle to fit; its tip is the whole path.
    std::u16string deep = lib.AddFile("a/b/" + std::string(120, 'n') + ".txt", " zephyr");
    const QString path = QString::fromStdU16String(store->GetDocURLByDocID(deep, true));
    Answer look([&](QWidget* modal) {
        auto* dlg = qobject_cast<smart::CSmartTagConfirmDlg*>(modal);
        ASSERT_NE(dlg, nullptr);
        QLabel* label = dlg->PathLabel();
        EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width());
        // U+2026 is the ellipsis. Without this check a path that happened to fit would pass the
        // width check without having been shortened.
        EXPECT_TRUE(label->text().contains(QChar(0x2026))) << label->text().toStdString();
        EXPECT_EQ(label->toolTip(), path);
        dlg->CancelButton()->click();
    });
    EXPECT_EQ(smart::RunDoModal(1, deep, u""), 2);
}

TEST_F(SmartRun, FolderRunListsATagOnceAndSuggestsItPerDocument) {
    std::u16string d1 = lib.AddFile("a/1.txt", " zephyr lyra");
    std::u16string d2 = lib.AddFile("a/b/2.txt", " zephyr");
    std::u16string d3 = lib.AddFile("a/3.txt", " zephyr lyra");
    Answer answer([&](QWidget* modal) {
        auto* dlg = qobject_cast<smart::CSmartTagConfirmDlg*>(modal);
        ASSERT_NE(dlg, nullptr);
        QTreeWidget* tree = dlg->Tree();
        ASSERT_EQ(tree->topLevelItemCount(), 2);  // zephyr, lyra: each once
        EXPECT_EQ(tree->topLevelItem(0)->text(0), "zephyr");
        // One suggestion per tag and document: zephyr in three documents plus lyra in two makes 5.
        EXPECT_EQ(dlg->Suggestions().size(), 5u);
        QTreeWidget* list = dlg->List();
        ASSERT_EQ(list->topLevelItemCount(), 3);  // zephyr's three documents
        // Untick the second document's zephyr, switch tags and back: it stays unticked.
        QTreeWidgetItem* two = nullptr;
        for (int i = 0; i < 3; ++i)
            if (list->topLevelItem(i)->text(0) == "2.txt") two = list->topLevelItem(i);
        ASSERT_NE(two, nullptr);
        two->setCheckState(0, Qt::Unchecked);
        // Each tag row carries its tag id in the user data of column 0. The call refills the list,
        // so the pointer two is not used after it and rows are looked up afresh.
        dlg->ShowTagDocuments(tree->topLevelItem(1)->data(0, Qt::UserRole).toInt());
        EXPECT_EQ(list->topLevelItemCount(), 2);
        // Untick lyra on the third document.
        for (int i = 0; i < 2; ++i)
            if (list->topLevelItem(i)->text(0) == "3.txt") list->topLevelItem(i)->setCheckState(0, Qt::Unchecked);
        dlg->ShowTagDocuments(tree->topLevelItem(0)->data(0, Qt::UserRole).toInt());
        // Ticks belong to a pair of tag and document: 3.txt lost lyra but must still be ticked
        // under zephyr.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(list->topLevelItem(i)->checkState(0),
                      list->topLevelItem(i)->text(0) == "2.txt" ? Qt::Unchecked : Qt::Checked);
        dlg->OkButton()->click();
    });
    EXPECT_EQ(smart::RunDoModal(0, lib.FolderId("a/"), u""), 1);
    EXPECT_EQ(store->IsTagInDoc(d1, u"zephyr"), 1);
    EXPECT_EQ(store->IsTagInDoc(d1, u"lyra"), 1);
    // The one suggestion for 2.txt was unticked, so accepting the dialog leaves it without tags.
    EXPECT_EQ(TagsOf(d2), 0);
    EXPECT_EQ(store->IsTagInDoc(d3, u"zephyr"), 1);
    EXPECT_EQ(store->IsTagInDoc(d3, u"lyra"), 0);
    EXPECT_EQ(TagsOf(d3), 1);
    // Run again and accept: nothing given twice.
    Answer again([](QWidget* modal) { Click(modal, true); });
    EXPECT_EQ(smart::RunDoModal(0, lib.FolderId("a/"), u""), 1);
    // The first document already had both tags and stays at 2; the third had zephyr and now gains
    // lyra, 1 + 1 = 2.
    EXPECT_EQ(TagsOf(d1), 2);
    EXPECT_EQ(TagsOf(d3), 2);
}

// Last in this program: an application quit ends every later event loop of the process.
TEST_F(SmartRun, ZQuitMidFolderAbandonsTheRun) {
    // Twenty documents of 150 distinct filler words each give the quit time to land while the run
    // is still busy.
    std::string many;
    for (int i = 0; i < 150; ++i) many += " zephyr w" + std::to_string(i) + "x" + " ";
    std::vector<std::u16string> docs;
    for (int i = 0; i < 20; ++i) docs.push_back(lib.AddFile("a/m" + std::to_string(i) + ".txt", many));
    // Rejecting the window after recording the failure lets the run return, so the test ends
    // either way.
    Answer never([](QWidget* modal) { ADD_FAILURE() << "a window after the quit"; static_cast<QDialog*>(modal)->reject(); });
    // Quit once the progress window shows the first document.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* progress = dynamic_cast<CMonitorImport*>(w); progress && progress->m_progress->value() >= 20) {
                // Stopped first, so that the quit is requested once.
                watch.stop();
                QCoreApplication::exit(0);
            }
    });
    watch.start(1);
    EXPECT_EQ(smart::RunDoModal(0, lib.FolderId("a/"), u""), 0);
    // The worker has ended and left no transaction open: a write goes through at once.
    EXPECT_TRUE(env.Raw(CDBProcess::kFreq).ExecuteSql("DELETE FROM DocWord;"));
    // A document counts as analysed once its SegnTime is filled. Reaching 20 would mean that the
    // run was not cut short.
    int analysed = 0;
    for (const std::u16string& doc : docs)
        if (env.Count(CDBProcess::kQz, "SELECT COUNT(*) FROM Document WHERE DocID = ? AND SegnTime <> '';",
                      {std::stoi(N(doc))}) > 0)
            ++analysed;
    EXPECT_LT(analysed, 20);
}
