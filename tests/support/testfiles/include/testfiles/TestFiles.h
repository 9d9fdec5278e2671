/*
 * Gives a test a scratch directory that lives as long as its TempDir object, whose File method
 * turns a bare name into the path that WriteFile and ReadFile take.
 */
#pragma once
// A temporary folder removed with its content, reproducible file contents, and whole-file
// reads and writes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "qzbase/QZText.h"

namespace testfiles {

class TempDir {
public:
    explicit TempDir(const std::string& prefix = "qz") {
        std::string tmpl = std::filesystem::temp_directory_path().string() + "/" + prefix + "-XXXXXX";
        // mkdtemp replaces the six X characters inside tmpl's own buffer, so m_path is copied from
        // tmpl only after the call.
        if (!::mkdtemp(tmpl.data())) ADD_FAILURE() << "mkdtemp failed";
        m_path = tmpl;
    }
    ~TempDir() {
        // With an error_code, remove_all reports filesystem errors there instead of throwing out
        // of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return m_path; }
    std::string File(const std::string& name) const { return m_path + "/" + name; }
    std::u16string U(const std::string& name) const { return QZ_Base::Utf8ToUnicode(File(name)); }

private:
    std::string m_path;
};

// n bytes that depend on the seed only.
inline std::string Pattern(size_t n, uint32_t seed = 7) {
    std::string s(n, '\0');
    std::mt19937 rng(seed);
    // Keeps the low 8 bits of each draw; the standard fixes mt19937's sequence, so equal seeds
    // give equal bytes.
    for (auto& c : s) c = static_cast<char>(rng());
    return s;
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace testfiles
