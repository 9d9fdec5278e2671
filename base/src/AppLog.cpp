/*
 * Turns printf-style log calls into UTF-8 lines for log4cpp categories, and writes the properties
 * file from which those categories are configured. The first inilog call with a name has
 * CLogInit::Init prepare that file, loads it and then looks up the category; later calls only do
 * the lookup. The level methods drop their line when the logger has no category or the priority is
 * off, and check this before they format anything. Exceptions thrown while configuring, looking up
 * a category or writing a line are swallowed, so a logging failure does not stop the caller.
 */
#include "qzbase/AppLog.h"

#include <log4cpp/Category.hh>
#include <log4cpp/PropertyConfigurator.hh>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <vector>

#include "BaseInternal.h"
#include "qzbase/QZPath.h"
#include "qzbase/QZText.h"

namespace {

// Each name becomes a category, an appender and a file log/<name>.log in the template. A name
// added here does not reach a properties file that is already in use, because WriteLogconf keeps
// the lines of such a file.
constexpr const char* kCategories[] = {"qz",        "smart",      "svrsmart", "webpane",   "global",
                                       "svrglobal", "fileview",   "qznamepipe", "rvnamepipe", "setting",
                                       "docshelf",  "srvlink",    "xferlib",  "qzservice", "talkhub",
                                       "chatmsg",   "mcuchan",    "qzui",     "qzbase"};
// Gives the date, the priority in brackets, the message and a line end.
constexpr const char* kPattern = "%d [%p] - %m%n";

// Cuts UTF-8 text to at most `max` bytes without splitting a character.
std::string CutUtf8(const char* text, size_t max) {
    size_t n = std::strlen(text);
    if (n <= max) return std::string(text, n);
    while (max > 0 && (static_cast<unsigned char>(text[max]) & 0xC0) == 0x80) --max;
    // text[max] is the first byte dropped. While it is a continuation byte the cut moves back, so
    // a two-byte character after "a" cut at 2 leaves just "a".
    return std::string(text, max);
}

// When formatting fails or the result does not fit, the bare format string is logged instead, so
// the line can still be found by its wording. The test counts the terminator with an extra byte to
// spare: a result of kMaxText - 1 bytes already takes this path.
std::string FormatNarrow(const char* format, va_list ap) {
    char buf[CAppLog::kMaxText];
    int n = std::vsnprintf(buf, sizeof buf, format, ap);
    if (n < 0 || static_cast<size_t>(n) + 1 >= sizeof buf) return CutUtf8(format, CAppLog::kMaxText - 1);
    return std::string(buf, static_cast<size_t>(n));
}

// Widths count UTF-16 units. Width 5 turns "abc" into two blanks and "abc", or "abc" and two
// blanks when left is set; a width of -1 means none was given.
void Pad(std::u16string& out, std::u16string arg, int width, bool left) {
    if (width > 0 && arg.size() < static_cast<size_t>(width)) {
        std::u16string fill(static_cast<size_t>(width) - arg.size(), u' ');
        arg = left ? arg + fill : fill + arg;
    }
    out += arg;
}

// T must be the type that the conversion in spec reads, since snprintf trusts the spec. The first
// call only measures; an error or an empty result appends nothing.
template <typename T>
void AppendPrintf(std::u16string& out, const std::string& spec, T value) {
    int n = std::snprintf(nullptr, 0, spec.c_str(), value);
    if (n <= 0) return;
    // One byte more than the text, for the terminator snprintf writes; the resize below takes it
    // off again.
    std::string s(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(s.data(), s.size(), spec.c_str(), value);
    s.resize(static_cast<size_t>(n));
    out += QZ_Base::Utf8ToUnicode(s);
}

// A printf over a UTF-16 format: %s and %c take char16_t text, %hs and %hc narrow UTF-8.
std::u16string FormatWide(const char16_t* format, va_list ap) {
    std::u16string out;
    const char16_t* p = format;
    // The test for 0 matters: strchr also finds the terminator of the set, so the end of the
    // format would count as a match and the scanning loops would run past it.
    auto isAscii = [](char16_t c, const char* set) { return c < 128 && c != 0 && std::strchr(set, static_cast<char>(c)); };
    while (*p) {
        if (*p != u'%') {
            out.push_back(*p++);
            continue;
        }
        // Kept so that an unfinished or unknown conversion can be copied out as it was written.
        const char16_t* start = p++;
        if (*p == u'%') {
            out.push_back(u'%');
            ++p;
            continue;
        }
        // Flags, width and precision are gathered twice: as narrow text for snprintf, and as
        // numbers for %s and %c, which are padded and cut here.
        std::string spec = "%";
        while (isAscii(*p, "-+ #0'")) spec += static_cast<char>(*p++);
        bool left = spec.find('-') != std::string::npos;
        int width = -1;
        if (*p == u'*') {
            ++p;
            width = va_arg(ap, int);
            // As in C, a negative width argument means left-justified: -8 becomes width 8 with a
            // '-' in the spec.
            if (width < 0) {
                left = true;
                width = -width;
                spec += '-';
            }
            spec += std::to_string(width);
        } else if (isAscii(*p, "0123456789")) {
            width = 0;
            while (isAscii(*p, "0123456789")) {
                width = width * 10 + (*p - u'0');
                spec += static_cast<char>(*p++);
            }
        }
        // -1 stands for no precision. A lone "." means 0, so "%.s" prints nothing.
        int precision = -1;
        if (*p == u'.') {
            ++p;
            if (*p == u'*') {
                ++p;
                precision = va_arg(ap, int);
            } else {
                precision = 0;
                while (isAscii(*p, "0123456789")) precision = precision * 10 + (*p++ - u'0');
            }
            // A negative precision passed through '*' counts as not given, as in C.
            if (precision >= 0) spec += "." + std::to_string(precision);
        }
        std::string len;
        while (isAscii(*p, "hlLqjzt")) len += static_cast<char>(*p++);
        char16_t conv = *p;
        // The format ends inside a conversion. Its text is kept, and the loop must stop here,
        // before p steps over the terminator.
        if (conv == 0) {
            out.append(start, p);
            break;
        }
        ++p;
        // Used where the caller's length modifier can stay; the other cases build a spec of their
        // own. The '?' only keeps the cast in range, as a non-ASCII letter ends in the default
        // case.
        std::string full = spec + len + static_cast<char>(conv < 128 ? conv : '?');
        switch (conv) {
        case u's':
        case u'S': {
            std::u16string arg;
            if (len == "h") {
                const char* s = va_arg(ap, const char*);
                arg = s ? QZ_Base::Utf8ToUnicode(s) : u"(null)";
            } else {
                const char16_t* s = va_arg(ap, const char16_t*);
                arg = s ? s : u"(null)";
            }
            // Cuts after the conversion to UTF-16, so the precision counts UTF-16 units for narrow
            // text too: "%.3s" of "abcdef" gives "abc".
            if (precision >= 0 && arg.size() > static_cast<size_t>(precision)) arg.resize(static_cast<size_t>(precision));
            Pad(out, arg, width, left);
            break;
        }
        case u'c':
        case u'C': {
            // Character types are promoted to int when passed through "...", so int is what has to
            // be read.
            int c = va_arg(ap, int);
            char16_t ch = len == "h" ? static_cast<char16_t>(static_cast<unsigned char>(c)) : static_cast<char16_t>(c);
            Pad(out, std::u16string(1, ch), width, left);
            break;
        }
        case u'd':
        case u'i':
            // The type read must match what the caller passed, or the arguments after it are
            // misread. "q" is rewritten as "ll" and "z" as "t"; "h" and "hh" arrive as int and are
            // narrowed by snprintf.
            if (len == "l") AppendPrintf(out, full, va_arg(ap, long));
            else if (len == "ll" || len == "q") AppendPrintf(out, spec + "lld", va_arg(ap, long long));
            else if (len == "j") AppendPrintf(out, full, va_arg(ap, intmax_t));
            else if (len == "z" || len == "t") AppendPrintf(out, spec + "td", va_arg(ap, ptrdiff_t));
            else AppendPrintf(out, spec + len + "d", va_arg(ap, int));
            break;
        case u'u':
        case u'x':
        case u'X':
        case u'o': {
            // The letter is kept, so hexadecimal case and octal survive while the length is
            // normalised.
            char c = static_cast<char>(conv);
            if (len == "l") AppendPrintf(out, full, va_arg(ap, unsigned long));
            else if (len == "ll" || len == "q") AppendPrintf(out, spec + "ll" + c, va_arg(ap, unsigned long long));
            else if (len == "j") AppendPrintf(out, full, va_arg(ap, uintmax_t));
            else if (len == "z" || len == "t") AppendPrintf(out, spec + "z" + c, va_arg(ap, size_t));
            else AppendPrintf(out, spec + len + c, va_arg(ap, unsigned int));
            break;
        }
        case u'f':
        case u'F':
        case u'e':
        case u'E':
        case u'g':
        case u'G':
        case u'a':
        case u'A':
            // A float arrives as double. Modifiers other than "L" are dropped, so "%lf" is
            // formatted as "%f".
            if (len == "L") AppendPrintf(out, full, va_arg(ap, long double));
            else AppendPrintf(out, spec + static_cast<char>(conv), va_arg(ap, double));
            break;
        case u'p':
            AppendPrintf(out, spec + "p", va_arg(ap, void*));
            break;
        // The argument is still consumed, so that the conversions after it stay in step.
        case u'n':
            (void)va_arg(ap, void*);  // writes nothing back
            break;
        default:
            // No argument is taken here, since its type is not known.
            out.append(start, p);
            break;
        }
    }
    return out;
}

// The limit is tested in UTF-16 units before the conversion, so the UTF-8 line may have more bytes
// than kMaxText. As in FormatNarrow, text that is too long gives way to the format string.
std::string FormatWideUtf8(const char16_t* format, va_list ap) {
    std::u16string text = FormatWide(format, ap);
    if (text.size() + 1 >= CAppLog::kMaxText) {
        text = format;
        if (text.size() > CAppLog::kMaxText - 1) text.resize(CAppLog::kMaxText - 1);
        // The cut may have parted a surrogate pair; a high half left at the end is removed.
        if (!text.empty() && text.back() >= 0xD800 && text.back() <= 0xDBFF) text.pop_back();
    }
    return QZ_Base::UnicodeToUtf8(text);
}

// The console appender serves the root category only: a category with a file of its own
// does not also pass its lines up to the root, unless the file sets its additivity.
void KeepConsoleForRoot(const std::string& file) {
    // If the file cannot be opened the content stays empty, and no category counts as having an
    // additivity setting.
    std::string content;
    QZ_Base::detail::ReadWholeFile(file, content);
    std::vector<log4cpp::Category*>* all = log4cpp::Category::getCurrentCategories();
    for (log4cpp::Category* c : *all) {
        // A category without appenders has to stay additive, because the root is the only place
        // its lines can go.
        if (c == &log4cpp::Category::getRoot() || c->getAllAppenders().empty()) continue;
        if (content.find("log4cpp.additivity." + c->getName()) != std::string::npos) continue;
        c->setAdditivity(false);
    }
    // The vector belongs to the caller, the categories in it to log4cpp.
    delete all;
}

// log4cpp is configured once per process: reconfiguring replaces the appenders that other
// threads are writing through.
void EnsureConfigured() {
    static std::mutex lock;
    static bool configured = false;
    // Held through the whole set-up, so a thread that arrives meanwhile waits and then finds the
    // categories ready.
    std::lock_guard<std::mutex> g(lock);
    if (configured) return;
    // The hierarchy is created first so that it outlives everything the set-up starts.
    log4cpp::Category::getRoot();
    std::string path = CLogInit::Init();
    const std::string file = path.empty() ? std::string("conf/log4cpp.properties") : path;
    try {
        log4cpp::PropertyConfigurator::configure(file);
    } catch (...) {
        // a broken configuration leaves log4cpp's defaults
    }
    // Has to follow configure, which attaches the appenders it looks for.
    KeepConsoleForRoot(file);
    // Set after a failed configuration as well, so a broken file is not tried again.
    configured = true;
}

// The category must not be null. The text goes in as a std::string, which log4cpp takes as it is;
// a percent sign in it is not formatted a second time.
void Write(log4cpp::Category* category, log4cpp::Priority::Value priority, const std::string& text) {
    try {
        category->log(priority, text);
    } catch (...) {
    }
}

}  // namespace

// Gives a short tag made from a hash, so that lines about the same name can be matched without the
// name being written. Different names can share a tag.
std::string QZ_Base::LoggedName(std::string_view text) {
    uint64_t h = 1469598103934665603ull;  // FNV-1a
    for (unsigned char c : text) h = (h ^ c) * 1099511628211ull;
    char tag[24];
    // Folds the upper half of the hash into the lower, so all 64 bits count towards the eight
    // digits.
    std::snprintf(tag, sizeof tag, "<name %08x>", unsigned(h ^ (h >> 32)));
    return tag;
}

// Built on first use, so it does not depend on the order in which sources are initialised.
CAppLog& QZ_Base::detail::BaseLog() {
    static CAppLog log;
    return log;
}

// ---- CLogInit ----

std::string CLogInit::Init() {
    static std::mutex lock;
    static bool done = false;
    static std::string path;
    std::lock_guard<std::mutex> g(lock);
    if (!done) {
        // Set before the work, so the file is prepared at most once even when writing it fails;
        // the path is returned either way.
        done = true;
        WriteLogconf(&path, true);
        BackupLog();
    }
    return path;
}

// With the user folder "/home/u", the category "qz" logs to "/home/u/log/qz.log". The levels start
// at NOTICE, so debug and info lines stay off until the file is edited.
std::string CLogInit::Template(const std::string& userFolder) {
    const std::string prefix = userFolder + "/";
    std::string out;
    auto add = [&out](const std::string& line) {
        out += line;
        out += '\n';
    };
    // The first line must not be blank: WriteLogconf takes an empty first line as the sign to
    // write the template afresh.
    add("#定义 root category 的属性");
    add("log4cpp.rootCategory=NOTICE, console");
    add("");
    add("#定义 console 属性");
    add("log4cpp.appender.console=ConsoleAppender");
    add("log4cpp.appender.console.layout=PatternLayout");
    add(std::string("log4cpp.appender.console.layout.ConversionPattern=") + kPattern);
    add("");
    const size_t count = sizeof kCategories / sizeof kCategories[0];
    for (size_t i = 0; i < count; ++i) {
        const std::string name = kCategories[i];
        const std::string appender = "log4cpp.appender." + name;
        add("#定义 " + name + " category 的属性");
        add("log4cpp.category." + name + "=NOTICE, " + name);
        add("");
        add("#定义 " + name + " appender 的属性");
        add(appender + "=RollingFileAppender");
        add(appender + ".fileName=" + prefix + "log/" + name + ".log");
        add(appender + ".maxFileSize=10485760");
        add(appender + ".layout=PatternLayout");
        add(appender + ".layout.ConversionPattern=" + kPattern);
        if (i + 1 < count) add("");
    }
    return out;
}

// Sets *path before anything can fail; without rewrite that is all it does. With rewrite, a
// missing or blank-headed file is made from the template, and in an existing one just the log file
// names are pointed at the current user folder, so edited levels and layouts survive.
bool CLogInit::WriteLogconf(std::string* path, bool rewrite) {
    if (!path) return false;
    const std::u16string user = QZ_Base::GetUserFilesPath();
    const std::string userFolder = QZ_Base::detail::Narrow(user);
    *path = QZ_Base::detail::Narrow(QZ_Base::ResolvePath(user, u"conf/log4cpp.properties"));
    if (!rewrite) return true;

    std::string old;
    bool exists = QZ_Base::detail::ReadWholeFile(*path, old);
    std::string firstLine = old.substr(0, std::min(old.find('\n'), old.size()));
    if (!firstLine.empty() && firstLine.back() == '\r') firstLine.pop_back();
    if (firstLine.size() > 1023) firstLine.resize(1023);

    std::string content;
    if (!exists || firstLine.empty()) {
        content = Template(userFolder);
    } else {
        size_t pos = 0;
        while (pos < old.size()) {
            size_t nl = old.find('\n', pos);
            size_t end = nl == std::string::npos ? old.size() : nl + 1;
            std::string line = old.substr(pos, end - pos);
            pos = end;
            // Collected back to front, so a CRLF line keeps its CRLF.
            std::string eol;
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
                eol.insert(eol.begin(), line.back());
                line.pop_back();
            }
            size_t eq = line.find('=', 1);
            if (eq != std::string::npos && line.find(".fileName", 1) != std::string::npos) {
                std::string value(QZ_Base::detail::Trim(std::string_view(line).substr(eq + 1)));
                // Only the part after the last slash is kept: "/old/log/qz.log" becomes
                // "/home/u/log/qz.log" for the user folder "/home/u". A backslash counts when
                // there is no slash.
                size_t cut = value.rfind('/');
                if (cut == std::string::npos) cut = value.rfind('\\');
                std::string name = cut == std::string::npos ? value : value.substr(cut + 1);
                line = line.substr(0, eq + 1) + userFolder + "/log/" + name;
                if (eol.empty()) eol = "\n";
            }
            content += line + eol;
        }
    }

    if (exists && content == old) return true;  // as it stands: not written again
    // With an error code the call does not throw; if the folder is still missing, the write below
    // fails and is reported.
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(*path).parent_path(), ec);
    if (!QZ_Base::detail::WriteFileAtomic(*path, content)) {
        QZ_Base::detail::BaseLog().error("Error: WriteLogconf() ErrorID = %d\n", errno);
        return false;
    }
    return true;
}

// ---- CAppLog ----

void CAppLog::inilog(const char* name) {
    // A null name leaves the present category in place.
    if (!name) return;
    EnsureConfigured();
    try {
        // Creates the category if the configuration has none of that name. log4cpp owns it, so it
        // is not deleted here.
        m_category = &log4cpp::Category::getInstance(name);
    } catch (...) {
        m_category = nullptr;
    }
}

void CAppLog::inilog(const char16_t* name) {
    if (!name) return;
    // The temporary UTF-8 string lives until the call returns.
    inilog(QZ_Base::UnicodeToUtf8(name).c_str());
}

bool CAppLog::IsDebugEnabled() const {
    return m_category && m_category->isPriorityEnabled(log4cpp::Priority::DEBUG);
}

// Defines one level method for narrow formats. The va_list has to be started and ended in the
// variadic method itself, which is why the formatters take a va_list.
#define QZ_LOG_NARROW(method, priority)                                     \
    void CAppLog::method(const char* format, ...) {                         \
        if (!m_category || !format || !m_category->isPriorityEnabled(priority)) return; \
        va_list ap;                                                         \
        va_start(ap, format);                                               \
        std::string text = FormatNarrow(format, ap);                        \
        va_end(ap);                                                         \
        Write(m_category, priority, text);                                  \
    }
// The same for UTF-16 formats; the finished line is UTF-8 as well.
#define QZ_LOG_WIDE(method, priority)                                       \
    void CAppLog::method(const char16_t* format, ...) {                     \
        if (!m_category || !format || !m_category->isPriorityEnabled(priority)) return; \
        va_list ap;                                                         \
        va_start(ap, format);                                               \
        std::string text = FormatWideUtf8(format, ap);                      \
        va_end(ap);                                                         \
        Write(m_category, priority, text);                                  \
    }

// The type of the format picks the overload, so a level has the same name for both kinds of text.
QZ_LOG_NARROW(debug, log4cpp::Priority::DEBUG)
QZ_LOG_NARROW(info, log4cpp::Priority::INFO)
QZ_LOG_NARROW(notice, log4cpp::Priority::NOTICE)
QZ_LOG_NARROW(error, log4cpp::Priority::ERROR)
QZ_LOG_WIDE(debug, log4cpp::Priority::DEBUG)
QZ_LOG_WIDE(info, log4cpp::Priority::INFO)
QZ_LOG_WIDE(notice, log4cpp::Priority::NOTICE)
QZ_LOG_WIDE(error, log4cpp::Priority::ERROR)

void CAppLog::trace(const char*, ...) {}
// Both forms of trace discard the line, but the caller still evaluates the arguments.
void CAppLog::trace(const char16_t*, ...) {}
