#include "ImStoreFixture.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "qzbase/DBBase.h"
#include "qzbase/LogLine.h"

namespace imstore {

LogCapture::LogCapture() { QZ_Base::Detail::SetLogHook(&LogCapture::Hook, this); }

LogCapture::~LogCapture() { QZ_Base::Detail::SetLogHook(nullptr, nullptr); }

void LogCapture::Hook(void* user, int level, const char* category, const char* text) {
    auto* self = static_cast<LogCapture*>(user);
    std::lock_guard<std::mutex> lock(self->m_lock);
    self->m_lines.push_back({level, category, text});
}

std::vector<LogCapture::Line> LogCapture::Lines() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_lines;
}

std::vector<std::string> LogCapture::Errors() const {
    std::vector<std::string> out;
    for (const Line& l : Lines())
        if (l.level == QZ_Base::Detail::LogError) out.push_back(l.text);
    return out;
}

bool LogCapture::Contains(const std::string& text) const {
    for (const Line& l : Lines())
        if (l.text.find(text) != std::string::npos) return true;
    return false;
}

TempFolder::TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qz-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary folder");
    m_path = pattern;
}

TempFolder::~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

std::string ReadScript(const std::string& name) {
    std::ifstream in(std::string(QZ_DB_SCRIPT_DIR) + "/" + name + ".sql", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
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
