// The crash-report filter: a fatal-signal handler that writes a report with a stack
// trace into the user's log folder. Everything on the signal path uses only calls that
// are safe there (open, read, write, no allocation).
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>
#include <ctime>

#include "BaseInternal.h"
#include "qzbase/QZPath.h"
#include "qzbase/QZSystem.h"

namespace QZ_Base {

namespace {

constexpr size_t kPath = 4096;
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// Filled when the filter is installed, read on the signal path.
char g_comConfig[kPath];
// Takes the place of UserPath when the common config gives none.
char g_fallbackUser[kPath];
// Seconds added to UTC to get local time, such as 28800 for UTC+8. Worked out at install time
// because localtime_r may not be called in a signal handler.
long g_gmtOffset = 0;
// WriteReport reuses this buffer for the memory map, so whatever is needed from one file must be
// copied out before the next is read.
char g_fileBuffer[65536];  // ini files read on the signal path

// A fixed-size text builder.
struct Text {
    // Between calls len stays at or below cap - 1 and buf[len] is zero, so buf can be passed on as
    // a C string. The memory belongs to the caller, and cap must be at least 1.
    char* buf;
    size_t cap;
    size_t len = 0;
    Text(char* b, size_t c) : buf(b), cap(c) { buf[0] = 0; }
    void Add(const char* s, size_t n) {
        // Text that does not fit is cut, keeping one byte for the zero: with cap 512, len 500 and
        // n 20, n becomes 11 and len ends at 511.
        if (len + n >= cap) n = cap - 1 - len;
        std::memcpy(buf + len, s, n);
        len += n;
        buf[len] = 0;
    }
    void Add(const char* s) { Add(s, std::strlen(s)); }
    void Num(unsigned long long v, int width = 0, int base = 10) {
        char tmp[32];
        int n = 0;
        // Digits come out lowest first and are turned round below. The do-while gives 0 its one
        // digit; 7 with width 2 collects '7', then '0', and is added as 07.
        do {
            tmp[n++] = "0123456789abcdef"[v % static_cast<unsigned>(base)];
            v /= static_cast<unsigned>(base);
        } while (v && n < 30);
        while (n < width && n < 30) tmp[n++] = '0';
        char out[32];
        for (int i = 0; i < n; ++i) out[i] = tmp[n - 1 - i];
        Add(out, static_cast<size_t>(n));
    }
};

void WriteAll(int fd, const char* p, size_t n) {
    // write may accept only part of the bytes, so the loop carries on from there. After an error
    // the rest is dropped and the caller is not told.
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w <= 0) return;
        p += w;
        n -= static_cast<size_t>(w);
    }
}
void WriteText(int fd, const Text& t) { WriteAll(fd, t.buf, t.len); }

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
bool SameNoCase(const char* a, size_t an, const char* b) {
    size_t bn = std::strlen(b);
    if (an != bn) return false;
    for (size_t i = 0; i < an; ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}
bool Blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// The value of key in section of an ini file, as CIniFile reads it; "" when missing.
void ReadIniValue(const char* path, const char* section, const char* key, char* out, size_t outSize) {
    // Set before anything can fail, so every early return leaves an empty string. outSize must be
    // at least 1.
    out[0] = 0;
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    size_t len = 0;
    // One read may return less than asked for, so reading goes on until the end of the file, an
    // error or a full buffer. Text past 64 KB is not searched.
    for (ssize_t n; len < sizeof g_fileBuffer && (n = ::read(fd, g_fileBuffer + len, sizeof g_fileBuffer - len)) > 0;)
        len += static_cast<size_t>(n);
    ::close(fd);
    bool inSection = false;
    size_t pos = 0;
    // A UTF-8 byte order mark would otherwise hide a '[' at the start of the first line.
    if (len >= 3 && std::memcmp(g_fileBuffer, "\xEF\xBB\xBF", 3) == 0) pos = 3;
    while (pos < len) {
        size_t end = pos;
        while (end < len && g_fileBuffer[end] != '\n') ++end;
        size_t a = pos, b = end;
        // Moved on before the line is parsed, so that each continue below goes to the next line.
        pos = end + 1;
        while (a < b && Blank(g_fileBuffer[a])) ++a;
        while (b > a && Blank(g_fileBuffer[b - 1])) --b;
        if (a == b || g_fileBuffer[a] == ';') continue;
        const char* line = g_fileBuffer + a;
        size_t n = b - a;
        if (line[0] == '[') {
            size_t close = 1;
            while (close < n && line[close] != ']') ++close;
            size_t s = 1, e = close;
            while (s < e && Blank(line[s])) ++s;
            while (e > s && Blank(line[e - 1])) --e;
            // Each header sets the flag anew, so a section that appears twice is searched in both
            // places. Without a ']' the name runs to the end of the line.
            inSection = SameNoCase(line + s, e - s, section);
            continue;
        }
        if (!inSection) continue;
        size_t eq = 0;
        while (eq < n && line[eq] != '=') ++eq;
        if (eq == n) continue;
        size_t ke = eq;
        while (ke > 0 && Blank(line[ke - 1])) --ke;
        // The first match wins, because the function returns once it has copied the value.
        if (!SameNoCase(line, ke, key)) continue;
        size_t vs = eq + 1, ve = n;
        while (vs < ve && Blank(line[vs])) ++vs;
        // A matching pair of quotes is taken off after trimming, so blanks inside it survive. The
        // length test keeps a lone quote from counting as both ends.
        if (ve - vs >= 2 && (line[vs] == '"' || line[vs] == '\'') && line[ve - 1] == line[vs]) {
            ++vs;
            --ve;
        }
        size_t copy = ve - vs < outSize - 1 ? ve - vs : outSize - 1;
        std::memcpy(out, line + vs, copy);
        out[copy] = 0;
        return;
    }
}

// Only characters that cannot leave the file name's folder or form another name.
void SafeVersion(const char* in, char* out, size_t outSize) {
    // Other characters are dropped, not replaced: "1.2/b 3" becomes "1.2b3". The limit of 64 also
    // bounds the report's file name.
    size_t n = 0;
    for (const char* p = in; *p && n + 1 < outSize && n < 64; ++p) {
        char c = *p;
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_')
            out[n++] = c;
    }
    out[n] = 0;
}

// Year, month, day, hour, minute, second of seconds since 1970 (proleptic Gregorian).
void CivilTime(long long t, int f[6]) {
    long long days = t / 86400, rest = t % 86400;
    // Division rounds toward zero: t = -1 gives day 0 and rest -1, corrected here to day -1 and
    // 86399, which is 23:59:59.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    // Days are now counted from 1 March of year 0, which puts the leap day at the end of a counted
    // year; 146097 days make 400 years. For t = 0: days 719468, era 4, doe 135080, yoe 369, doy
    // 306.
    days += 719468;
    long long era = (days >= 0 ? days : days - 146096) / 146097;
    long long doe = days - era * 146097;
    long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Month 0 is March. Going on from t = 0, doy 306 gives mp 10, d 1 and m 1. January and
    // February belong to the next calendar year, so the year is 369 + 1600 + 1 = 1970.
    long long mp = (5 * doy + 2) / 153;
    long long d = doy - (153 * mp + 2) / 5 + 1;
    long long m = mp < 10 ? mp + 3 : mp - 9;
    f[0] = static_cast<int>(yoe + era * 400 + (m <= 2));
    f[1] = static_cast<int>(m);
    f[2] = static_cast<int>(d);
    f[3] = static_cast<int>(rest / 3600);
    f[4] = static_cast<int>(rest / 60 % 60);
    f[5] = static_cast<int>(rest % 60);
}

const char* SignalName(int sig) {
    switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
    }
}

void WriteReport(const tagCrashInfo* info, const char* comConfig, const char* fallbackUser, long gmtOffset) {
    // Static, to keep some 13 KB off the signal stack. config and name have room for the longest
    // user folder plus what is added to it.
    static char user[kPath], version[256], safe[80], config[kPath + 32], name[kPath + 128], line[512];
    ReadIniValue(comConfig, "Config", "UserPath", user, sizeof user);
    if (!user[0]) {
        std::strncpy(user, fallbackUser, sizeof user - 1);
        user[sizeof user - 1] = 0;
    }
    if (!user[0]) return;
    Text cfg(config, sizeof config);
    cfg.Add(user);
    cfg.Add("/conf/config.ini");
    // The version comes from the user folder's own config, so user must be settled first.
    ReadIniValue(config, "Config", "Version", version, sizeof version);
    SafeVersion(version, safe, sizeof safe);

    int f[6];
    CivilTime(static_cast<long long>(std::time(nullptr)) + gmtOffset, f);
    Text path(name, sizeof name);
    path.Add(user);
    path.Add("/log/");
    for (int i = 0; i < 6; ++i) {
        path.Num(static_cast<unsigned>(f[i]), i == 0 ? 4 : 2);
        path.Add("-");
    }
    path.Add(safe);
    path.Add(".dmp");
    // O_NOFOLLOW makes the open fail if the name is a symbolic link, and 0600 lets only the owner
    // read the report. The log folder is not created here; without it there is no report.
    int fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;

    Text t(line, sizeof line);
    t.Add("QZ crash report\nTime: ");
    for (int i = 0; i < 6; ++i) {
        t.Num(static_cast<unsigned>(f[i]), i == 0 ? 4 : 2);
        // The separators give a line such as 2024-03-05 09:07:01.
        t.Add(i < 2 ? "-" : i == 2 ? " " : i < 5 ? ":" : "\n");
    }
    t.Add("Version: ");
    t.Add(safe);
    t.Add("\nProcess: ");
    t.Num(static_cast<unsigned long long>(::getpid()));
    t.Add("\nThread: ");
    t.Num(static_cast<unsigned long long>(::syscall(SYS_gettid)));
    if (info) {
        t.Add("\nSignal: ");
        t.Num(static_cast<unsigned>(info->signal));
        t.Add(" (");
        t.Add(SignalName(info->signal));
        t.Add(")\nAddress: 0x");
        t.Num(reinterpret_cast<uintptr_t>(info->address), 1, 16);
    } else {
        t.Add("\nSignal: none (report of the running program)");
    }
    t.Add("\n\nBacktrace:\n");
    // Written before the stack is walked, so the header is on file even if that step crashes on a
    // damaged stack.
    WriteText(fd, t);
    void* frames[128];
    int n = ::backtrace(frames, 128);
    ::backtrace_symbols_fd(frames, n, fd);

    WriteAll(fd, "\nMaps:\n", 7);
    // The map shows which module each address belonged to, which cannot be found out once the
    // process is gone.
    int maps = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (maps >= 0) {
        for (ssize_t r; (r = ::read(maps, g_fileBuffer, sizeof g_fileBuffer)) > 0;)
            WriteAll(fd, g_fileBuffer, static_cast<size_t>(r));
        ::close(maps);
    }
    ::close(fd);
}

void OnFatalSignal(int sig, siginfo_t* si, void*) {
    tagCrashInfo info;
    info.signal = sig;
    info.address = si ? si->si_addr : nullptr;
    MyUnhandledFilter(&info);
    // The handler was reset to the default: the signal now ends the process as it would have.
    ::raise(sig);
}

void CopyPath(char* out, const std::u16string& path) {
    std::string n = detail::Narrow(path);
    std::strncpy(out, n.c_str(), kPath - 1);
    out[kPath - 1] = 0;
}

}  // namespace

// A non-null info means the signal path: only the values saved by InstallCrashFilter are used, and
// the result is 1. Null writes a report on request and returns -1; that branch allocates, so it
// must not be reached from a handler.
long MyUnhandledFilter(const tagCrashInfo* info) {
    if (info) {
        WriteReport(info, g_comConfig, g_fallbackUser, g_gmtOffset);
        return 1;
    }
    // A report of the running program, from ordinary code: the current settings are read.
    static char comConfig[kPath], fallback[kPath];
    CopyPath(comConfig, GetComConfigPath());
    CopyPath(fallback, GetUserFilesPath());
    std::time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    WriteReport(nullptr, comConfig, fallback, local.tm_gmtoff);
    return -1;
}

bool InstallCrashFilter() {
    // The saved values must be complete before the first sigaction below, since a signal may
    // arrive right after it.
    CopyPath(g_comConfig, GetComConfigPath());
    CopyPath(g_fallbackUser, GetUserFilesPath());
    std::time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    g_gmtOffset = local.tm_gmtoff;
    void* warm[2];
    ::backtrace(warm, 2);  // loads the unwinder now, not inside the handler

    // Static because the handler may need it at any later time. sigaltstack applies per thread, so
    // this stack serves the thread that installs the filter.
    static char altStack[64 * 1024];
    stack_t ss {};
    ss.ss_sp = altStack;
    ss.ss_size = sizeof altStack;
    ::sigaltstack(&ss, nullptr);  // a stack overflow still gets its report

    struct sigaction sa {};
    sa.sa_sigaction = OnFatalSignal;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&sa.sa_mask);
    bool ok = true;
    // A failure does not stop the loop, so the other signals still get their handler, but the
    // result is then false.
    for (int sig : kSignals) ok &= ::sigaction(sig, &sa, nullptr) == 0;
    return ok;
}

}  // namespace QZ_Base
