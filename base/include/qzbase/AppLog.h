#pragma once
// Logging set-up and per-module loggers on log4cpp.
//
// Every module binds one CAppLog to a category named after it and logs printf-style
// texts that begin with the class and method name:
//     CAppLog log; log.inilog("srvlink"); log.notice("CSRVLINKManager::Connect %s", host);
// The first binding in a process writes conf/log4cpp.properties under the user-data folder
// (one rolling file log/<category>.log per category, pattern "%d [%p] - %m%n", level
// NOTICE), moves the previous run's logs into log/bak/ and configures log4cpp once.
// Log files are UTF-8.
//
// Wide forms take a UTF-16 format in which %s and %c stand for char16_t text
// (const char16_t*, char16_t) and %hs and %hc for narrow UTF-8 text; every other
// conversion is printf's.
#include <string>
#include <string_view>

namespace log4cpp {
class Category;
}

#if defined(__GNUC__)
#define QZ_PRINTF_FORMAT(fmt, first) __attribute__((format(printf, fmt, first)))
#else
#define QZ_PRINTF_FORMAT(fmt, first)
#endif

class CLogInit {
public:
    // Runs the set-up once per process (WriteLogconf, then BackupLog); returns the path
    // of the configuration file.
    static std::string Init();
    // Stores the configuration path in `*path` and, with `rewrite`, writes the file: the
    // built-in template when the file is missing or its first line is empty, otherwise the
    // file with every ".fileName" value moved into the current log folder. False on failure
    // (logged) or for a null `path`.
    static bool WriteLogconf(std::string* path, bool rewrite);
    // Empties log/bak/, moves the .log, .txt and .dmp files of log/ into it and, when a
    // .dmp was among them, zips log/bak/ into log/ as "log-%Y-%m-%d %H-%M-%S.qzp" on a
    // thread of its own. Skipped while another process uses the same log folder.
    static void BackupLog();
    // Waits until a running archive thread has finished (also done at process end).
    static void WaitForBackup();
    // The configuration template for a user-data folder (the folder without a trailing '/').
    static std::string Template(const std::string& userFolder);
};

namespace QZ_Base {
// What a log line says of a file or folder name, a path or a person's name: the user's names
// are never logged, only a short tag of the text (the same text gives the same tag), so that
// the lines about one file can still be matched up.
std::string LoggedName(std::string_view text);
}  // namespace QZ_Base

class CAppLog {
public:
    // Longest logged text in characters, its terminator included; a longer text is
    // replaced by its format (cut to one less).
    static constexpr size_t kMaxText = 1024;

    CAppLog() = default;
    // Binds the logger to the category `name` (created when the configuration does not
    // name it; it then logs through the root category, to the console only).
    void inilog(const char* name);
    void inilog(const char16_t* name);
    bool IsBound() const { return m_category != nullptr; }
    // Whether a debug line would be written: a hot path checks it before it gathers what the
    // line shows.
    bool IsDebugEnabled() const;

    void debug(const char* format, ...) QZ_PRINTF_FORMAT(2, 3);
    void info(const char* format, ...) QZ_PRINTF_FORMAT(2, 3);
    void notice(const char* format, ...) QZ_PRINTF_FORMAT(2, 3);
    void error(const char* format, ...) QZ_PRINTF_FORMAT(2, 3);
    void trace(const char* format, ...) QZ_PRINTF_FORMAT(2, 3);
    void debug(const char16_t* format, ...);
    void info(const char16_t* format, ...);
    void notice(const char16_t* format, ...);
    void error(const char16_t* format, ...);
    void trace(const char16_t* format, ...);

private:
    log4cpp::Category* m_category = nullptr;
};
