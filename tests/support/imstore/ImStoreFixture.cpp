/*
 * Gives tests a log capture, temporary folders and databases built from SQL scripts. Log events
 * pass from a category's sink to LogCapture::Add, and the readers work on a copy taken under the
 * same lock. CreateStoreDatabases calls CreateDatabase for each file, which gets its script from
 * ReadScript and runs it inside one transaction.
 */
#include "ImStoreFixture.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <log4cpp/AppenderSkeleton.hh>
#include <log4cpp/Category.hh>
#include <log4cpp/Priority.hh>

#include "qzbase/DBBase.h"
#include "qzbase/QZText.h"

namespace imstore {

// Watches one category: lowers its level to debug and hands every event to the capture.
struct LogCapture::Sink : log4cpp::AppenderSkeleton {
    Sink(LogCapture* owner, const char* name)
        : log4cpp::AppenderSkeleton(std::string("capture-") + name),
          m_owner(owner),
          m_category(log4cpp::Category::getInstance(name)),
          m_saved(m_category.getPriority()) {
        // Passing a reference leaves ownership with m_sinks; log4cpp would delete an appender
        // handed over as a pointer.
        m_category.addAppender(*this);
        m_category.setPriority(log4cpp::Priority::DEBUG);
    }
    ~Sink() override {
        m_category.setPriority(m_saved);
        m_category.removeAppender(this);
    }
    void close() override {}
    bool reopen() override { return true; }
    bool requiresLayout() const override { return false; }
    void setLayout(log4cpp::Layout*) override {}

protected:
    void _append(const log4cpp::LoggingEvent& event) override {
        // log4cpp gives severer priorities lower numbers, so <= ERROR takes in FATAL as well.
        m_owner->Add({event.priority <= log4cpp::Priority::ERROR, event.categoryName, event.message});
    }

private:
    LogCapture* m_owner;
    log4cpp::Category& m_category;
    log4cpp::Priority::Value m_saved;
};

LogCapture::LogCapture() {
    for (const char* name : {"qzbase", "srvlink", "chatmsg", "qz", "talkhub"})
        m_sinks.push_back(std::make_unique<Sink>(this, name));
}

// Members are destroyed in reverse order, so m_lines and m_lock would go before m_sinks. Clearing
// here detaches the sinks while Add still has a list and a lock to use.
LogCapture::~LogCapture() { m_sinks.clear(); }

void LogCapture::Add(Line line) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_lines.push_back(std::move(line));
}

std::vector<LogCapture::Line> LogCapture::Lines() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_lines;
}

std::vector<std::string> LogCapture::Errors() const {
    std::vector<std::string> out;
    for (const Line& l : Lines())
        if (l.error) out.push_back(l.text);
    return out;
}

bool LogCapture::Contains(const std::string& text) const {
    for (const Line& l : Lines())
        if (l.text.find(text) != std::string::npos) return true;
    return false;
}

TempFolder::TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qz-test-XXXXXX").string();
    // mkdtemp replaces the X's in place, so afterwards the pattern holds the real path.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary folder");
    m_path = pattern;
}

TempFolder::~TempFolder() {
    std::error_code ec;
    // The error_code overload reports a failed removal without throwing out of the destructor.
    std::filesystem::remove_all(m_path, ec);
}

std::string ReadScript(const std::string& name) {
    std::ifstream in(std::string(QZ_DB_SCRIPT_DIR) + "/" + name + ".sql", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    // A script that cannot be opened comes back as an empty string, which CreateDatabase treats as
    // failure.
    return text.str();
}

int64_t ReadInt(CDBBase& db, const char* sql) {
    CDBQuery q;
    if (!db.SelectSql(sql, q) || q.Eof()) return -1;
    return q.GetIntField(0);
}

std::string KeyMaterial() {
    std::string material;
    for (char16_t c : QZ_Base::Utf8ToUnicode(QZ_Base::GetDatabaseKey())) {
        // Low byte first: 'A' (U+0041) becomes the bytes 41 00.
        material.push_back(static_cast<char>(c & 0xff));
        material.push_back(static_cast<char>(c >> 8));
    }
    return material;
}

bool CreateDatabase(const std::string& script, const std::string& path) {
    std::string text = ReadScript(script);
    if (text.empty()) return false;
    CDBBase db;
    return db.Connect(path.c_str()) && db.Begin() && db.ExecuteSql(text.c_str()) && db.Commit();
}

bool CreateStoreDatabases(const std::string& folder, StoreFiles& files) {
    files.messages = folder + "/im_msg.db";
    files.structure = folder + "/structural.db";
    return CreateDatabase("im_msg", files.messages) && CreateDatabase("structural", files.structure);
}

}  // namespace imstore
