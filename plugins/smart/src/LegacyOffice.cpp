/*
 * Gets the text of an old Office file by running an external converter and reading what it wrote.
 * ReadLegacyOffice copies the settings under the lock, makes a temporary folder, lets Run start
 * the program and wait for it, and hands the result to ReadOfficePackage. A missing program, a
 * failed start or an overrun all end in empty text, not in an error.
 */
#include "LegacyOffice.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "OfficeReader.h"
#include "SmartLog.h"
#include "qzbase/QZText.h"
#include "qzbase/ToolPaths.h"

namespace smart {
namespace {

std::mutex g_lock;
std::string g_program;
int g_limitMs = 60000;

std::string Lower(std::string s) {
    // The cast matters: tolower is undefined for negative char values, which UTF-8 bytes can be.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Runs the program without a shell; false when it could not start, failed or overran (it is
// then killed with its process group).
bool Run(const std::vector<std::string>& args, int limitMs) {
    // Built before the fork, so the child only has to call exec. The pointers lead into args,
    // which must stay unchanged until then.
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) {
        ::setpgid(0, 0);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::setpgid(pid, pid);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    int status = 0;
    for (;;) {
        pid_t done = ::waitpid(pid, &status, WNOHANG);
        // A program that could not be executed exits with 127 and so counts as failed, as does one
        // ended by a signal.
        if (done == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (done < 0) return false;
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    Log().error("smart: the Office conversion overran and was stopped");
    ::kill(-pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return false;
}

}  // namespace

void SetOfficeProgram(const std::string& program) {
    std::lock_guard<std::mutex> hold(g_lock);
    g_program = program;
}

void SetConversionLimit(int milliseconds) {
    std::lock_guard<std::mutex> hold(g_lock);
    g_limitMs = milliseconds;
}

bool IsLegacyOffice(const std::u16string& path) {
    std::string name = Lower(QZ_Base::UnicodeToUtf8(FileName(path)));
    // Only the last extension counts: "Report.DOC" is accepted, "a.doc.txt" and "a.docx" are not.
    size_t dot = name.rfind('.');
    std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
    return ext == "doc" || ext == "xls" || ext == "ppt" || ext == "pot";
}

std::u16string ReadLegacyOffice(const std::u16string& path, DocType type) {
    std::string program;
    int limit;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        program = g_program.empty() ? QZ_Base::UnicodeToUtf8(QZ_Base::GetToolPaths().officeProgram) : g_program;
        limit = g_limitMs;
    }
    if (::access(program.c_str(), X_OK) != 0) return {};
    std::error_code ec;
    // mkdtemp needs the six X at the end and replaces them in this buffer, which then holds the
    // folder's real name.
    std::string pattern = (std::filesystem::temp_directory_path(ec) / "qz-smart-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return {};
    const std::filesystem::path folder = pattern;
    const char* target = type == kWord ? "docx" : type == kExcel ? "xlsx" : "pptx";
    const std::string source = QZ_Base::UnicodeToUtf8(path);
    std::u16string text;
    // Its own profile, never the one an open editor holds.
    if (Run({program, "--headless", "--norestore", "-env:UserInstallation=file://" + (folder / "profile").string(),
             "--convert-to", target, "--outdir", (folder / "out").string(), source},
            limit)) {
        // The converter keeps the base name, so "plan.v2.doc" is looked for as "plan.v2.docx".
        std::string stem = std::filesystem::path(source).stem().string();
        std::filesystem::path converted = folder / "out" / (stem + "." + target);
        text = ReadOfficePackage(QZ_Base::Utf8ToUnicode(converted.string()), type);
    }
    // Reached after a failed conversion too, so the profile and partial output go as well.
    std::filesystem::remove_all(folder, ec);
    return text;
}

}  // namespace smart
