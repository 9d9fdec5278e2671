// setting.xml: pages of other libraries, the allow-list of bare names, the restore from
// backup.xml and malformed files.
#include <QFile>

#include <cstdlib>
#include <memory>

#include "SettingTestSupport.h"
#include "setting/PageFile.h"
#include "setting/Setting.h"

namespace {

using namespace setting;
using settingtest::Pump;
using settingtest::ReadFile;
using settingtest::WriteFile;

// Pastes the pairs into the XML as they are, without escaping, so a caller must not pass quotes,
// ampersands or angle brackets. The node order follows the order of the pairs, which the tests on
// entry order rely on.
QByteArray Nodes(std::initializer_list<std::pair<const char*, const char*>> nodes) {
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<setting>\n";
    for (const auto& n : nodes) xml += QByteArray("  <Node NodeName=\"") + n.first + "\" OriValue=\"" + n.second + "\"/>\n";
    return xml + "</setting>\n";
}

// Fixture for tests that write setting.xml, and sometimes backup.xml, before opening the dialog.
// The libraries and the allow-list are the same for each test, so what differs is the page file.
class PageFile : public settingtest::DialogFixture {
protected:
    void SetUp() override {
        DialogFixture::SetUp();
        // The tests read this file back to learn which libraries were opened. Its path goes into
        // the environment before a dialog exists, so that it is in place when the first library is
        // loaded.
        m_marker = m_root.filePath(QStringLiteral("marker.txt"));
        ::setenv("SETTING_TEST_MARKER", m_marker.toLocal8Bit().constData(), 1);
        // One test library is copied under several names, so pagea and pageb are separate files
        // that each bring a page of their own.
        Copy(SETTING_TESTPAGE, m_program + QStringLiteral("/pagea.so"));
        Copy(SETTING_TESTPAGE, m_program + QStringLiteral("/pageb.so"));
        Copy(SETTING_TESTPAGE, m_program + QStringLiteral("/unlisted.so"));
        Copy(SETTING_TESTNOEXPORT, m_program + QStringLiteral("/noexport.so"));
        Copy(SETTING_TESTNULLPAGE, m_program + QStringLiteral("/nullpage.so"));
        // Libraries outside the program folder, or below it, that no node may reach.
        Copy(SETTING_TESTPAGE, m_root.filePath(QStringLiteral("x.so")));
        Copy(SETTING_TESTPAGE, m_root.filePath(QStringLiteral("abs/x.so")));
        Copy(SETTING_TESTPAGE, m_program + QStringLiteral("/a/b.so"));
        // x.so and b.so are listed on purpose although their copies lie outside or below the
        // program folder: a refusal of "../x.dll" or "a/b.dll" then comes from the path in the
        // node and not from the list. unlisted.so is the reverse, present in the program folder
        // but not named here.
        WriteFile(m_program + QStringLiteral("/settingpages.txt"),
                  "pagea.so\npageb.so\nnoexport.so\nnullpage.so\nx.so\nb.so\n# comment\n\na/b.so\n");
    }
    // The variable belongs to the whole process, so it is removed here to keep later tests from
    // inheriting the marker path.
    void TearDown() override {
        ::unsetenv("SETTING_TEST_MARKER");
        DialogFixture::TearDown();
    }
    // QFile::copy does not overwrite, so a target must not exist yet. A failed assertion leaves
    // just this helper; SetUp goes on with its next line, though the failure is recorded.
    static void Copy(const char* from, const QString& to) {
        QDir().mkpath(QFileInfo(to).absolutePath());
        ASSERT_TRUE(QFile::copy(QString::fromUtf8(from), to)) << to.toStdString();
    }
    QString XmlPath() const { return m_user + QStringLiteral("/conf/setting/setting.xml"); }
    QString BackupPath() const { return m_user + QStringLiteral("/conf/setting/backup.xml"); }
    // Destroys the old dialog first, so the page file is read by a fresh one. Entry and page
    // pointers taken before this call are dangling afterwards.
    CSetting& Open() {
        m_dialog.reset();
        return DialogFixture::Open(1, 0);
    }
    // Pages from setting.xml are numbered from 10 in group 1, which separates them from the
    // built-in entries. The pointers lead into the dialog's own list, so fetch them again after an
    // activation.
    std::vector<const tagPageEntry*> FileEntries() const {
        std::vector<const tagPageEntry*> out;
        for (const tagPageEntry& e : m_dialog->Entries())
            if (e.group == 1 && e.index >= 10) out.push_back(&e);
        return out;
    }

    QString m_marker;
};

TEST_F(PageFile, ListedLibrariesAddEntriesTenAndEleven) {
    // The nodes name .dll files, while the folder holds .so files; the suffix is mapped on the
    // way, so "pagea.dll" opens pagea.so.
    WriteFile(XmlPath(), Nodes({{"First", "pagea.dll"}, {"Second", "pageb.dll"}}));
    CSetting& d = Open();
    const auto entries = FileEntries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0]->caption, QStringLiteral("First"));
    EXPECT_EQ(entries[0]->index, 10);
    EXPECT_EQ(entries[1]->index, 11);
    // Below two empty rows after the notices entry (index 7).
    EXPECT_EQ(entries[0]->rect.top(), 60 + 25 + 250);
    // Rows are 25 apart: index 10 lies at 60 + 25 + 10 * 25 = 335 and index 11 at 360.
    EXPECT_EQ(entries[1]->rect.top(), 60 + 25 + 275);
    ASSERT_NE(entries[0]->page, nullptr);
    EXPECT_EQ(entries[0]->page->parentWidget(), &d);
    EXPECT_NE(entries[0]->page, entries[1]->page);
    d.SetPanelVisible(1, 11);
    EXPECT_EQ(d.VisiblePage(), entries[1]->page);
    EXPECT_EQ(d.VisiblePage()->objectName(), QStringLiteral("testpage"));

    // A re-activation lists the same pages again; the libraries are not opened anew.
    QWidget* kept = entries[0]->page;
    // Activates the existing dialog directly, because Open would destroy it and with it the page
    // held in kept.
    d.OnActive(tagActivation{nullptr, 1, 10, false, false, true});
    ASSERT_EQ(FileEntries().size(), 2u);
    EXPECT_EQ(FileEntries()[0]->page, kept);
    // The marker file gathers the openings of both activations, so a count of 1 shows that the
    // second one reused the loaded library.
    EXPECT_EQ(ReadFile(m_marker).count("pagea.so"), 1);
}

TEST_F(PageFile, UnsafeUnlistedOrBrokenLibrariesAddNothing) {
    // Needs a name of its own: the node list below holds just a pointer into these bytes, which
    // must live until Nodes has copied them.
    const QByteArray absolute = m_root.filePath(QStringLiteral("abs/x.so")).toUtf8();
    WriteFile(XmlPath(), Nodes({{"Up", "../x.dll"},
                                {"UpBack", "..\\x.dll"},
                                {"Absolute", absolute.constData()},
                                {"Tmp", "/tmp/x.so"},
                                {"Folder", "a/b.dll"},
                                {"FolderBack", "a\\b.dll"},
                                {"Unlisted", "unlisted.dll"},
                                {"NoExport", "noexport.dll"},
                                {"NullPage", "nullpage.dll"},
                                {"Empty", ""}}));
    Open();
    EXPECT_TRUE(FileEntries().empty());
    const QByteArray marker = ReadFile(m_marker);
    // Listed bare names were opened; nothing outside the allow-list or the program folder was.
    EXPECT_TRUE(marker.contains("/noexport.so"));
    EXPECT_TRUE(marker.contains("/nullpage.so"));
    // A substring check, so it covers x.so in the parent folder, in abs and in /tmp at once.
    EXPECT_FALSE(marker.contains("x.so"));
    EXPECT_FALSE(marker.contains("b.so"));
    EXPECT_FALSE(marker.contains("unlisted.so"));
}

// The page file exists here but has zero length, unlike the case where there is no file at all.
TEST_F(PageFile, AnEmptyPageFileIsRestoredFromTheBackup) {
    WriteFile(XmlPath(), "");
    WriteFile(BackupPath(), Nodes({{"Restored", "pagea.dll"}}));
    Open();
    ASSERT_EQ(FileEntries().size(), 1u);
    EXPECT_EQ(FileEntries()[0]->caption, QStringLiteral("Restored"));
    // Equal bytes show that the backup was copied over setting.xml, not merely read in its place.
    EXPECT_EQ(ReadFile(XmlPath()), ReadFile(BackupPath()));
}

TEST_F(PageFile, NoFileAndNoBackupOrMalformedXmlAddNoPages) {
    // Most of these name pagea.dll, which is listed and present, so the malformed XML alone keeps
    // the page out. The last case gives its length, 9 + 1 + 7 + 10 = 27, because a plain literal
    // would end at the zero byte after the opening tag.
    const QByteArray cases[] = {
        QByteArray(),  // neither file
        "<setting><Node NodeName=\"A\" OriValue=\"pagea.dll\">",
        "<other><Node NodeName=\"A\" OriValue=\"pagea.dll\"/></other>",
        "not xml at all",
        "<setting><Node NodeName=\"A\" OriValue=\"pagea.dll\"/></setting><extra/>",
        QByteArray("<setting>\0<Node/></setting>", 27),
    };
    for (const QByteArray& xml : cases) {
        SCOPED_TRACE(xml.toStdString());
        // Removes what the previous case wrote. An empty case then means no file, and no backup
        // exists that could fill the gap.
        QFile::remove(XmlPath());
        if (!xml.isEmpty()) WriteFile(XmlPath(), xml);
        Open();
        EXPECT_TRUE(FileEntries().empty());
        EXPECT_EQ(m_dialog->Entries().size(), 11u);  // the built-in list is complete
    }
}

// The suffix is compared without regard to case, but the stem is not: "x.DLL" gives x.so, while
// "pages.dll" fails against the listed Pages.so. Outer blanks are trimmed, and a refused name
// gives an empty string.
TEST(PageFileNames, OnlyListedBareNamesMapToLibraries) {
    const QStringList allowed{QStringLiteral("x.so"), QStringLiteral("Pages.so")};
    struct Case {
        const char* ori;
        const char* file;
    } cases[] = {
        {"x.dll", "x.so"}, {"x.so", "x.so"}, {"x.DLL", "x.so"}, {" x.dll ", "x.so"}, {"Pages.dll", "Pages.so"},
        {"pages.dll", ""}, {"y.dll", ""},    {"../x.dll", ""},  {"..\\x.dll", ""},  {"/tmp/x.so", ""},
        {"a/x.dll", ""},   {"C:x.dll", ""},  {".x.so", ""},     {"x", ""},          {"", ""},
        {"x.exe", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(PageLibraryName(QString::fromUtf8(c.ori), allowed), QString::fromUtf8(c.file)) << c.ori;
}

// A node with an empty library still counts as a node, so the parser keeps it at its position and
// leaves the refusal to the later name check.
TEST(PageFileParse, NodesAreReadInOrderWithTheirAttributes) {
    const QByteArray xml = Nodes({{"Eins", "a.dll"}, {"Zwei", ""}, {"页面", "c.dll"}});
    const auto nodes = ParsePageFile(xml.constData(), size_t(xml.size()));
    ASSERT_EQ(nodes.size(), 3u);
    EXPECT_EQ(nodes[0].name, QStringLiteral("Eins"));
    EXPECT_EQ(nodes[1].library, QString());
    EXPECT_EQ(nodes[2].name, QStringLiteral("页面"));
    EXPECT_EQ(nodes[2].library, QStringLiteral("c.dll"));
    EXPECT_TRUE(ParsePageFile(nullptr, 0).empty());
}

}  // namespace
