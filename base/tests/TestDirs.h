/*
 * Gives tests a folder of their own that goes away with its object, helpers to read and write
 * whole files as bytes, and a switch of the user-data folder that is undone at scope end.
 */
#pragma once
// Temporary folders and small file helpers for the tests.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "qzbase/QZPath.h"
#include "qzbase/QZText.h"

namespace qztest {

class TempDir {
public:
    TempDir() {
        std::string tmpl = std::filesystem::temp_directory_path().string() + "/qzbase-XXXXXX";
        // mkdtemp writes the real name over the X's in the string itself, so tmpl is the path
        // afterwards.
        if (!::mkdtemp(tmpl.data())) ADD_FAILURE() << "mkdtemp failed";
        m_path = tmpl;
    }
    ~TempDir() {
        // Errors go to ec, as an exception from a destructor would end the test program.
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::string str() const { return m_path.string(); }
    std::u16string u16() const { return QZ_Base::Utf8ToUnicode(m_path.string()); }
    std::filesystem::path operator/(const std::string& rel) const { return m_path / rel; }

private:
    std::filesystem::path m_path;
};

// A file that cannot be opened reads as an empty string; check that it exists where the difference
// matters.
inline std::string ReadFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void WriteFile(const std::filesystem::path& p, const std::string& content) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << content;
}

inline std::u16string U16(const std::filesystem::path& p) { return QZ_Base::Utf8ToUnicode(p.string()); }

// Points the user-data folder somewhere else for the lifetime of the object.
class UserFolderScope {
public:
    // Scopes may nest, as long as the inner one ends first.
    explicit UserFolderScope(const std::u16string& folder) : m_saved(QZ_Base::GetUserFilesPath()) {
        QZ_Base::SetUserFilesPath(folder);
    }
    ~UserFolderScope() { QZ_Base::SetUserFilesPath(m_saved); }

private:
    std::u16string m_saved;
};

}  // namespace qztest
