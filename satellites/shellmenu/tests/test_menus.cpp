// The context-menu models and the browser commands, with qz's reader on the areas.
#include <climits>
#include <memory>

#include "ShellTestSupport.h"
#include "shellmenu/MenuModels.h"
#include "shellmenu/WebMenuExt.h"

using namespace shellmenu;
using namespace shelltest;

namespace {

// The process table holds only the stand-in qz a test started, never a qz that another test
// run or a person runs on this machine.
class WriterTest : public AreaTest {
protected:
    // Tests begin with a qz that the start check can see. Those about a missing qz call StopQz
    // first.
    void SetUp() override {
        AreaTest::SetUp();
        StartQz();
    }
    // Programs that the launcher started are ended before the base class takes down its part, so
    // none outlives its test.
    void TearDown() override {
        EndStarted(launcher.Started());
        AreaTest::TearDown();
    }
    // Starting the process is not enough: the table looks only below own.Root(), so the pid has to
    // be added to own as well. A failed ASSERT here leaves only this function, not the test that
    // called it.
    void StartQz() {
        qz = std::make_unique<FakeProcess>(QZ_FAKEQZ);
        ASSERT_TRUE(qz->ready);
        ASSERT_TRUE(own.Add(qz->pid));
    }
    // Dropping the FakeProcess is what makes the check find no qz from here on.
    void StopQz() { qz.reset(); }
    // Every fixed area but the ones named is missing or empty.
    void ExpectNothingElse(std::initializer_list<std::string> written = {}) {
        // ReadArea gives empty text for a missing area too, so this loop does not tell a missing
        // area from an empty one.
        for (const auto& n : FixedAreas()) {
            if (std::find(written.begin(), written.end(), n) == written.end()) {
                EXPECT_EQ(ReadArea(n), u"") << n;
            }
        }
    }

    std::unique_ptr<FakeProcess> qz;
    CCommandChannel channel;
    fakeqz::OwnProcesses own;
    // Members are built in the order they are declared, and this initializer calls own.Root(), so
    // own must stay above it.
    CProcTable table{::getuid(), own.Root()};
    RecordingPrompter prompter;
    CSpawnLauncher launcher;
    FixedSetup setup;
    // Must stay below the four objects it is built from. Tests change prompter.answer and
    // setup.path after this point, and the check follows the new values.
    CStartCheck check{table, prompter, launcher, setup};
    TempFolder folder;
};

// ---- context menus ----

TEST_F(WriterTest, EntriesTopToBottom) {
    CQZAttrib files(channel, check);
    CFolderMonitor folders(channel, check);
    files.Initialize({u"/home/u/a.txt"});
    folders.Initialize({u"/home/u"});
    struct Row {
        unsigned offset;
        std::u16string text;
        std::string word;
    };
    // Rows stand in display order while the offsets count down. The offset is the number
    // InvokeCommand takes, so the top entry of a file menu is 2 and the bottom one is 0.
    const std::vector<Row> fileRows = {{2, u"&QZ属性...", "QZATTRIB"}, {1, u"&智能关联", "SMARTASS"},
                                       {0, u"&自动添加标签", "SMARTTAG"}};
    const std::vector<Row> folderRows = {{1, u"&添加QZ监控...", "ADDMONITOR"}, {0, u"&自动添加标签", "SMARTTAG"}};
    // The casts give both pairs the same type, which the braced list needs, and let one loop body
    // serve both menus.
    for (auto [model, rows] : {std::pair{static_cast<CContextMenuModel*>(&files), &fileRows},
                               std::pair{static_cast<CContextMenuModel*>(&folders), &folderRows}}) {
        const auto entries = model->Entries();
        // Stops the test on a wrong count, because the loop below indexes rows with the same i.
        ASSERT_EQ(entries.size(), rows->size());
        for (size_t i = 0; i < entries.size(); ++i) {
            EXPECT_EQ(entries[i].offset, (*rows)[i].offset);
            EXPECT_EQ(entries[i].text, (*rows)[i].text);
            EXPECT_EQ(entries[i].tip, (*rows)[i].text);
            EXPECT_EQ(entries[i].word, (*rows)[i].word);
        }
    }
    // A single & is a mark and disappears, while && stands for one real &. In "A&&B&" the pair
    // becomes & and the lone one at the end is dropped, giving "A&B".
    EXPECT_EQ(MenuLabel(u"&QZ属性..."), u"QZ属性...");
    EXPECT_EQ(MenuLabel(u"A&&B&"), u"A&B");
}

TEST_F(WriterTest, OnlyOneItemWithAFullPathGetsEntries) {
    CQZAttrib files(channel, check);
    // No item, two items, an empty path and a relative path are all treated as no selection.
    const std::vector<std::vector<std::u16string>> selections = {
        {}, {u"/a", u"/b"}, {u""}, {u"relative/a.txt"}};
    for (const auto& s : selections) {
        files.Initialize(s);
        EXPECT_TRUE(files.Entries().empty());
        // Offset 2 is valid for a file menu, so the refusal comes from the selection and not from
        // the offset.
        EXPECT_EQ(files.InvokeCommand(2), InvokeResult::NoSelection);
    }
    ExpectNothingElse();
    EXPECT_TRUE(prompter.boxes.empty());
}

TEST_F(WriterTest, EachOffsetWritesItsArea) {
    // The path has 9 + 300 + 1 + 2 + 4 = 316 UTF-16 units, as the emoji takes a surrogate pair.
    // With "QZ:" in front the command is 319 units long.
    const std::u16string path = u"/home/用户/" + std::u16string(300, u'文') + u"/\U0001F4C4.txt";
    CQZAttrib files(channel, check);
    CFolderMonitor folders(channel, check);
    files.Initialize({path});
    folders.Initialize({u"/srv/共享"});
    // Each menu is tried at every valid offset and at the first one past its end. UINT_MAX also
    // shows that a huge offset is refused rather than wrapped into range.
    struct Case {
        CContextMenuModel* model;
        unsigned offset;
        const char* word;  // nullptr: refused
        std::u16string text;
    } cases[] = {
        {&files, 0, "SMARTTAG", u"QZ:" + path},
        {&files, 1, "SMARTASS", u"QZ:" + path},
        {&files, 2, "QZATTRIB", u"QZ:" + path},  // longer than 256 units, written whole
        {&files, 3, nullptr, u""},
        {&files, UINT_MAX, nullptr, u""},
        {&folders, 0, "SMARTTAG", u"QZ:/srv/共享"},
        {&folders, 1, "ADDMONITOR", u"QZ:/srv/共享"},
        {&folders, 2, nullptr, u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.offset) + (c.word ? c.word : " refused"));
        // Without this, GETTAG would still hold the text of the previous row and a refused offset
        // would look as if it had written.
        RemoveFixedAreas();
        const InvokeResult r = c.model->InvokeCommand(c.offset);
        if (!c.word) {
            EXPECT_EQ(r, InvokeResult::BadOffset);
            ExpectNothingElse();
            continue;
        }
        EXPECT_EQ(r, InvokeResult::Written);
        EXPECT_EQ(ReadArea("GETTAG"), c.text);
        EXPECT_EQ(ReadArea(c.word), c.text);
        // Two areas per command and no more: a write that also reached a neighbouring command's
        // area fails here.
        ExpectNothingElse({"GETTAG", c.word});
    }
    EXPECT_TRUE(prompter.boxes.empty());
}

TEST_F(WriterTest, QzNotRunning) {
    StopQz();
    const std::string program = CopyFakeQz(folder.path, "qzsetup");
    // With a Setup program the user is asked: Yes starts it and drops the command, No writes the
    // command. Without one there is just a notice and the command is written, so the answer in
    // those rows has no effect.
    struct Case {
        bool folderMenu;
        bool setupSet;
        bool yes;
        InvokeResult result;
        bool noticeOnTop;
    } cases[] = {
        {false, true, true, InvokeResult::Started, false},
        {false, true, false, InvokeResult::Written, false},
        {false, false, true, InvokeResult::Written, false},  // plain notice for files
        {true, false, true, InvokeResult::Written, true},    // on top for folders
        {true, true, true, InvokeResult::Started, false},
    };
    for (const auto& c : cases) {
        RemoveFixedAreas();
        prompter.boxes.clear();
        prompter.answer = c.yes;
        setup.path = c.setupSet ? program : "";
        CQZAttrib files(channel, check);
        CFolderMonitor folders(channel, check);
        // Both branches are references to the base class, so the menu object itself is used and
        // not a copy.
        CContextMenuModel& menu = c.folderMenu ? static_cast<CContextMenuModel&>(folders) : files;
        menu.Initialize({u"/home/u/x"});
        // Offset 0 is SMARTTAG in both menus, which is why one pair of area checks below fits
        // every row.
        EXPECT_EQ(menu.InvokeCommand(0), c.result);
        ASSERT_EQ(prompter.boxes.size(), 1u);
        EXPECT_EQ(prompter.boxes[0].question, c.setupSet);
        // The on-top choice is compared for the notice only, since that is where file and folder
        // menus differ.
        if (!c.setupSet) {
            EXPECT_EQ(prompter.boxes[0].onTop, c.noticeOnTop);
        }
        // Started must leave both areas empty, while Written leaves the command there although no
        // qz is running to read it.
        EXPECT_EQ(ReadArea("SMARTTAG"), c.result == InvokeResult::Written ? u"QZ:/home/u/x" : u"");
        EXPECT_EQ(ReadArea("GETTAG"), c.result == InvokeResult::Written ? u"QZ:/home/u/x" : u"");
        // The program started by this row is ended and reaped before the next row begins.
        EndStarted(launcher.Started());
        launcher.Reap();
    }
}

// ---- browser commands ----

const std::u16string kSep = u"^^^&&&&*****$$";

TEST_F(WriterTest, BrowserMethods) {
    CWebMenuExt ext(channel, check);
    // The methods differ in what they skip. AddSiteMarks and SmartTag skip about:blank in any
    // letter case, yet AddSiteMarks writes when the address is empty. QZAttrib and SmartAss skip
    // an empty address, yet QZAttrib writes about:blank. SaveAll and SaveSel write in every row,
    // with fixed text when they get no address.
    struct Case {
        const char* what;
        std::function<WebResult()> call;
        const char* area;  // nullptr: nothing written
        std::u16string text;
    } cases[] = {
        {"AddSiteMarks", [&] { return ext.AddSiteMarks(u"T", u"http://a/", u"C"); }, "WEBMENUTOOLBARADDSITE",
         u"QZ:T" + kSep + u"http://a/" + kSep + u"C"},
        {"AddSiteMarks about:blank", [&] { return ext.AddSiteMarks(u"T", u"About:BLANK", u"C"); }, nullptr, u""},
        {"AddSiteMarks no address", [&] { return ext.AddSiteMarks(u"T", u"", u""); }, "WEBMENUTOOLBARADDSITE",
         u"QZ:T" + kSep + kSep},
        {"QZAttrib", [&] { return ext.QZAttrib(u"标题", u"https://例子.cn/"); }, "WEBMENUTOOLBARQZATTRIB",
         u"QZ:标题" + kSep + u"https://例子.cn/"},
        {"QZAttrib no title", [&] { return ext.QZAttrib(u"", u"A"); }, "WEBMENUTOOLBARQZATTRIB", u"QZ:" + kSep + u"A"},
        {"QZAttrib no address", [&] { return ext.QZAttrib(u"T", u""); }, nullptr, u""},
        {"QZAttrib about:blank", [&] { return ext.QZAttrib(u"", u"about:blank"); }, "WEBMENUTOOLBARQZATTRIB",
         u"QZ:" + kSep + u"about:blank"},
        {"SmartAss", [&] { return ext.SmartAss(u"T", u"A"); }, "WEBMENUTOOLBARSMARTASS", u"QZ:T" + kSep + u"A"},
        {"SmartAss no address", [&] { return ext.SmartAss(u"T", u""); }, nullptr, u""},
        {"SaveAll", [&] { return ext.SaveAll(); }, "WEBMENUTOOLBARSAVEALL", u"QZ:Velmora"},
        {"SaveSel", [&] { return ext.SaveSel(); }, "WEBMENUTOOLBARSAVESEL", u"QZ:Velmora"},
        // A browser that qz cannot reach hands its page over; without an address the fixed text goes.
        {"SaveAll with its page", [&] { return ext.SaveAll(u"T", u"http://a/"); }, "WEBMENUTOOLBARSAVEALL",
         u"QZ:T" + kSep + u"http://a/"},
        {"SaveSel with its page", [&] { return ext.SaveSel(u"T", u"http://a/", u"<b>x</b>"); },
         "WEBMENUTOOLBARSAVESEL", u"QZ:T" + kSep + u"http://a/" + kSep + u"<b>x</b>"},
        {"SaveSel without an address", [&] { return ext.SaveSel(u"T", u"", u"x"); }, "WEBMENUTOOLBARSAVESEL",
         u"QZ:Velmora"},
        {"SmartTag", [&] { return ext.SmartTag(u"T", u"A", u"\U0001F600"); }, "WEBMENUTOOLBARSMARTTAG",
         u"QZ:T" + kSep + u"A" + kSep + u"\U0001F600"},
        {"SmartTag about:blank", [&] { return ext.SmartTag(u"T", u"ABOUT:blank", u"C"); }, nullptr, u""},
        {"separators and NULs removed from each field",
         [&] {
             // The address shows why one pass of removal is not enough. Taking the separator out
             // of its middle joins "^^^&&&&" and "*****$$" into a new separator, which must go
             // too, leaving "u". The content is built with an explicit length of 3, because a
             // plain literal would end at the NUL.
             return ext.SmartTag(u"a" + kSep + u"b", u"^^^&&&&" + kSep + u"*****$$u",
                                 std::u16string(u"c\0d", 3) + kSep);
         },
         "WEBMENUTOOLBARSMARTTAG", u"QZ:ab" + kSep + u"u" + kSep + u"cd"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RemoveFixedAreas();
        // The call is made here, not when the table is built, so it runs after the areas were
        // cleared.
        const WebResult r = c.call();
        if (!c.area) {
            EXPECT_EQ(r, WebResult::Skipped);
            // Skipped has to mean untouched: GETTAG must stay empty as well as the method's own
            // area.
            ExpectNothingElse();
            continue;
        }
        EXPECT_EQ(r, WebResult::Written);
        EXPECT_EQ(ReadArea("GETTAG"), c.text);
        EXPECT_EQ(ReadArea(c.area), c.text);
        ExpectNothingElse({"GETTAG", c.area});
    }
}

TEST_F(WriterTest, BrowserTextCap) {
    CWebMenuExt ext(channel, check);
    const std::u16string title = u"T", url = u"A";
    // The separator has 14 units, so this is 3 + 1 + 14 + 1 + 14 = 33.
    const size_t fixed = 3 + 1 + kSep.size() + 1 + kSep.size();  // "QZ:T" sep "A" sep
    // What the cap leaves for the content. The cap counts UTF-16 units of the whole command,
    // including "QZ:" and the separators.
    const size_t room = kMaxWebCommand - fixed;
    // Content is cut to fit, but never through a surrogate pair. With room - 1 letters and an
    // emoji, one unit is left for a pair that needs two, so the whole pair goes and the text ends
    // one unit below the cap. With room - 2 letters the pair fits and only the y is lost.
    struct Case {
        const char* what;
        std::u16string content;
        std::u16string kept;
    } cases[] = {
        {"fits exactly", std::u16string(room, u'x'), std::u16string(room, u'x')},
        {"one over", std::u16string(room + 1, u'x'), std::u16string(room, u'x')},
        {"cut before a surrogate pair",
         std::u16string(room - 1, u'x') + u"\U0001F600", std::u16string(room - 1, u'x')},
        {"pair just fits", std::u16string(room - 2, u'x') + u"\U0001F600y",
         std::u16string(room - 2, u'x') + u"\U0001F600"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RemoveFixedAreas();
        EXPECT_EQ(ext.AddSiteMarks(title, url, c.content), WebResult::Written);
        const std::u16string text = ReadArea("WEBMENUTOOLBARADDSITE");
        EXPECT_LE(text.size(), kMaxWebCommand);
        EXPECT_EQ(text, u"QZ:T" + kSep + u"A" + kSep + c.kept);
        // GETTAG carries the shortened text too, not the full one.
        EXPECT_EQ(ReadArea("GETTAG"), text);
    }
    // Title and address alone too long: nothing at all.
    RemoveFixedAreas();
    // The address alone is as long as the cap, so no cut of the content could make the command
    // fit.
    const std::u16string longUrl(kMaxWebCommand, u'u');
    EXPECT_EQ(ext.SmartTag(title, longUrl, u"C"), WebResult::TooLong);
    // One unit too many: 3 for "QZ:", the title, the separator and 1 for "A" add up to
    // kMaxWebCommand + 1. A title is not shortened the way content is.
    EXPECT_EQ(ext.QZAttrib(std::u16string(kMaxWebCommand - 3 - kSep.size(), u't'), u"A"), WebResult::TooLong);
    ExpectNothingElse();
    // With one letter less the command is exactly kMaxWebCommand long and is written. This call
    // has to follow the check for empty areas.
    EXPECT_EQ(ext.QZAttrib(std::u16string(kMaxWebCommand - 4 - kSep.size(), u't'), u"A"), WebResult::Written);
}

// The start check runs before the arguments are looked at, so even a call with nothing to send
// brings up the question. The calls build on each other: box counts and areas add up over the
// whole test.
TEST_F(WriterTest, BrowserStartCheckComesFirst) {
    StopQz();
    CWebMenuExt ext(channel, check);
    setup.path = CopyFakeQz(folder.path, "qzsetup");
    prompter.answer = false;
    EXPECT_EQ(ext.QZAttrib(u"T", u""), WebResult::Skipped);  // asked, then nothing to send
    EXPECT_EQ(ext.SaveSel(), WebResult::Written);              // declined: written anyway
    prompter.answer = true;
    EXPECT_EQ(ext.SaveAll(), WebResult::Started);              // started: nothing written
    ASSERT_EQ(prompter.boxes.size(), 3u);
    for (const auto& b : prompter.boxes) EXPECT_TRUE(b.question);
    EXPECT_EQ(ReadArea("WEBMENUTOOLBARSAVESEL"), u"QZ:Velmora");
    // Of the three calls only the declined SaveSel wrote. Had the started SaveAll written as well,
    // its area would show up here.
    ExpectNothingElse({"GETTAG", "WEBMENUTOOLBARSAVESEL"});
    // An empty path turns the question into a notice from here on. The program launched above was
    // not added to own, so the check still sees no qz.
    setup.path.clear();
    EXPECT_EQ(ext.SaveAll(), WebResult::Written);
    ASSERT_EQ(prompter.boxes.size(), 4u);
    EXPECT_FALSE(prompter.boxes[3].question);
    EXPECT_FALSE(prompter.boxes[3].onTop);  // the browser's notice is a plain box
}

}  // namespace
