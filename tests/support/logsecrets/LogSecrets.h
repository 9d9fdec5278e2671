#pragma once
// Test support for the log-secrets tests: makes the logs roll early, archives them as a start
// after a crash does, and searches every file under the log folder (archives opened) for
// secrets in every form they may take there.
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace logsecrets {

// The log folder of the process's user-data folder.
std::string LogFolder();

// Lets the categories log at every level for its life (each made first, with its file, when
// it has not logged yet), as the most a developer may turn on.
class EveryLevel {
public:
    explicit EveryLevel(std::initializer_list<const char*> categories);
    ~EveryLevel();
    EveryLevel(const EveryLevel&) = delete;
    EveryLevel& operator=(const EveryLevel&) = delete;

private:
    std::vector<std::pair<std::string, int>> m_saved;
};

// Makes the file appenders of the categories roll after `bytes` bytes (up to 20 old files).
void RollEarly(std::initializer_list<const char*> categories, long bytes = 256);

// Puts a dump into the log folder and runs the log backup, which moves the logs into
// log/bak/ and zips them into log/; waits for the archive.
void ArchiveLogs();

struct LogFile {
    std::string name;   // the path; "<archive>!<entry>" for a file inside an archive
    std::string bytes;
};
// Every file under the folder and every entry of the zip archives among them.
std::vector<LogFile> ReadLogFolder(const std::string& folder);

// The different forms of the secret: as it is, URL-encoded (upper- and lower-case digits, with and without '+' for
// a blank) and in UTF-16 (both byte orders).
std::vector<std::string> Forms(const std::string& secret);

// "<file>: <form>" for every form of every secret found in any of the files.
std::vector<std::string> Findings(const std::vector<LogFile>& files, const std::vector<std::string>& secrets);

}  // namespace logsecrets
