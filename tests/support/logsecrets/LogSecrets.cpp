/*
 * Checks that no secret survives in the logs: it turns logging up, makes the files roll and be
 * archived, then searches what lies on disk. EveryLevel has to be alive, and RollEarly called,
 * before the code under test logs, since neither touches lines already written. ArchiveLogs comes
 * next, then ReadLogFolder turns files and archive entries alike into LogFile records. Findings
 * matches those records byte for byte against the spellings Forms derives, so a new encoding needs
 * adding only there.
 */
#include "LogSecrets.h"

#include <zip.h>

#include <log4cpp/Category.hh>
#include <log4cpp/Priority.hh>
#include <log4cpp/RollingFileAppender.hh>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "qzbase/AppLog.h"
#include "qzbase/QZPath.h"
#include "qzbase/QZText.h"

namespace fs = std::filesystem;

namespace logsecrets {

namespace {

std::string UrlEncoded(const std::string& text, bool plusForSpace, const char* digits) {
    std::string out;
    // Bytes are taken unsigned because a negative char is undefined for isalnum and would index
    // before digits. Byte 0xE4 gives digits[14] and digits[4], so %E4 or %e4.
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else if (c == ' ' && plusForSpace) {
            out += '+';
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

// No byte order mark is added, as it would stop a match in the middle of a text. "A" becomes 41
// 00, or 00 41 with bigEndian.
std::string Utf16(const std::string& text, bool bigEndian) {
    std::string out;
    for (char16_t c : QZ_Base::Utf8ToUnicode(text)) {
        const char hi = static_cast<char>(c >> 8), lo = static_cast<char>(c & 0xFF);
        out += bigEndian ? hi : lo;
        out += bigEndian ? lo : hi;
    }
    return out;
}

void ReadArchive(const std::string& path, std::vector<LogFile>& out) {
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
    if (!archive) {
        // The record has no bytes to match, but its name shows the caller that the archive's
        // entries were not searched.
        out.push_back({path + "!(cannot be opened)", std::string()});
        return;
    }
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_stat_t st;
        if (zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &st) != 0) continue;
        zip_file_t* entry = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
        if (!entry) continue;
        std::string bytes(static_cast<size_t>(st.size), '\0');
        const zip_int64_t n = zip_fread(entry, bytes.data(), st.size);
        zip_fclose(entry);
        // zip_fread gives -1 on failure, so such an entry stays listed with empty bytes, and a
        // short read loses its zero padding.
        bytes.resize(n > 0 ? static_cast<size_t>(n) : 0);
        out.push_back({path + "!" + st.name, std::move(bytes)});
    }
    zip_close(archive);
}

}  // namespace

std::string LogFolder() { return QZ_Base::UnicodeToUtf8(QZ_Base::GetUserFilesPath()) + "/log"; }

EveryLevel::EveryLevel(std::initializer_list<const char*> categories) {
    for (const char* name : categories) {
        CAppLog made;
        made.inilog(name);  // the category with its file appender, as its deliverable makes it
        log4cpp::Category& c = log4cpp::Category::getInstance(name);
        // Read after inilog, so the destructor restores the priority in force once the category
        // was set up.
        m_saved.emplace_back(name, c.getPriority());
        c.setPriority(log4cpp::Priority::DEBUG);
    }
}

EveryLevel::~EveryLevel() {
    for (const auto& [name, priority] : m_saved) log4cpp::Category::getInstance(name).setPriority(priority);
}

void RollEarly(std::initializer_list<const char*> categories, long bytes) {
    for (const char* name : categories) {
        for (log4cpp::Appender* appender : log4cpp::Category::getInstance(name).getAllAppenders()) {
            // Other kinds of appender are skipped, and a category without appenders yet is left as
            // it is.
            if (auto* rolling = dynamic_cast<log4cpp::RollingFileAppender*>(appender)) {
                rolling->setMaximumFileSize(bytes);
                rolling->setMaxBackupIndex(20);
            }
        }
    }
}

void ArchiveLogs() {
    { std::ofstream(fs::path(LogFolder()) / "crash.dmp") << "dump"; }
    CLogInit::BackupLog();
    CLogInit::WaitForBackup();
}

std::vector<LogFile> ReadLogFolder(const std::string& folder) {
    std::vector<LogFile> out;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        std::ifstream in(it->path(), std::ios::binary);
        LogFile file{it->path().string(), std::string(std::istreambuf_iterator<char>(in), {})};
        // An archive is known by its first four bytes, whatever its name. This runs before the
        // move below empties file, whose raw bytes are kept too.
        if (file.bytes.rfind("PK\x03\x04", 0) == 0) ReadArchive(file.name, out);
        out.push_back(std::move(file));
    }
    return out;
}

std::vector<std::string> Forms(const std::string& secret) {
    std::vector<std::string> forms = {secret,
            UrlEncoded(secret, false, "0123456789ABCDEF"),
            UrlEncoded(secret, true, "0123456789ABCDEF"),
            UrlEncoded(secret, false, "0123456789abcdef"),
            UrlEncoded(secret, true, "0123456789abcdef"),
            Utf16(secret, false),
            Utf16(secret, true)};
    // Sorting brings equal forms together, since unique drops only neighbours. "a b" leaves five
    // of seven: plain, %20, + and two in UTF-16.
    std::sort(forms.begin(), forms.end());
    forms.erase(std::unique(forms.begin(), forms.end()), forms.end());
    return forms;
}

// A form counts once per file however often it occurs there. Secrets must not be empty, as an
// empty form is found in every file.
std::vector<std::string> Findings(const std::vector<LogFile>& files, const std::vector<std::string>& secrets) {
    std::vector<std::string> out;
    for (const std::string& secret : secrets)
        for (const std::string& form : Forms(secret))
            for (const LogFile& file : files)
                if (file.bytes.find(form) != std::string::npos) out.push_back(file.name + ": " + form);
    return out;
}

}  // namespace logsecrets
