/*
 * Turns the text of a link or capture command into one action on qz: activating it, starting it,
 * signing it on, or writing shared areas for it to read. CommandText builds the text, Decide picks
 * the action without side effects, and Run carries it out through the pieces in Env, calling
 * Decide a second time once the person has answered. The sign-on payload goes to qz over the
 * socket and not as a start argument. Offsets in ParseSignOn and Run count on the double quotes
 * CommandText puts round a link, so these must change together.
 */
#include "capturedoc/CaptureDoc.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "qzbase/IniFile.h"
#include "qzbase/QZPath.h"
#include "qzbase/QZSystem.h"
#include "qzbase/QZText.h"
#include "shellmenu/Text.h"
#include "shellmenu/WebMenuExt.h"

extern char** environ;

namespace capturedoc {

namespace {

// Has no colon, unlike the "SSOTOKEN:" that IsHostPayload looks for: "user:bob SSOTOKEN=abc"
// therefore counts as a sign-on text, but is then refused as malformed instead of being treated as
// a chat link.
constexpr std::u16string_view kToken = u"SSOTOKEN";

// Changes only A to Z, one unit for one, so the result has the same length and positions as the
// input.
std::u16string Lower(std::u16string s) {
    for (auto& c : s)
        if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
    return s;
}

std::u16string Trim(const std::u16string& s) {
    const std::u16string_view blanks = u" \t\r\n\v\f";
    size_t b = s.find_first_not_of(blanks.data(), 0, blanks.size());
    if (b == std::u16string::npos) return {};
    size_t e = s.find_last_not_of(blanks.data(), std::u16string::npos, blanks.size());
    return s.substr(b, e - b + 1);
}

// The fill comes before clear(), which by itself only sets the length to zero and leaves the old
// characters in the buffer.
void Wipe(std::u16string& s) {
    std::fill(s.begin(), s.end(), u'\0');
    s.clear();
}
void Wipe(std::string& s) {
    std::fill(s.begin(), s.end(), '\0');
    s.clear();
}

// A token at 0 does not make a sign-on text; Decide still keeps such a text from being taken as a
// chat link.
bool HasToken(const std::u16string& text) {
    size_t at = text.find(kToken);
    return at != std::u16string::npos && at >= 1;
}

// The search resumes after the inserted text, so a replacement is not scanned again.
void ReplaceAll(std::u16string& s, std::u16string_view from, std::u16string_view to) {
    for (size_t at = 0; (at = s.find(from, at)) != std::u16string::npos; at += to.size())
        s.replace(at, from.size(), to);
}

}  // namespace

std::u16string CommandText(const std::vector<std::string>& args) {
    std::u16string text;
    for (size_t i = 0; i < args.size(); ++i) {
        std::u16string arg;
        if (!shellmenu::Utf8ToUtf16(args[i], arg)) arg.clear();
        if (Lower(arg.substr(0, 10)) == kLinkScheme) arg = u"\"" + arg + u"\"";
        if (i) text += u' ';
        text += arg;
        Wipe(arg);
    }
    std::u16string trimmed = Trim(text);
    Wipe(text);
    return trimmed;
}

SignOn ParseSignOn(const std::u16string& text) {
    SignOn s;
    if (!HasToken(text)) return s;
    // This search is case-sensitive. A token text whose scheme is in another case gets an empty
    // payload, which Decide refuses.
    const size_t d = text.find(kLinkScheme);
    if (d == std::u16string::npos) return s;
    s.ask = d + 10 < text.size() && text[d + 10] == u'1';
    // Without the closing quote and the character before it.
    if (text.size() > d + 13) s.payload = text.substr(d + 11, text.size() - d - 13);
    return s;
}

bool IsHostPayload(std::u16string_view payload) {
    if (payload.size() > kMaxPayload || payload.substr(0, 5) != u"user:") return false;
    size_t token = payload.find(u"SSOTOKEN:");
    if (token == std::u16string_view::npos || token < 5) return false;
    // A line break must not pass: CSocketHandOver::SignOn sends the payload as one line ended by a
    // newline, so a break inside it would start a second message.
    for (char16_t c : payload)
        if (c < 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0) || c == 0x2028 || c == 0x2029) return false;
    return true;
}

// The answer matters only when qz is not running and "Setup" is set. The asked flag does not
// depend on it, so a caller may pass No first to learn whether to ask.
Decision Decide(const std::u16string& text, bool running, bool setupSet, Answer answer) {
    Decision d;
    const bool signOn = HasToken(text);
    // For a chat link or capture command this holds the defaults, ask true and no payload, so
    // starting qz for one of those is asked about as well.
    const SignOn s = ParseSignOn(text);
    // A sign-on link whose payload is not of the host's form starts and sends nothing.
    if (signOn && !IsHostPayload(s.payload)) return d;
    // Set once qz is activated or started, which ends the run's work. After the notice or a No it
    // stays false, so a chat link or capture is still written to its area.
    bool handedOn = false;
    if (running) {
        if (signOn) d.activate = handedOn = true;
    } else if (!setupSet) {
        d.notice = true;
    } else {
        // A sign-on that a link starts is always put to the person first, whatever the link
        // says about asking.
        d.asked = signOn || s.ask;
        if (!d.asked || answer == Answer::Yes) {
            d.start = handedOn = true;
            d.handOver = signOn;
        }
    }
    // The bare token search also catches a sign-on the person declined and a token at 0; neither
    // may fall through to the chat form.
    if (handedOn || text.find(kToken) != std::u16string::npos || text.empty()) return d;
    const std::u16string lower = Lower(text);
    if (lower.rfind(kCaptureMarker, 0) == 0)
        d.form = Form::Capture;
    else if (lower.find(kLinkScheme) != std::u16string::npos)
        d.form = Form::Chat;
    return d;
}

std::u16string SignOnAccount(std::u16string_view payload) {
    const size_t token = payload.find(u"SSOTOKEN:");
    if (payload.substr(0, 5) != u"user:" || token == std::u16string_view::npos || token < 5) return {};
    // For "user:bob SSOTOKEN:T" the token is at 9, so four characters from 5 give "bob " and the
    // loop below drops the blank.
    std::u16string account(payload.substr(5, token - 5));
    while (!account.empty() && (account.back() == u' ' || account.back() == u'\t')) account.pop_back();
    return account;
}

std::u16string SignOnQuestion(const std::u16string& account) {
    // The account can be empty for an accepted payload such as "user:SSOTOKEN:abc"; the question
    // then shows a placeholder in its place.
    std::u16string shown = account.empty() ? std::u16string(u"（未指明）") : account;
    if (shown.size() > kShownAccount) shown = shown.substr(0, kShownAccount) + u"…";
    return u"一个链接要求启动QZ，并以帐号“" + shown + u"”登录。\n\n只有这是您自己打开的链接，并且这是您的帐号时，才选择“是”。\n是否启动QZ并登录？";
}

// The order counts: entities are decoded first, so "a&lt;b&gt;c" becomes "a<b>c" and loses its
// tag, and script blocks go before the tag pass, which would remove only their tags and keep the
// code between them.
std::u16string StripText(std::u16string text) {
    ReplaceAll(text, u"&lt;", u"<");
    ReplaceAll(text, u"&gt;", u">");
    for (int i = 0; i < 15; ++i) {
        const size_t open = text.find(u"<script");
        if (open == std::u16string::npos || open == 0) break;
        const size_t close = text.find(u"</script>");
        // The 9 is the length of the closing tag. In "x<script>evil()</script>y", open is 1 and
        // close is 15, so 23 characters go. A closing tag ahead of the opening one gives n below 1
        // and nothing is erased.
        const long long n = (close == std::u16string::npos ? -1LL : (long long)close) - (long long)open + 9;
        if (n >= 1) text.erase(open, size_t(n));
    }
    std::u16string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        if (text[i] == u'<') {
            size_t close = text.find(u'>', i);
            // A "<" that is never closed drops the rest of the text.
            if (close == std::u16string::npos) break;
            i = close + 1;
        } else {
            out.push_back(text[i++]);
        }
    }
    return out;
}

namespace {

std::string RealPath(const std::string& path) {
    char buf[PATH_MAX];
    if (path.empty() || !::realpath(path.c_str(), buf)) return {};
    return buf;
}

// The bytes of a regular file of the user inside `folder` (a resolved path), bounded.
bool ReadBounded(const std::string& path, const std::string& folder, std::string& real, std::string& bytes) {
    real = RealPath(path);
    // The added slash makes this a whole-folder match: with the folder "/a/capture", a file under
    // "/a/capture2" does not pass.
    if (real.empty() || folder.empty() || real.rfind(folder + "/", 0) != 0) return false;
    // O_NONBLOCK keeps the open from hanging on a FIFO, whose type is only checked afterwards.
    // O_NOFOLLOW refuses a last component that became a link after the path was resolved.
    const int fd = ::open(real.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    // Checked on the open descriptor, so the answers are about the very file that is read below,
    // even if the path is replaced meanwhile.
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid() &&
              st.st_size <= kMaxCaptureFile;
    bytes.clear();
    if (ok) {
        char buf[65536];
        for (;;) {
            ssize_t n = ::read(fd, buf, sizeof buf);
            if (n < 0) { ok = false; break; }
            if (n == 0) break;
            bytes.append(buf, size_t(n));
            // Counted again while reading, because the file can grow after its size was taken.
            if (int64_t(bytes.size()) > kMaxCaptureFile) { ok = false; break; }
        }
    }
    ::close(fd);
    return ok;
}

// Also hands back the resolved path, which ReadCapture needs to place tmp.ini. A leading byte
// order mark is dropped, and a file that is not UTF-8 is refused.
bool ReadStripped(const std::string& path, const std::string& folder, std::string& real, std::u16string& out) {
    std::string bytes;
    if (!ReadBounded(path, folder, real, bytes)) return false;
    if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) bytes.erase(0, 3);
    std::u16string text;
    if (!shellmenu::Utf8ToUtf16(bytes, text)) return false;
    out = StripText(std::move(text));
    return true;
}

}  // namespace

bool ReadCapture(const std::string& path, const std::string& folder, Capture& out) {
    const std::string root = RealPath(folder);
    if (root.empty()) return false;
    std::string real;
    std::u16string text;
    if (!ReadStripped(path, root, real, text)) return false;
    std::string utf8;
    if (!shellmenu::Utf16ToUtf8(text, utf8)) return false;
    // CIniFile is given a path, so the stripped text has to be on disk before the keys can be
    // read; the file is fully written and closed first.
    const std::string ini = real.substr(0, real.rfind('/')) + "/tmp.ini";
    const int fd = ::open(ini.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok = true;
    for (size_t at = 0; ok && at < utf8.size();) {
        ssize_t n = ::write(fd, utf8.data() + at, utf8.size() - at);
        if (n <= 0) ok = false; else at += size_t(n);
    }
    ::close(fd);
    if (!ok) return false;
    CIniFile file(QZ_Base::Utf8ToUnicode(ini));
    Capture c;
    c.title = file.GetWholeStringKeyValue(u"Title", u"Common");
    c.url = file.GetWholeStringKeyValue(u"URL", u"Common");
    const std::u16string contentPath = file.GetWholeStringKeyValue(u"FileNameAll", u"Common");
    // Without a FileNameAll value the capture still succeeds with empty content. A named content
    // file that is refused or unreadable fails the whole capture.
    if (!contentPath.empty()) {
        std::string p, contentReal;
        std::u16string content;
        if (!shellmenu::Utf16ToUtf8(contentPath, p) || !ReadStripped(p, root, contentReal, content)) return false;
        c.content = Trim(content);
    }
    // Assigned only at the end, so a false return leaves the caller's object as it was.
    out = std::move(c);
    return true;
}

RunResult Run(std::u16string& text, Env& env) {
    RunResult r;
    // Looked up once, so both calls of Decide work from the same state however long the question
    // stays open.
    const bool running = env.processes.IsQzRunning();
    const bool setupSet = !env.setup.empty();
    // This pass with No only finds out whether a question is due; after an answer its result is
    // replaced.
    Decision d = Decide(text, running, setupSet, Answer::No);
    if (d.asked) {
        // A sign-on names the account it would sign in as.
        std::u16string question = shellmenu::kAskStartText;
        if (HasToken(text)) {
            SignOn s = ParseSignOn(text);
            question = SignOnQuestion(SignOnAccount(s.payload));
            Wipe(s.payload);
        }
        const bool yes = env.prompter.AskYesNo(question, shellmenu::kCaption, true);
        d = Decide(text, running, setupSet, yes ? Answer::Yes : Answer::No);
    }
    if (d.notice) env.prompter.Notice(shellmenu::kNotRunningText, shellmenu::kCaption, false);
    r.decision = d;
    if (d.activate) {
        env.handOver.Activate();
    } else if (d.start) {
        std::vector<std::string> args;
        // Only the flag goes on the command line, where other processes could read a payload. The
        // payload follows over the socket, and only if the start succeeded.
        if (d.handOver) args.push_back(kHandOverFlag);
        if (env.starter.Start(env.setup, args) && d.handOver) {
            SignOn s = ParseSignOn(text);
            env.handOver.SignOn(s.payload);
            Wipe(s.payload);
        }
    } else if (d.form != Form::None) {
        std::vector<std::pair<std::string, std::u16string>> written;
        if (d.form == Form::Chat) {
            std::u16string lower = Lower(text);
            std::u16string cmd = u"QZ:" + (lower.size() >= 2 ? lower.substr(1, lower.size() - 2) : std::u16string());
            if (env.channel.WriteArea(kProtocolArea, cmd)) written.emplace_back(kProtocolArea, cmd);
        } else {
            // The encoded part as received: Base64 is case-sensitive.
            std::string encoded;
            const std::u16string part = text.substr(std::u16string_view(kCaptureMarker).size());
            // The decoded path keeps to the buffer with its NUL.
            if (part.size() <= (kDecodeBuffer - 1) / 3 * 4 + 4 && shellmenu::Utf16ToUtf8(part, encoded) &&
                (encoded.size() + 3) / 4 * 3 <= kDecodeBuffer - 1) {
                // At most 13652 encoded bytes get here: (13652 + 3) / 4 * 3 = 10239, which leaves
                // one place for the NUL. One byte more gives 10242 and is refused.
                const std::string path = env.decoder.Decode(encoded);
                Capture c;
                if (!path.empty() && ReadCapture(path, env.captureFolder, c)) {
                    const std::u16string cmd = shellmenu::CWebMenuExt::Compose(c.title, c.url, &c.content);
                    if (!cmd.empty() && env.channel.WriteCommand(kAddSiteArea, cmd)) {
                        // Both areas are noted with the same text, so the pass after the wait
                        // checks each of them.
                        written.emplace_back(kAddSiteArea, cmd);
                        written.emplace_back(std::string(shellmenu::kTriggerArea), cmd);
                    }
                }
            }
        }
        for (auto& w : written) r.written.push_back(w.first);
        // Runs for each chat or capture form, even when nothing was written.
        env.clock.Wait(kReaderWait);
        r.waited = true;
        // A reader that came takes the text; what is left would act at qz's next start.
        for (auto& w : written) {
            // The comparison keeps a text that something else has put there since; only this run's
            // own leftover is emptied.
            if (env.areas.Read(w.first) == w.second && env.channel.WriteArea(w.first, u""))
                r.emptied.push_back(w.first);
        }
    }
    // No branch above returns early, so each path gets here; a new early return would leave the
    // token in the caller's string.
    Wipe(text);
    return r;
}

// --- The real pieces ---------------------------------------------------------------------

CSocketHandOver::CSocketHandOver(std::string socketPath, int attempts, std::chrono::milliseconds interval)
    : m_path(std::move(socketPath)), m_attempts(attempts), m_interval(interval) {}

// Returns a descriptor the caller must close, or -1. Only a failed connect is retried; a peer of
// another user ends the attempts at once. The pause comes between tries, so 200 tries at 100 ms
// sleep for about 19.9 seconds.
int CSocketHandOver::Connect(int attempts) {
    sockaddr_un addr {};
    // A path exactly as long as sun_path is refused too, which keeps a zero byte after it in the
    // zeroed address.
    if (m_path.empty() || m_path.size() >= sizeof addr.sun_path) return -1;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, m_path.data(), m_path.size());
    for (int i = 0; i < attempts; ++i) {
        if (i) std::this_thread::sleep_for(m_interval);
        // Each try gets a new socket, since the state of one whose connect failed is not
        // dependable.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return -1;
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
            struct ucred cred {};
            socklen_t len = sizeof cred;
            // Only a peer of our own uid hears anything.
            if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::getuid()) return fd;
            ::close(fd);
            return -1;
        }
        ::close(fd);
    }
    return -1;
}

namespace {
// Goes on after a partial send. MSG_NOSIGNAL turns a closed peer into an error return instead of a
// SIGPIPE that would end the process.
bool SendAll(int fd, const std::string& s) {
    for (size_t at = 0; at < s.size();) {
        ssize_t n = ::send(fd, s.data() + at, s.size() - at, MSG_NOSIGNAL);
        if (n <= 0) return false;
        at += size_t(n);
    }
    return true;
}
}  // namespace

bool CSocketHandOver::Activate() {
    // One try is enough, because Decide asks for activation only when qz is already running.
    const int fd = Connect(1);
    if (fd < 0) return false;
    const bool ok = SendAll(fd, "activate\n");
    ::close(fd);
    return ok;
}

bool CSocketHandOver::SignOn(const std::u16string& payload) {
    std::string line;
    if (!IsHostPayload(payload) || !shellmenu::Utf16ToUtf8(payload, line)) return false;
    line = "sso " + line + "\n";
    // Uses the full number of tries, as qz has only just been started and may not be listening
    // yet.
    const int fd = Connect(m_attempts);
    bool ok = fd >= 0 && SendAll(fd, line);
    Wipe(line);
    if (ok) {
        // Reads byte by byte up to a newline, at most 8 characters, waiting up to 15 seconds for
        // each. A timeout, an error or a closed connection ends the loop, and anything but exactly
        // "ok" counts as failure.
        std::string answer;
        char c;
        pollfd p {fd, POLLIN, 0};
        while (answer.size() < 8 && ::poll(&p, 1, 15000) == 1 && ::read(fd, &c, 1) == 1 && c != '\n') answer += c;
        ok = answer == "ok";
    }
    if (fd >= 0) ::close(fd);
    return ok;
}

// True means the program was spawned, not that it is ready; nothing here waits for it.
bool CSpawnStarter::Start(const std::string& path, const std::vector<std::string>& args) {
    if (path.empty()) return false;
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_init(&attr);
    // A session of its own detaches qz from the handler's terminal and process group, so it can
    // outlive the handler.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, path.c_str(), &fa, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&fa);
    return rc == 0;
}

void CSleepClock::Wait(std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); }

std::string CBaseCvtDecoder::Decode(const std::string& encoded) {
    void* lib = ::dlopen(m_path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) return {};
    using Fn = int (*)(const char*, char*, int);
    auto fn = reinterpret_cast<Fn>(::dlsym(lib, "DecodeBase64"));
    std::string out;
    if (fn) {
        std::vector<char> buf(kDecodeBuffer, '\0');
        // The function is told the input length but not the size of the buffer, so callers must
        // bound the input beforehand, as Run does.
        const int n = fn(encoded.c_str(), buf.data(), int(encoded.size()));
        // A NUL inside the decoded bytes would make another path.
        if (n > 0 && size_t(n) < kDecodeBuffer && std::strlen(buf.data()) == size_t(n)) out.assign(buf.data(), size_t(n));
    }
    ::dlclose(lib);
    return out;
}

// Widens the name byte by byte, which is right only for ASCII names such as the area constants.
std::u16string CShmAreaReader::Read(const std::string& name) {
    std::u16string text;
    QZ_Base::ReadDataFromShareMem(std::u16string(name.begin(), name.end()), false, text);
    return text;
}

std::string HostSocketPath() {
    const std::u16string dir = QZ_Base::GetRuntimeDir();
    // An empty path makes Connect fail at once, so without a runtime folder nothing is sent.
    if (dir.empty()) return {};
    return QZ_Base::UnicodeToUtf8(dir) + "/qz-" + std::to_string(::getuid());
}

}  // namespace capturedoc
