/*
 * Checks the string registry, which is kept in an ini file, and the private runtime folder.
 * EnvScope points the variable that decides the location into a new temporary folder, the library
 * calls then work there, and the variable gets its former state back when the test ends. The
 * runtime folder is made once, then spoiled in two ways, and each time an empty path is expected.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "TestDirs.h"
#include "qzbase/QZPath.h"
#include "qzbase/Registry.h"

using QZ_Base::RegRoot;

namespace {
// Points an environment variable into a temporary folder for one test.
class EnvScope {
public:
    // Keeps the pointer and not a copy of the name, so the name must outlive the object; the tests
    // pass literals.
    EnvScope(const char* name, const std::string& value) : m_name(name) {
        // The old value is copied before setenv runs, which may invalidate what getenv returned.
        // m_had tells a variable that was set but empty from one that was not set.
        if (const char* v = std::getenv(name)) m_saved = v, m_had = true;
        ::setenv(name, value.c_str(), 1);
    }
    ~EnvScope() {
        if (m_had) ::setenv(m_name, m_saved.c_str(), 1);
        else ::unsetenv(m_name);
    }

private:
    const char* m_name;
    std::string m_saved;
    bool m_had = false;
};
}  // namespace

TEST(Registry, ValuesKeepWhatWasWritten) {
    qztest::TempDir dir;
    EnvScope config("XDG_CONFIG_HOME", dir.str());
    EXPECT_EQ(QZ_Base::GetRegistryPath(), qztest::U16(dir / "QZ/registry.ini"));
    struct Case {
        RegRoot root;
        std::u16string key, name, value;
    } cases[] = {
        {RegRoot::CurrentUser, u"Software\\QZ", u"AppPath", u"/opt/qz/"},
        {RegRoot::ClassesRoot, u"Velmora", u"", u"VelmoraProtocol"},
        {RegRoot::ClassesRoot, u"Velmora\\shell\\open\\command", u"", u"\"/opt/q z/CaptureDoc\" \"%1\""},
        {RegRoot::ClassesRoot, u"Velmora", u"URL Protocol", u"  blanks kept  "},
        {RegRoot::ClassesRoot, u"Other", u"empty", u""},
    };
    for (const Case& c : cases) ASSERT_TRUE(QZ_Base::RegSetString(c.root, c.key, c.name, c.value));
    for (const Case& c : cases) {
        // Starts as a value that no case holds, so the case with an empty value proves that the
        // call wrote it.
        std::u16string v = u"?";
        ASSERT_TRUE(QZ_Base::RegGetString(c.root, c.key, c.name, v));
        EXPECT_EQ(v, c.value);
    }
    std::u16string v;
    EXPECT_FALSE(QZ_Base::RegGetString(RegRoot::CurrentUser, u"Velmora", u"", v)) << "roots are apart";
    EXPECT_FALSE(QZ_Base::RegGetString(RegRoot::ClassesRoot, u"Velmora", u"nothing", v));
    ASSERT_TRUE(QZ_Base::RegCreateKey(RegRoot::ClassesRoot, u"Velmora\\shell"));
    EXPECT_TRUE(QZ_Base::RegKeyExists(RegRoot::ClassesRoot, u"Velmora\\shell"));
    EXPECT_FALSE(QZ_Base::RegKeyExists(RegRoot::ClassesRoot, u"Velmora\\missing"));
    for (std::u16string bad : {std::u16string(), std::u16string(u"a]b"), std::u16string(u"a\nb")})
        EXPECT_FALSE(QZ_Base::RegSetString(RegRoot::CurrentUser, bad, u"x", u"y"));
    struct stat st {};
    ASSERT_EQ(::stat((dir / "QZ/registry.ini").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(RuntimeDir, MadePrivateAndRefusedOtherwise) {
    qztest::TempDir dir;
    EnvScope runtime("XDG_RUNTIME_DIR", dir.str());
    std::u16string made = QZ_Base::GetRuntimeDir();
    EXPECT_EQ(made, qztest::U16(dir / "qz"));
    struct stat st {};
    ASSERT_EQ(::stat((dir / "qz").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(QZ_Base::GetRuntimeDir(), made);

    ::chmod((dir / "qz").c_str(), 0755);
    EXPECT_EQ(QZ_Base::GetRuntimeDir(), u"") << "others may look in";
    std::filesystem::remove(dir / "qz");
    std::filesystem::create_directories(dir / "elsewhere");
    ::chmod((dir / "elsewhere").c_str(), 0700);
    // The link's target has mode 0700, so the refusal can only come from the link itself.
    std::filesystem::create_directory_symlink(dir / "elsewhere", dir / "qz");
    EXPECT_EQ(QZ_Base::GetRuntimeDir(), u"") << "a link is not the folder";
}
