// The attribute dialog and the add-monitored-folder dialog on a real library offscreen.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "AttribPresenter.h"
#include "DiskAddMonitor.h"
#include "KbFixture.h"
#include "QZAttribDlg.h"
#include "global/KbPrompter.h"
#include "qzmodule/QZPlugin.h"
#include "qzui/controls/HyperLink.h"
#include "skin/SmallControls.h"

using namespace qzattrib;
using kbfixture::N;
using kbfixture::RecPrompter;
using kbfixture::U;

namespace {

// Covers the text helpers alone, the dialogs against the fixture's store, and the exports loaded
// from the built module. Tests that use Open() set widgets, call the dialog's handlers directly
// and read the outcome back from the widgets or the store. Where a real exec() runs, the closing
// action is arranged beforehand by WhenModal or the monitor hook, because exec() returns only
// after the dialog closes. The hook and the prompter are global, so the fixture resets them after
// each test.
QString Q(const std::string& s) { return QString::fromStdString(s); }

// Runs `act` on the modal dialog once it is up.
void WhenModal(std::function<void(QWidget*)> act) {
    // Polls from inside the nested event loop that exec() runs, so it has to be started before the
    // call that opens the dialog.
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        if (QWidget* w = QApplication::activeModalWidget()) {
            // Stopped before act runs, so a second tick cannot call it again; deleteLater because
            // the timer is still emitting.
            timer->stop();
            timer->deleteLater();
            act(w);
        }
    });
    timer->start();
}

QPushButton* ButtonOf(QWidget* w, const QString& text) {
    for (QPushButton* b : w->findChildren<QPushButton*>())
        if (b->text() == text) return b;
    return nullptr;
}

}  // namespace

TEST(AttribPresenter, TextsAndKinds) {
    EXPECT_EQ(SplitTags(QStringLiteral(" alpha  beta ")), (QStringList{"alpha", "beta"}));
    EXPECT_TRUE(SplitTags(QStringLiteral("   ")).isEmpty());
    struct Append { const char* tags; const char* tag; const char* out; };
    // "cab " contains "ab ", so ab is taken as present and nothing is added; the last case shows
    // that the text comes back trimmed then.
    for (const Append& c : {Append{"cab", "ab", "cab"}, Append{"cab", "cd", "cab cd "}, Append{"", "ab", "ab "},
                            Append{" ab ", "ab", "ab"}})
        EXPECT_EQ(AppendTag(c.tags, c.tag).toStdString(), c.out) << c.tags << "+" << c.tag;
    EXPECT_EQ(AppendTag(AppendTag("cab", "ab"), "cd"), "cab cd ");
    EXPECT_EQ(MarksText({1, 3}), "(1,3)");
    EXPECT_EQ(MarksText({}), "()");
    EXPECT_EQ(ClampKind(200, 1), 1);
    EXPECT_EQ(ClampKind(5, 1), 5);
    EXPECT_EQ(ClampKind(-1, 2), 2);
    EXPECT_EQ(ClampKind(100, 2), 100);
}

class AttribTest : public ::testing::Test {
protected:
    AttribTest() : lib(env, "top", {"a/", "a/report.doc", "a/other.txt"}) {
        env.Store();
        env.ClearMarks();  // each test makes the labels it shows
        KbPrompter::Set(&prompter);
        doc = lib.DocId("a/report.doc");
        EXPECT_TRUE(InLibrary(QString::fromStdU16String(doc))) << N(doc) << " " << lib.Path("a/report.doc");
        EXPECT_TRUE(env.SetText(doc, u"report text"));
    }
    ~AttribTest() override {
        // Both settings are process-wide and would outlive the test; prompter is a member of this
        // fixture and is about to be destroyed.
        CQZATTRIB::SetMonitorHook({});
        KbPrompter::Set(nullptr);
    }
    CDBProcess* store() { return env.Store(); }
    std::unique_ptr<CQZATTRIB> Open(int kind, const QString& text) {
        // Create() fills the dialog without a modal loop, which leaves the test free to set
        // widgets and call OnOK() itself.
        auto dlg = std::make_unique<CQZATTRIB>(kind, text);
        dlg->Create();
        return dlg;
    }
    std::vector<std::string> Tags() {
        std::vector<stTagInfo> tags;
        store()->GetDocTagInfo(doc, tags);
        std::vector<std::string> out;
        for (auto& t : tags) out.push_back(N(t.TagName));
        // Sorted, so the comparisons do not depend on the order the store returns.
        std::sort(out.begin(), out.end());
        return out;
    }
    // The store returns marks the document does not carry as well, with an empty or 0 DocID; those
    // are skipped. Each name is followed by a comma, so two marks read "urgent,done,".
    std::string Marks() {
        std::vector<stDocAttribInfo> rows;
        store()->GetDocAttribInfobyDocID(doc, rows);
        std::string out;
        for (auto& r : rows)
            if (!r.DocID.empty() && r.DocID != u"0") out += N(r.MarkName) + ",";
        return out;
    }
    int Author() {
        std::vector<stAuthorInfo> authors;
        store()->GetDocAuthorInfo(doc, authors);
        int named = 0;
        for (auto& a : authors) named += a.AuthorName.empty() ? 0 : 1;
        return named;
    }

    // Has to be declared before lib, which is constructed from it: members are built in
    // declaration order.
    kbfixture::StoreEnv env;
    kbfixture::Library lib;
    RecPrompter prompter;
    std::u16string doc;
};

TEST_F(AttribTest, FileHeaderAndSaveRoundTrip) {
    ASSERT_TRUE(env.TagDoc(doc, {u"old"}));
    int m1 = env.AddMark(u"urgent"), m2 = env.AddMark(u"later"), m3 = env.AddMark(u"done");
    ASSERT_TRUE(store()->UpdateDocMark(doc, u"(" + U(std::to_string(m2)) + u")"));
    ASSERT_TRUE(store()->SaveAuthorToDoc(doc, store()->InsertAuthor(u"Ann")));
    auto dlg = Open(1, Q(lib.Path("a/report.doc")));
    EXPECT_EQ(dlg->Head().docId.toStdU16String(), doc);
    EXPECT_EQ(dlg->TitleText()->text(), "report.doc");
    EXPECT_EQ(dlg->PathText()->text(), Q(lib.Path("a/")));
    // isVisibleTo() answers as if the dialog were shown, so the check does not depend on it being
    // on screen.
    EXPECT_FALSE(dlg->CategoryText()->isVisibleTo(dlg.get()));
    EXPECT_EQ(dlg->TagsBox()->text(), "old");
    ASSERT_EQ(dlg->MarkBoxes().size(), 3u);
    EXPECT_FALSE(dlg->MarkBoxes()[0]->isChecked());
    EXPECT_TRUE(dlg->MarkBoxes()[1]->isChecked());
    EXPECT_EQ(dlg->TagTypes()->itemData(0).toInt(), 0);

    dlg->TagsBox()->setText(QStringLiteral(" alpha  beta "));
    dlg->MarkBoxes()[0]->setChecked(true);
    dlg->MarkBoxes()[1]->setChecked(false);
    dlg->MarkBoxes()[2]->setChecked(true);
    dlg->RemarkBox()->setText(QStringLiteral("see page 3"));
    // setText() does not emit textEdited, so it is sent by hand; without it the dialog takes the
    // remark as unchanged and does not save it.
    emit dlg->RemarkBox()->textEdited(dlg->RemarkBox()->text());
    dlg->OnOK();
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    EXPECT_EQ(Tags(), (std::vector<std::string>{"alpha", "beta"}));
    EXPECT_EQ(Marks(), "urgent,done,");
    EXPECT_EQ(N(store()->GetRemarkByDocID(doc)), "see page 3");
    EXPECT_EQ(Author(), 1) << "a stored author survives OK";
    (void)m1;
    (void)m3;

    // All tags removed: none left, the list emptied too.
    auto again = Open(1, Q(lib.Path("a/report.doc")));
    again->TagsBox()->clear();
    again->OnOK();
    EXPECT_TRUE(Tags().empty());
    CDBQuery q;
    // Read straight from content.db, where the tag list is stored apart from the tag rows that
    // Tags() reads.
    env.Raw(CDBProcess::kContent).SelectSql("SELECT TagList FROM DocContent WHERE DocID = ?;", {CDBValue(std::stoll(N(doc)))}, q);
    ASSERT_FALSE(q.Eof());
    EXPECT_EQ(q.GetStringField(0), "");
}

TEST_F(AttribTest, MarksWithoutBoxAreKept) {
    std::vector<int> ids;
    for (int i = 0; i < 10; ++i) ids.push_back(env.AddMark(U("m" + std::to_string(i))));
    // Marks 0, 8 and 9 are carried, and the last two lie past the eight boxes, so only KeptMarks
    // can bring them through the save.
    ASSERT_TRUE(store()->UpdateDocMark(doc, U("(" + std::to_string(ids[0]) + "," + std::to_string(ids[8]) + "," +
                                              std::to_string(ids[9]) + ")")));
    auto dlg = Open(1, Q(lib.Path("a/report.doc")));
    ASSERT_EQ(dlg->MarkBoxes().size(), 8u);
    dlg->MarkBoxes()[0]->setChecked(false);
    dlg->MarkBoxes()[1]->setChecked(true);
    dlg->OnOK();
    EXPECT_EQ(Marks(), "m1,m8,m9,");
}

TEST_F(AttribTest, FailedOrRefusedSaveKeepsOldTags) {
    ASSERT_TRUE(env.TagDoc(doc, {u"old"}));
    // The trigger fails the second of the two tags, at a point where old has been deleted and fine
    // written; finding old afterwards shows that those steps were undone.
    ASSERT_TRUE(env.Raw(CDBProcess::kQz).ExecuteSql(
        "CREATE TRIGGER refuse BEFORE INSERT ON Tag WHEN NEW.TagName = 'bad' BEGIN SELECT RAISE(ABORT, 'no'); END;",
        {}, true));
    auto dlg = Open(1, Q(lib.Path("a/report.doc")));
    dlg->TagsBox()->setText(QStringLiteral("fine bad"));
    dlg->OnOK();
    EXPECT_EQ(Tags(), (std::vector<std::string>{"old"}));
    EXPECT_NE(dlg->result(), QDialog::Accepted);

    // Past 200 characters through a link: refused before anything is written.
    dlg->TagsBox()->setText(QString(200, QLatin1Char('x')));
    // 200 characters, a space, "more" and a space make 206.
    dlg->OnTagLink(QStringLiteral("more"));
    EXPECT_GT(dlg->TagsBox()->text().size(), 200);
    prompter.messages.clear();
    dlg->OnOK();
    EXPECT_EQ(prompter.messages, (std::vector<std::string>{"qzattrib.qzattribdlg.toolong"}));
    EXPECT_EQ(Tags(), (std::vector<std::string>{"old"}));
    EXPECT_NE(dlg->result(), QDialog::Accepted);
}

TEST_F(AttribTest, SiteHeaderAndTagLinks) {
    int site = env.AddSite(u"News", u"http://news.example/", 0);
    ASSERT_GT(site, 0);
    ASSERT_TRUE(env.TagDoc(doc, {u"ab", u"zz"}));
    auto dlg = Open(2, QString::number(site));
    EXPECT_EQ(dlg->TitleText()->text(), "News");
    EXPECT_EQ(dlg->PathText()->text(), "http://news.example/");
    // No type name was found for this site, so the category is the fallback text.
    EXPECT_EQ(dlg->CategoryText()->text(), Text("qzattrib.qzattribdlg.null", QStringLiteral("无")));
    EXPECT_TRUE(dlg->CategoryText()->isVisibleTo(dlg.get()));
    int shown = 0;
    for (CHyperLink* l : dlg->TagLinks()) shown += l->isVisibleTo(dlg.get()) ? 1 : 0;
    // The list opens with all types, and ab and zz are the tags given to the document above.
    EXPECT_EQ(shown, 2);
    dlg->TagsBox()->setText(QStringLiteral("cab"));
    dlg->OnTagLink(QStringLiteral("ab"));
    EXPECT_EQ(dlg->TagsBox()->text(), "cab");
    dlg->OnTagLink(QStringLiteral("cd"));
    EXPECT_EQ(dlg->TagsBox()->text(), "cab cd ");
}

TEST_F(AttribTest, OutsideTheLibraryOffersItsFolder) {
    QDir().mkpath(Q(env.FilesRoot() + "/loose"));
    QFile f(Q(env.FilesRoot() + "/loose/note.txt"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    QString folder;
    // Start values are the opposite of what is expected, so the checks fail if the hook is never
    // called.
    bool browse = false, fixedText = true;
    CQZATTRIB::SetMonitorHook([&](CDiskAddMonitor& m) {
        folder = m.Folder();
        browse = m.BrowseButton()->isEnabled();
        fixedText = m.Prompt()->text().contains("monitorpath");
        // The hook runs before exec(), so the reject is queued and takes effect once the monitor
        // dialog's loop is running.
        QTimer::singleShot(0, &m, [&m] { m.reject(); });
    });
    CQZATTRIB dlg(1, Q(env.FilesRoot() + "/loose/note.txt"));
    // A real exec() is needed: AskMonitor is started by a timer, which fires only in an event
    // loop.
    EXPECT_EQ(dlg.exec(), QDialog::Rejected);
    EXPECT_EQ(folder, Q(env.FilesRoot() + "/loose"));
    EXPECT_TRUE(browse);
    EXPECT_FALSE(fixedText);
}

TEST_F(AttribTest, AddMonitorDialog) {
    const std::string top = env.FilesRoot() + "/newtree";
    QDir().mkpath(Q(top + "/sub"));
    for (const char* name : {"/one.txt", "/sub/two.txt"}) {
        QFile f(Q(top + name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    CDiskAddMonitor fixed;
    fixed.SetFolder(Q(top), true);
    EXPECT_FALSE(fixed.BrowseButton()->isEnabled());
    EXPECT_EQ(fixed.Prompt()->text(),
              Text("qzattrib.diskaddmonitor.monitorpath", QStringLiteral("确认将以下目录添加为QZ监控目录：")));
    EXPECT_EQ(fixed.FolderBox()->text(), Q(top));
    fixed.OnOK();
    // After the first OnOK() this call and the reject() return at the m_working guard, so the
    // result stays Accepted.
    fixed.OnOK();
    fixed.reject();
    EXPECT_EQ(fixed.result(), QDialog::Accepted);
    // two.txt sits one level down, so finding it shows that the import went into subfolders.
    EXPECT_FALSE(store()->GetDocIDFromURL(U(top + "/sub/two.txt")).empty());
    EXPECT_EQ(env.Count(CDBProcess::kQz, "SELECT COUNT(*) FROM Folder WHERE FolderName = 'sub';"), 1);
    EXPECT_EQ(env.Count(CDBProcess::kQz, "SELECT COUNT(*) FROM Document WHERE DocName = 'one.txt';"), 1);

    CDiskAddMonitor empty;
    empty.SetFolder(QString(), false);
    EXPECT_FALSE(empty.OkButton()->isEnabled());
    // An empty return stands for a cancelled picker and must leave OK disabled.
    empty.SetPicker([](QWidget*, const QString& start) {
        EXPECT_TRUE(start.isEmpty());
        return QString();
    });
    empty.OnBrowse();
    EXPECT_FALSE(empty.OkButton()->isEnabled());
    empty.SetPicker([&](QWidget*, const QString&) { return Q(top + "/sub"); });
    empty.OnBrowse();
    EXPECT_EQ(empty.FolderBox()->text(), Q(top + "/sub"));
    EXPECT_TRUE(empty.OkButton()->isEnabled());
}

TEST_F(AttribTest, ExportsByName) {
    void* lib = ::dlopen(QZATTRIB_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << ::dlerror();
    auto doModal = reinterpret_cast<PFN_AttribDoModal>(::dlsym(lib, "DoModal"));
    auto sdoModal = reinterpret_cast<PFN_AttribSDoModal>(::dlsym(lib, "SDoModal"));
    auto fdoModal = reinterpret_cast<PFN_AttribFDoModal>(::dlsym(lib, "FDoModal"));
    ASSERT_TRUE(doModal && sdoModal && fdoModal);
    // The mangled name of qzattrib::ClampKind(int, int); the lookup has to fail because the module
    // hides its inner symbols.
    EXPECT_EQ(::dlsym(lib, "_ZN8qzattrib9ClampKindEii"), nullptr) << "only the exports are visible";

    const std::u16string path = U(this->lib.Path("a/report.doc"));
    WhenModal([](QWidget* w) { ButtonOf(w, Text("idbtnok", QStringLiteral("确定")))->click(); });
    // 200 is out of range and becomes the file kind; the path is a library file, so OK is enabled
    // and the click saves and gives 1.
    EXPECT_EQ(doModal(path.c_str(), 200, nullptr), 1);
    int site = env.AddSite(u"News", u"http://news.example/", 0);
    const std::u16string id = U(std::to_string(site));
    WhenModal([](QWidget* w) { static_cast<QDialog*>(w)->reject(); });
    // -1 becomes the site kind, and a rejected dialog gives 2.
    EXPECT_EQ(sdoModal(id.c_str(), -1, nullptr), 2);

    const std::u16string folder = U(env.FilesRoot());
    bool browse = true;
    WhenModal([&](QWidget* w) {
        browse = ButtonOf(w, Text("qzattrib.diskaddmonitor.browse", QStringLiteral("浏览")))->isEnabled();
        static_cast<QDialog*>(w)->reject();
    });
    EXPECT_EQ(fdoModal(folder.c_str(), nullptr), 2);
    EXPECT_FALSE(browse);
    // Kept loaded, as the hosts keep it.
}
