/*
 * Exercises CAppLog and the CLogInit set-up behind it by logging through real loggers and reading
 * the files back from disk. The first group of tests shares the one configuration of the process,
 * so tests that compare a whole log file each write to a category of their own. The two fixtures
 * further down point the user folder at a temporary directory and call WriteLogconf or BackupLog
 * directly, away from the live logs. Checks go through LogFile, Lines and Messages, which turn a
 * category name into the list of texts logged at one level.
 */
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include <atomic>
#include <cstdio>
#include <iostream>
#include <map>
#include <regex>
#include <thread>
#include <vector>

#include "BaseInternal.h"
#include "TestDirs.h"
#include "qzbase/AppLog.h"

using qztest::ReadFile;
using qztest::TempDir;
using qztest::U16;
using qztest::WriteFile;

namespace {

// The process's logging was set up when the library loaded, in the user-data folder the
// test environment made for this process.
std::filesystem::path UserFolder() { return QZ_Base::UnicodeToUtf8(QZ_Base::GetUserFilesPath()); }
// The configuration gives each category a file of its own name, so the category alone fixes the
// path: "qz" leads to log/qz.log under the user folder.
std::filesystem::path LogFile(const std::string& category) { return UserFolder() / "log" / (category + ".log"); }

// Splits at "\n" only, so a "\r" would stay at the end of its line. Blank lines inside the text
// are kept, but a final newline adds no extra entry: "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

// The messages of the lines of a log file, checking the line layout on the way.
std::vector<std::string> Messages(const std::string& category, const char* level = "NOTICE") {
    // Mirrors the pattern "%d [%p] - %m%n" of the template. Group 1 is the level and group 2 the
    // text, so "2024-01-02 03:04:05,678 [NOTICE] - first" yields NOTICE and "first". A change to
    // the template's pattern must be made here too.
    static const std::regex line(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2},\d{3} \[([A-Z]+)\] - (.*)$)");
    std::vector<std::string> out;
    for (const std::string& l : Lines(ReadFile(LogFile(category)))) {
        std::smatch m;
        if (l.empty()) continue;  // texts that end in "\n" leave an empty line
        EXPECT_TRUE(std::regex_match(l, m, line)) << l;
        // After a failed match m is empty, so a malformed line is reported once above and then
        // left out of the result.
        if (!m.empty() && m[1] == level) out.push_back(m[2]);
    }
    return out;
}

// For categories where the exact content of the file is not fixed by one test, such as qzbase,
// which the library logs to itself.
bool Contains(const std::vector<std::string>& v, const std::string& s) {
    return std::find(v.begin(), v.end(), s) != v.end();
}

TEST(AppLog, FirstRunWritesTheFullTemplateAndLogs) {
    const std::string conf = ReadFile(UserFolder() / "conf" / "log4cpp.properties");
    // Holds only while nobody has left a changed configuration behind;
    // BindingsWhileOtherThreadsLog edits this same file and puts the old text back for that
    // reason.
    EXPECT_EQ(conf, CLogInit::Template(UserFolder().string()));
    EXPECT_EQ(CLogInit::Init(), (UserFolder() / "conf" / "log4cpp.properties").string());

    CAppLog log;
    log.inilog("srvlink");
    ASSERT_TRUE(log.IsBound());
    log.notice("CSRVLINKManager::Connect %s:%d", "127.0.0.1", 8000);
    log.error("CSRVLINKManager::Connect failed");
    log.debug("CSRVLINKManager::Connect debug line");
    log.info("CSRVLINKManager::Connect info line");
    log.trace("CSRVLINKManager::Connect trace line");
    // The category's threshold is NOTICE. The error is more severe and passes, while info, debug
    // and trace lie below it and are dropped.
    EXPECT_EQ(Messages("srvlink"), std::vector<std::string>{"CSRVLINKManager::Connect 127.0.0.1:8000"});
    EXPECT_EQ(Messages("srvlink", "ERROR"), std::vector<std::string>{"CSRVLINKManager::Connect failed"});
    // The three dropped texts all contain "line" and the two written ones do not, so one search
    // covers all three levels.
    EXPECT_EQ(ReadFile(LogFile("srvlink")).find("line"), std::string::npos);
}

TEST(AppLog, TemplateLayout) {
    const std::vector<std::string> lines = Lines(CLogInit::Template("/u"));
    // Eight lines of heading, then 19 categories of 10 lines each. The tenth line of a block is
    // the blank separator, which the last block lacks, hence the minus one: 197 lines.
    ASSERT_EQ(lines.size(), 8u + 19u * 10u - 1u);
    EXPECT_EQ(lines[0], "#定义 root category 的属性");
    EXPECT_EQ(lines[1], "log4cpp.rootCategory=NOTICE, console");
    EXPECT_EQ(lines[6], "log4cpp.appender.console.layout.ConversionPattern=%d [%p] - %m%n");
    const std::vector<std::string> qz(lines.begin() + 8, lines.begin() + 18);
    EXPECT_EQ(qz, (std::vector<std::string>{
                      "#定义 qz category 的属性", "log4cpp.category.qz=NOTICE, qz", "", "#定义 qz appender 的属性",
                      "log4cpp.appender.qz=RollingFileAppender", "log4cpp.appender.qz.fileName=/u/log/qz.log",
                      "log4cpp.appender.qz.maxFileSize=10485760", "log4cpp.appender.qz.layout=PatternLayout",
                      "log4cpp.appender.qz.layout.ConversionPattern=%d [%p] - %m%n", ""}));
    EXPECT_EQ(lines.back(), "log4cpp.appender.qzbase.layout.ConversionPattern=%d [%p] - %m%n");
    // The last block starts at index 188 with its heading, so 197 - 8 = 189 is its category line.
    EXPECT_EQ(lines[lines.size() - 8], "log4cpp.category.qzbase=NOTICE, qzbase");
}

TEST(AppLog, WideFormsWriteUtf8) {
    CAppLog log;
    log.inilog(u"chatmsg");
    // In the char16_t forms %s takes UTF-16 and %hs takes narrow text. Width pads on the left, or
    // on the right with a minus sign, and %.2s cuts "abc" to "ab". 2.25 is exactly halfway in
    // binary, so it rounds to the even digit and prints as 2.2.
    log.notice(u"CChatDlg::Send %s|%hs|%d|%5s|%-3s|%c|%.2s|%x|%%|%5.1f", u"值", "窄", 42, u"ab", u"x", u'字', u"abc",
               255u, 2.25);
    // A null string argument is printed as "(null)" and the rest of the line is still logged.
    log.error(u"CChatDlg::Send null %s", static_cast<const char16_t*>(nullptr));
    EXPECT_EQ(Messages("chatmsg"), std::vector<std::string>{"CChatDlg::Send 值|窄|42|   ab|x  |字|ab|ff|%|  2.2"});
    EXPECT_EQ(Messages("chatmsg", "ERROR"), std::vector<std::string>{"CChatDlg::Send null (null)"});
}

TEST(AppLog, OverlongTextLogsItsFormat) {
    CAppLog log;
    log.inilog("talkhub");
    // The two lengths sit on either side of the limit: 1022 characters are logged whole, and from
    // 1023 on the bare format string is logged in place of the formatted text.
    const std::string fits(1022, 'a'), tooLong(1023, 'b');
    log.notice("%s", fits.c_str());
    log.notice("big %s", std::string(2000, 'c').c_str());
    log.notice("%s", tooLong.c_str());
    // The wide limit counts UTF-16 units, not the bytes written: 1022 of these characters take
    // 3066 bytes in UTF-8 and still go through.
    const std::u16string wideFits(1022, u'字');
    log.notice(u"%s", wideFits.c_str());
    log.notice(u"wide %s", std::u16string(2000, u'd').c_str());
    EXPECT_EQ(Messages("talkhub"), (std::vector<std::string>{fits, "big %s", "%s", QZ_Base::UnicodeToUtf8(wideFits),
                                                              "wide %s"}));
}

TEST(AppLog, UnboundLoggerDoesNothing) {
    CAppLog log;
    EXPECT_FALSE(log.IsBound());
    log.notice("nothing %s", "here");
    log.error(u"nothing %s", u"here");
    // A null category name leaves the logger unbound, so later calls stay without effect.
    log.inilog(static_cast<const char*>(nullptr));
    EXPECT_FALSE(log.IsBound());
}

TEST(AppLog, DestroyingALoggerKeepsLoggingAlive) {
    {
        // Both the original and its copy are destroyed at the end of this block. The category and
        // its open file must outlive them, since the next logger binds to the same name and its
        // line has to follow theirs in the same file.
        CAppLog first;
        first.inilog("xferlib");
        first.notice("first");
        CAppLog copy = first;  // copies the binding
        copy.notice("copy");
    }
    CAppLog second;
    second.inilog("xferlib");
    second.notice("second");
    // A logger bound to a different category earlier must also survive the destruction above.
    QZ_Base::detail::BaseLog().notice("base after");
    EXPECT_EQ(Messages("xferlib"), (std::vector<std::string>{"first", "copy", "second"}));
    EXPECT_TRUE(Contains(Messages("qzbase"), "base after"));
}

// Only the root category writes to the console: a module with a file of its own does not.
TEST(AppLog, ConsoleServesTheRootCategoryOnly) {
    TempDir dir;
    // Text still buffered for standard output has to leave before descriptor 1 is swapped, or it
    // would end up in the captured file.
    std::fflush(stdout);
    std::cout.flush();
    // Keeps the real standard output open under another number, so that it can be put back after
    // the capture.
    int saved = ::dup(1);
    int capture = ::open((dir / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(capture, 0);
    ::dup2(capture, 1);
    CAppLog unknown, known;
    // This name has no entry in the configuration, so its messages are handled by the root
    // category and reach the console.
    unknown.inilog("nosuchmodule");
    known.inilog("setting");
    unknown.notice("CUnknown::Run to the console");
    known.notice("CSetting::Run to its file");
    // Flushed while descriptor 1 still points at the file; otherwise a buffered line would appear
    // on the real console and be missing from the capture.
    std::cout.flush();
    ::dup2(saved, 1);
    ::close(saved);
    ::close(capture);

    const std::string console = ReadFile(dir / "stdout");
    EXPECT_NE(console.find("[NOTICE] - CUnknown::Run to the console"), std::string::npos);
    EXPECT_EQ(console.find("CSetting::Run"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(LogFile("nosuchmodule")));
    EXPECT_TRUE(Contains(Messages("setting"), "CSetting::Run to its file"));
}

// Later bindings do not reconfigure log4cpp: no line is lost or written through a
// replaced appender while other threads log.
TEST(AppLog, BindingsWhileOtherThreadsLog) {
    // A reconfiguration would pick this up and let debug lines through.
    std::string conf = ReadFile(UserFolder() / "conf" / "log4cpp.properties");
    // Raises the detail of one category in the file on disk. The running configuration must not
    // notice, which the final search for "debug" confirms.
    std::string changed = std::regex_replace(conf, std::regex("category.mcuchan=NOTICE"), "category.mcuchan=DEBUG");
    WriteFile(UserFolder() / "conf" / "log4cpp.properties", changed);

    constexpr int kThreads = 4, kLines = 500;
    // Holds the workers back until all of them have been created, so that their writes overlap
    // with one another and with the bindings below.
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t, &go] {
            CAppLog log;
            log.inilog("mcuchan");
            while (!go) std::this_thread::yield();
            for (int i = 0; i < kLines; ++i) {
                log.notice("CWorker::Run %d %d", t, i);
                log.debug("CWorker::Run debug");
            }
        });
    go = true;
    for (int i = 0; i < 100; ++i) {
        CAppLog log;
        // Odd rounds bind to the category the workers are writing to, even rounds to another one.
        log.inilog(i % 2 ? "mcuchan" : "qzui");
    }
    for (auto& th : threads) th.join();
    // Restored after the workers have finished, because FirstRunWritesTheFullTemplateAndLogs
    // compares this file with the template.
    WriteFile(UserFolder() / "conf" / "log4cpp.properties", conf);

    // The next expected line number for each thread, starting at 0 on first use. Lines of
    // different threads may mix freely, but those of one thread must run 0, 1, 2 without a gap or
    // repeat.
    std::map<int, int> next;
    size_t count = 0;
    for (const std::string& m : Messages("mcuchan")) {
        int t = -1, i = -1;
        ASSERT_EQ(std::sscanf(m.c_str(), "CWorker::Run %d %d", &t, &i), 2) << m;
        EXPECT_EQ(i, next[t]++);
        ++count;
    }
    // 4 threads times 500 lines make 2000 short lines, far below the 10485760 bytes at which the
    // file would roll over, so all of them are in the one file that is read.
    EXPECT_EQ(count, static_cast<size_t>(kThreads * kLines));
    EXPECT_EQ(ReadFile(LogFile("mcuchan")).find("debug"), std::string::npos);
}

// ---- configuration file ----

class LogConfTest : public ::testing::Test {
protected:
    // Declared first because scope and conf are built from it. Members are destroyed in reverse
    // order, so the folder redirection ends before the directory object goes.
    TempDir dir;
    qztest::UserFolderScope scope{dir.u16()};
    std::filesystem::path conf = dir / "conf" / "log4cpp.properties";
};

TEST_F(LogConfTest, MissingOrEmptyFileGetsTheTemplate) {
    std::string path;
    ASSERT_TRUE(CLogInit::WriteLogconf(&path, true));
    EXPECT_EQ(path, conf.string());
    EXPECT_EQ(ReadFile(conf), CLogInit::Template(dir.str()));

    // A file that begins with a blank line counts as empty: the template replaces it and the DEBUG
    // setting on its second line is lost.
    WriteFile(conf, "\r\nlog4cpp.rootCategory=DEBUG\r\n");
    ASSERT_TRUE(CLogInit::WriteLogconf(&path, true));
    EXPECT_EQ(ReadFile(conf), CLogInit::Template(dir.str()));
}

TEST_F(LogConfTest, ExistingFileKeepsItsLinesAndMovesFileNames) {
    // Each line covers one rule. Appender fileName entries keep their base name but move to the
    // current log folder, whether the old path used "/", "\" or no folder. A fileName without the
    // log4cpp.appender prefix, or without "=", stays as it is.
    WriteFile(conf,
              "# own settings\n"
              "log4cpp.category.qz=DEBUG, qz\r\n"
              "log4cpp.appender.qz.fileName=C:/old/x.log\n"
              "log4cpp.appender.a.fileName = D:\\logs\\y.log \r\n"
              "log4cpp.appender.b.fileName=z.log\n"
              "fileName=/keep/me.log\n"
              "log4cpp.appender.c.fileName\n"
              "log4cpp.appender.d.fileName=/var/log/last.log");
    std::string path;
    ASSERT_TRUE(CLogInit::WriteLogconf(&path, true));
    const std::string d = dir.str();
    // Spaces around the value are dropped while the one before "=" stays. Each line keeps its own
    // ending, and the last line gains the newline it lacked.
    EXPECT_EQ(ReadFile(conf),
              "# own settings\n"
              "log4cpp.category.qz=DEBUG, qz\r\n"
              "log4cpp.appender.qz.fileName=" + d + "/log/x.log\n"
              "log4cpp.appender.a.fileName =" + d + "/log/y.log\r\n"
              "log4cpp.appender.b.fileName=" + d + "/log/z.log\n"
              "fileName=/keep/me.log\n"
              "log4cpp.appender.c.fileName\n"
              "log4cpp.appender.d.fileName=" + d + "/log/last.log\n");
}

// A file that already says what it would be rewritten to is left as it is (no write at each start).
TEST_F(LogConfTest, AnUpToDateFileIsNotWrittenAgain) {
    std::string path;
    ASSERT_TRUE(CLogInit::WriteLogconf(&path, true));
    // The inode number tells whether the path still leads to the same file, which equal contents
    // could not show. 0 stands for a failed stat and is ruled out before the second call.
    const auto inode = [&] {
        struct stat st {};
        return ::stat(conf.c_str(), &st) == 0 ? st.st_ino : ino_t(0);
    };
    const ino_t first = inode();
    ASSERT_NE(first, ino_t(0));
    ASSERT_TRUE(CLogInit::WriteLogconf(&path, true));
    EXPECT_EQ(inode(), first) << "an atomic rewrite would have put a new file there";
    EXPECT_EQ(ReadFile(conf), CLogInit::Template(dir.str()));
}

TEST_F(LogConfTest, PathOnlyOrNoBuffer) {
    // Without a place for the path the call fails. With false as second argument the path is still
    // reported, but no configuration file is created.
    EXPECT_FALSE(CLogInit::WriteLogconf(nullptr, true));
    std::string path;
    EXPECT_TRUE(CLogInit::WriteLogconf(&path, false));
    EXPECT_EQ(path, conf.string());
    EXPECT_FALSE(std::filesystem::exists(conf));
}

// ---- backup of the previous run's logs ----

class LogBackupTest : public ::testing::Test {
protected:
    TempDir dir;
    qztest::UserFolderScope scope{dir.u16()};
    std::filesystem::path log = dir / "log";
    std::filesystem::path bak = log / "bak";

    // Lists finished archives and partial ones alike, so a leftover .part file also upsets the
    // counts. It looks at the top level of log only, and that folder must exist or the iterator
    // throws.
    std::vector<std::string> Archives() {
        std::vector<std::string> names;
        for (auto& e : std::filesystem::directory_iterator(log))
            if (e.path().extension() == ".qzp" || e.path().string().find(".part") != std::string::npos)
                names.push_back(e.path().filename().string());
        return names;
    }
};

TEST_F(LogBackupTest, WithoutADumpLogsMoveAndNoArchiveIsWritten) {
    // Files ending in .log or .txt directly in log are moved, whatever the case of the extension.
    // Other types and subfolders stay, and what an earlier run left in bak is removed.
    WriteFile(log / "qz.log", "qz");
    WriteFile(log / "notes.TXT", "notes");
    WriteFile(log / "data.dat", "stays");
    WriteFile(log / "sub" / "inner.log", "stays");
    WriteFile(bak / "old.log", "old");
    WriteFile(log / "empty.log", "");
    WriteFile(bak / "empty.log", "an older run's");
    CLogInit::BackupLog();
    // The results are inspected after this call, so that backup work which outlasts BackupLog has
    // finished.
    CLogInit::WaitForBackup();
    EXPECT_EQ(ReadFile(bak / "qz.log"), "qz");
    // An empty log stays where its appender opens it again; no older copy is left in bak.
    EXPECT_TRUE(std::filesystem::exists(log / "empty.log"));
    EXPECT_FALSE(std::filesystem::exists(bak / "empty.log"));
    EXPECT_EQ(ReadFile(bak / "notes.TXT"), "notes");
    EXPECT_FALSE(std::filesystem::exists(bak / "old.log"));
    EXPECT_FALSE(std::filesystem::exists(log / "qz.log"));
    EXPECT_TRUE(std::filesystem::exists(log / "data.dat"));
    EXPECT_TRUE(std::filesystem::exists(log / "sub" / "inner.log"));
    EXPECT_TRUE(Archives().empty());
}

TEST_F(LogBackupTest, AfterACrashTheLogsAreZipped) {
    WriteFile(log / "qz.log", "qz lines");
    // The dump file is what makes this run differ from the one above: with it present, the logs
    // also go into an archive.
    WriteFile(log / "2024-01-02-03-04-05-1.0.dmp", "dump");
    WriteFile(bak / "sub" / "kept.txt", "kept");  // folders in log/bak/ stay
    WriteFile(log / "log-2020-01-01 00-00-00.qzp.part", "cut off");
    CLogInit::BackupLog();
    CLogInit::WaitForBackup();

    std::vector<std::string> archives = Archives();
    // One entry means that the new archive was completed and the partial file from an interrupted
    // run was removed.
    ASSERT_EQ(archives.size(), 1u);
    EXPECT_TRUE(std::regex_match(archives[0], std::regex(R"(log-\d{4}-\d{2}-\d{2} \d{2}-\d{2}-\d{2}\.qzp)")))
        << archives[0];

    int err = 0;
    zip_t* za = zip_open((log / archives[0]).c_str(), ZIP_RDONLY, &err);
    ASSERT_NE(za, nullptr) << err;
    // Keyed by name, so the comparison below does not depend on the order in which the entries
    // were stored.
    std::map<std::string, std::string> entries;
    for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
        zip_stat_t st;
        ASSERT_EQ(zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st), 0);
        std::string data(st.size, '\0');
        zip_file_t* f = zip_fopen_index(za, static_cast<zip_uint64_t>(i), 0);
        ASSERT_NE(f, nullptr);
        // The buffer has the size recorded in the archive, so a shorter count would reveal a
        // truncated entry.
        EXPECT_EQ(zip_fread(f, data.data(), st.size), static_cast<zip_int64_t>(st.size));
        zip_fclose(f);
        entries[st.name] = data;
    }
    zip_close(za);
    EXPECT_EQ(entries, (std::map<std::string, std::string>{
                           {"qz.log", "qz lines"}, {"2024-01-02-03-04-05-1.0.dmp", "dump"}, {"sub/kept.txt", "kept"}}));
}

TEST_F(LogBackupTest, LogsOfAnotherRunningProcessStay) {
    std::filesystem::create_directories(log);
    // A flock lock belongs to the open file description, not to the process. Opening the lock file
    // separately here therefore conflicts with the backup's own lock just as another process
    // would.
    int other = ::open((log / ".qzlog.lock").c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_SH), 0);  // as a running process that logs here holds it
    WriteFile(log / "qz.log", "in use");
    WriteFile(log / "crash.dmp", "dump");
    CLogInit::BackupLog();
    CLogInit::WaitForBackup();
    ::close(other);
    EXPECT_EQ(ReadFile(log / "qz.log"), "in use");
    EXPECT_TRUE(std::filesystem::exists(log / "crash.dmp"));
    EXPECT_TRUE(Archives().empty());

    CLogInit::BackupLog();  // once the other process is gone
    CLogInit::WaitForBackup();
    EXPECT_FALSE(std::filesystem::exists(log / "qz.log"));
    // The dump was left in place by the refused attempt, so the second call still finds it and
    // writes the archive.
    EXPECT_EQ(Archives().size(), 1u);
}

}  // namespace
