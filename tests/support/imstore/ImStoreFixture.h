#pragma once
// Test support: temporary folders and fresh pairs of IM-store databases made from the
// template scripts (resources/db), keyed with the database key setting.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CDBBase;

namespace imstore {

// Collects what the base library, the server link, the chat library, the IM module and the
// shell log (categories "qzbase", "srvlink", "chatmsg", "talkhub" and "qz", debug lines
// included) while it lives.
class LogCapture {
public:
    struct Line {
        bool error;
        std::string category;
        std::string text;
    };
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<Line> Lines() const;
    // Texts of the lines at error level.
    std::vector<std::string> Errors() const;
    // True when any line holds the text.
    bool Contains(const std::string& text) const;

    void Add(Line line);

private:
    struct Sink;
    std::vector<std::unique_ptr<Sink>> m_sinks;
    mutable std::mutex m_lock;
    std::vector<Line> m_lines;
};

// A new empty folder under the system's temporary folder, removed with its content.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return m_path; }  // no trailing '/'
    std::string File(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// The text of a template script: "im_msg" or "structural".
std::string ReadScript(const std::string& name);

// The first column of the first row of a query, or -1 when there is none.
int64_t ReadInt(CDBBase& db, const char* sql);

// The bytes a raw SQLCipher connection is keyed with to open the databases the client
// opens: the database key setting's UTF-16LE form.
std::string KeyMaterial();

// Runs a template script into a new database file; false when it cannot.
bool CreateDatabase(const std::string& script, const std::string& path);

struct StoreFiles {
    std::string messages;   // im_msg.db
    std::string structure;  // structural.db
};

// Creates im_msg.db and structural.db in the folder.
bool CreateStoreDatabases(const std::string& folder, StoreFiles& files);

}  // namespace imstore
