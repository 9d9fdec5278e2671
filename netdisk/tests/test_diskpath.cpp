// Local paths, their validity, the file and text helpers and the search pattern.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <regex>

#include "qzbase/QZText.h"
#include "qzcloud/DiskPath.h"
#include "qzcloud/SearchPattern.h"

using QZ_Base::UnicodeToUtf8;
using QZ_Base::Utf8ToUnicode;

namespace {

// The path rule as an expression: an optional prefix, an optional drive or double backslash, then
// names separated by single backslashes. A name may not begin with a space, and one longer than
// one character may not end in a dot or space. The names "." and ".." are allowed as folders by
// alternatives of their own.
const wchar_t* kRule =
    LR"(^(\\\\\?\\)?(([a-zA-Z]:|\\)\\)?(((\.)|(\.\.)|([^\\/:\*\?"\|<> ](([^\\/:\*\?"\|<>\. ])|([^\\/:\*\?"\|<>]*[^\\/:\*\?"\|<>\. ]))?))\\)*[^\\/:\*\?"\|<> ](([^\\/:\*\?"\|<>\. ])|([^\\/:\*\?"\|<>]*[^\\/:\*\?"\|<>\. ]))?$)";

bool RegexRule(const std::u16string& s) {
    // Static, so that the costly compilation happens once and not for each of the 10000 random
    // strings.
    static const std::wregex re(kRule, std::regex::ECMAScript | std::regex::icase);
    // Each UTF-16 unit becomes one wide character. That is exact for the test alphabet, which has
    // no surrogate pairs.
    std::wstring w(s.begin(), s.end());
    return std::regex_match(w, re);
}

// Goes through SetLocal because the constructor taking text is used for the URL and backslash
// forms.
CSyncPath Local(const std::u16string& s) {
    CSyncPath p;
    p.SetLocal(s);
    return p;
}

}  // namespace

// A device name is refused when it is a whole name in either letter case, but "console.txt",
// "aux.txt" and "com" without a digit pass. A trailing dot or space is refused in a folder and
// accepted in the last name, while a leading space is refused in both.
TEST(DiskPath, ServerPathRules) {
    struct Case {
        const char16_t* path;
        bool valid;
    } cases[] = {
        {u"a\\b.txt", true},          {u"con\\a.txt", false},       {u"a\\CON", false},
        {u"a\\LPT1", false},          {u"a\\lpt1\\x", false},       {u"console.txt", true},
        {u"a\\console.txt", true},    {u"com9", false},             {u"com", true},
        {u"aux.txt", true},           {u"dir.\\a", false},          {u"dir \\a", false},
        {u"a\\name.", true},          {u"a\\name ", true},          {u" lead\\a", false},
        {u"a\\ lead", false},         {u".\\a", true},              {u"..\\a", true},
        {u"...\\a", false},           {u"a:b", false},              {u"a\\b?c", false},
        {u"C:\\a\\b", true},          {u"\\\\server\\a", true},     {u"\\\\?\\C:\\a", true},
        {u"a|b", false},              {u"a<b", false},              {u"\u4e2d\u6587\\\u6587\u4ef6", true},
        {u"file:\\\\\\a\\b", true},   {u"a\\\\b", false},           {u"a/b", false},
    };
    // The path is streamed into the message because all rows share this one line, and a failure
    // would not show which row it was.
    for (const auto& c : cases) EXPECT_EQ(IsValidServerPath(c.path), c.valid) << UnicodeToUtf8(c.path);
}

TEST(DiskPath, ValidityBelowRoots) {
    struct Case {
        const char16_t* path;
        bool valid;
    } cases[] = {
        {u"/home/u/Disk/a.txt", true}, {u"/home/u/con/a.txt", false}, {u"/home/u/dir./a", false},
        {u"/home/u/a.", true},         {u"/home/u/LPT1", false},      {u"relative/a", false},
        {u"/home/u/a:b", false},
    };
    for (const auto& c : cases) {
        auto p = Local(c.path);
        EXPECT_EQ(p.IsValid(), c.valid) << UnicodeToUtf8(c.path);
        // Asked a second time because the first call may store its answer, and the stored one has
        // to agree.
        EXPECT_EQ(p.IsValid(), c.valid);  // kept
    }
    // Below a synchronised root only the part under it counts.
    auto root = Local(u"/tmp/odd name./Disk");
    auto inside = Local(u"/tmp/odd name./Disk/a/b.txt");
    // The folder "odd name." ends in a dot, which spoils the whole path. IsValidBelow looks at
    // "a/b.txt" alone and accepts it, but still refuses the device name "nul" below.
    EXPECT_FALSE(inside.IsValid());
    EXPECT_TRUE(inside.IsValidBelow(root));
    auto device = Local(u"/tmp/odd name./Disk/nul");
    EXPECT_FALSE(device.IsValidBelow(root));
    // The path is not below the root, so there is no remainder to judge and the answer is false.
    auto outside = Local(u"/tmp/other/a");
    EXPECT_FALSE(outside.IsValidBelow(root));
}

TEST(DiskPath, ValidatorEqualsTheExpression) {
    // Space and backslash are listed twice to be drawn twice as often, since the rules turn on
    // where they stand. The line-end characters are there because an expression and a hand-written
    // matcher can easily differ on them.
    const std::u16string alphabet = u"aZc.  \\\\/:?*\"<|\r\nCx\u00e9";
    // A fixed seed repeats the same strings with a given standard library, so a mismatch can be
    // reproduced.
    std::mt19937 gen(81);
    // Both bounds are inclusive, hence the size minus one for the alphabet. Prefix values 3 to 5
    // fall to the default, so about half of the strings start without a prefix.
    std::uniform_int_distribution<int> len(0, 9), pick(0, int(alphabet.size()) - 1), prefix(0, 5);
    for (int i = 0; i < 10000; ++i) {
        std::u16string s;
        switch (prefix(gen)) {
            case 0: s = u"\\\\?\\"; break;
            case 1: s = u"C:\\"; break;
            case 2: s = u"\\\\"; break;
            default: break;
        }
        for (int n = len(gen); n > 0; --n) s += alphabet[pick(gen)];
        if (i % 2) s += u"\r\n";
        // ASSERT stops at the first mismatch, so one disagreement does not flood the log with
        // thousands.
        ASSERT_EQ(MatchesPathRule(s), RegexRule(s)) << UnicodeToUtf8(s);
    }
    // A backtracking match would take far longer than a linear one.
    std::u16string huge(100000, u'a');
    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(IsValidServerPath(huge));
    // The bad character sits in the middle of one long name, so the matcher has read 50000 good
    // characters before it must fail. The time limit below covers both calls.
    huge[50000] = u'?';
    EXPECT_FALSE(IsValidServerPath(huge));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST(DiskPath, FormsParentsAndNames) {
    // The URL form and the local form are derived from one text, and the closing slash is dropped
    // from both. A bare drive such as "D:" gains a slash instead.
    CSyncPath url(u"file:////home/u/a/");
    EXPECT_EQ(url.GetUrl(), u"file://home/u/a");
    EXPECT_EQ(url.GetLocal(), u"/home/u/a");
    CSyncPath win(u"D:");
    EXPECT_EQ(win.GetUrl(), u"D:/");
    CSyncPath back(u"a\\b\\");
    EXPECT_EQ(back.GetUrl(), u"a/b");

    // The edges are the root, which has neither parent nor name, and "plain", which has a name but
    // no parent. The parent of "/a" keeps its slash, as an empty text would not name the root.
    struct Case {
        const char16_t *path, *parent, *name;
    } cases[] = {
        {u"/home/u/a.txt", u"/home/u", u"a.txt"}, {u"/a", u"/", u"a"}, {u"/", u"", u""}, {u"plain", u"", u"plain"}};
    for (const auto& c : cases) {
        auto p = Local(c.path);
        EXPECT_EQ(p.GetParent().GetLocal(), c.parent) << UnicodeToUtf8(c.path);
        EXPECT_EQ(p.GetName(), c.name);
    }
}

TEST(DiskPath, EqualityAndUnder) {
    auto a = Local(u"/Home/U/Disk"), b = Local(u"/home/u/disk");
    EXPECT_FALSE(a.Equals(b));
    EXPECT_TRUE(a.EqualsNoCase(b));
    EXPECT_EQ(a.CompareNoCase(b), 0);
    auto c = Local(u"/home/u/e");
    // The two paths first differ at "d" against "e", so the result is negative.
    EXPECT_LT(b.CompareNoCase(c), 0);

    // The root counts as under itself. A shared beginning is not enough: "DiskOther" starts with
    // the root's text but goes on without a separator, and "disk" differs in case.
    auto root = Local(u"/home/u/Disk");
    struct Case {
        const char16_t* path;
        bool under;
    } cases[] = {{u"/home/u/Disk", true},       {u"/home/u/Disk/a", true}, {u"/home/u/DiskOther/a", false},
                 {u"/home/u/disk/a", false},    {u"/home/u", false},       {u"/home/u/Dis", false}};
    for (const auto& k : cases) EXPECT_EQ(Local(k.path).IsUnder(root), k.under) << UnicodeToUtf8(k.path);
    // This root ends in the separator itself, so looking for another slash after its text would
    // wrongly refuse "/anything".
    auto top = Local(u"/");
    EXPECT_TRUE(Local(u"/anything/at/all").IsUnder(top));
}

TEST(DiskPath, RefreshDoesNotFollowLinks) {
    QTemporaryDir dir;
    const std::u16string base = dir.path().toStdU16String();
    const std::u16string file = base + u"/f.txt", link = base + u"/link", missing = base + u"/none";
    { std::ofstream(UnicodeToUtf8(file)) << "hello"; }
    // The link points to a folder, so following it would make IsDirectory true below.
    ASSERT_EQ(::symlink(UnicodeToUtf8(base).c_str(), UnicodeToUtf8(link).c_str()), 0);

    auto f = Local(file);
    f.Refresh();
    EXPECT_TRUE(f.AttributesRead() && f.Exists());
    EXPECT_FALSE(f.IsDirectory());
    EXPECT_GT(f.LastWriteTime(), 0);
    auto d = Local(base);
    d.Refresh();
    EXPECT_TRUE(d.IsDirectory());
    auto l = Local(link);
    l.Refresh();
    EXPECT_TRUE(l.Exists());
    EXPECT_FALSE(l.IsDirectory());  // the link itself, not the folder it names
    auto m = Local(missing);
    m.Refresh();
    // A missing file still counts as read: the question was asked and the answer is that nothing
    // is there. That keeps it apart from a path not yet refreshed.
    EXPECT_TRUE(m.AttributesRead());
    EXPECT_FALSE(m.Exists());
}

TEST(DiskPath, FileHelpers) {
    QTemporaryDir dir;
    // Folder and file have Chinese names, so each helper must convert UTF-16 to the file system's
    // encoding correctly.
    const std::u16string base = dir.path().toStdU16String() + u"/\u76ee\u5f55";
    ASSERT_TRUE(CreateFolder(base));
    EXPECT_FALSE(CreateFolder(base));
    const std::u16string file = base + u"/\u6587\u4ef6.bin";
    { std::ofstream(UnicodeToUtf8(file), std::ios::binary) << std::string(5000, 'x'); }
    uint64_t length = 0;
    ASSERT_TRUE(GetFileLength(file, length));
    EXPECT_EQ(length, 5000u);
    EXPECT_FALSE(GetFileLength(base + u"/none", length));
    EXPECT_FALSE(DeleteFolder(base));  // not empty
    ASSERT_TRUE(RenameFile(file, base + u"/b.bin"));
    // The source went away with the first rename, so a repeat must fail.
    EXPECT_FALSE(RenameFile(file, base + u"/c.bin"));
    EXPECT_FALSE(DeleteFile(base));  // a folder is no file
    EXPECT_TRUE(DeleteFile(base + u"/b.bin"));
    EXPECT_FALSE(DeleteFile(base + u"/b.bin"));
    // This succeeds now that the file is gone. The same call failed above while the folder still
    // had content.
    EXPECT_TRUE(DeleteFolder(base));
}

TEST(DiskPath, OpenerSeam) {
    // Records the calls in order instead of starting a program. The answer field steers ShowItem
    // alone, to play a file manager that can't select an item.
    struct Opener : IShellOpener {
        std::vector<std::string> calls;
        bool answer = true;
        bool OpenPath(const std::u16string& p) override {
            calls.push_back("open " + UnicodeToUtf8(p));
            return true;
        }
        bool ShowItem(const std::u16string& p) override {
            calls.push_back("show " + UnicodeToUtf8(p));
            return answer;
        }
    } opener;
    QTemporaryDir dir;
    const std::string base = dir.path().toStdString();
    { std::ofstream(base + "/f.txt") << "x"; }
    SetShellOpener(&opener);
    // Empty paths are refused before they reach the opener, which is why the expected list has no
    // entry for these two calls.
    EXPECT_FALSE(ShellOpenFile(u""));
    EXPECT_FALSE(LocateFileInExplorer(u""));
    EXPECT_TRUE(ShellOpenFile(Utf8ToUnicode(base + "/f.txt")));
    EXPECT_TRUE(LocateFileInExplorer(Utf8ToUnicode(base + "/f.txt")));
    // When ShowItem fails, the containing folder is opened instead and the result is still true.
    // For the missing file the folder is opened at once, without a show call.
    opener.answer = false;
    EXPECT_TRUE(LocateFileInExplorer(Utf8ToUnicode(base + "/f.txt")));
    EXPECT_TRUE(LocateFileInExplorer(Utf8ToUnicode(base + "/gone.txt")));
    // The opener is a local object, so it must be unregistered before the test ends or the stored
    // pointer would dangle.
    SetShellOpener(nullptr);
    const std::vector<std::string> expected = {"open " + base + "/f.txt", "show " + base + "/f.txt",
                                               "show " + base + "/f.txt", "open " + base, "open " + base};
    EXPECT_EQ(opener.calls, expected);
}

TEST(DiskPath, TextHelpers) {
    // Sizes below 1048576 are given in KB, so 512 becomes 0.50, but 0 is shown as 1.00KB. MB is
    // the largest unit: 5 << 30 bytes are 5 * 1024 = 5120 MB.
    struct Size {
        uint64_t bytes;
        const char16_t* text;
    } sizes[] = {{0, u"1.00KB"},          {512, u"0.50KB"},          {1536, u"1.50KB"},
                 {1048576, u"1.00MB"},   {3 * 1048576, u"3.00MB"}, {5ull << 30, u"5120.00MB"}};
    for (const auto& s : sizes) EXPECT_EQ(FormatFileSize(s.bytes), s.text) << s.bytes;

    const char* old = std::getenv("TZ");
    // Copied because the pointer from getenv may become invalid once setenv changes the variable.
    std::string saved = old ? old : "";
    setenv("TZ", "Asia/Shanghai", 1);
    tzset();
    EXPECT_EQ(FormatTimeText(0), u"1970-01-01 08:00:00");
    EXPECT_EQ(FormatTimeText(1700000000), u"2023-11-15 06:13:20");
    // In Shanghai the local clock equals the real time. Under UTC it is 8 * 3600 seconds less, so
    // it reads the wall clock as if it were UTC+8. Two seconds of slack cover the time between the
    // calls.
    const int64_t clock = GetLocalClock(), now = ::time(nullptr);
    EXPECT_LE(std::llabs(clock - now), 2);
    setenv("TZ", "UTC", 1);
    tzset();
    EXPECT_EQ(FormatTimeText(0), u"1970-01-01 00:00:00");
    EXPECT_LE(std::llabs(GetLocalClock() - (now - 8 * 3600)), 2);
    // The zone belongs to the whole process, so later tests would inherit it. An unset variable is
    // unset again because an empty TZ does not mean the same, and tzset makes the change take
    // effect.
    if (old) setenv("TZ", saved.c_str(), 1); else unsetenv("TZ");
    tzset();

    for (const char16_t* mid : {u":", u"?", u"\u3002", u" ", u"\u3000", u"\u201c", u"\uff01", u"|"}) {
        // The character is inserted twice, so removing just the first occurrence would fail.
        std::u16string name = u"a" + std::u16string(mid) + u"b" + mid + u"c";
        EXPECT_EQ(RemoveInvalidNameChars(name), u"abc") << UnicodeToUtf8(mid);
    }
    EXPECT_EQ(RemoveInvalidNameChars(u"a,b-c.txt"), u"a,b-c.txt");
}

TEST(SearchPattern, Cases) {
    // Letters come out in lower case, and a percent sign is put in at certain places, as in "zs"
    // to "z%s". A percent sign, underscore or backslash typed by the user gets a backslash before
    // it, so that it stands for itself. Empty text gives a fixed run of punctuation, while "+"
    // gives an empty pattern.
    struct Case {
        const char16_t* text;
        const char* pattern;
    } cases[] = {{u"zs", "z%s"},     {u"zhang", "z%han%g"}, {u"abc'", "%a%b%c"}, {u"abc-", "abc"},
                 {u"a*b", "a%b"},    {u"+", ""},            {u"ZS", "z%s"},      {u"", "~!@#$^&*("},
                 {u"50%", "50\\%"},  {u"a_b", "a\\_b"},     {u"a\\b", "a\\\\b"}, {u"x\"", "x"},
                 {u"ai", "ai"}};
    for (const auto& c : cases) EXPECT_EQ(MakeSearchPattern(c.text), c.pattern) << UnicodeToUtf8(c.text);
}
