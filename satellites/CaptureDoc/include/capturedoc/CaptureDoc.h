#pragma once
// The velmora link handler: sign-on links, chat links and page captures handed to qz.
// Everything but the program's own start-up lives here, behind small interfaces, so that
// a run can be driven in-process.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "shellmenu/CommandChannel.h"
#include "shellmenu/StartCheck.h"

namespace capturedoc {

inline constexpr char16_t kCaptureMarker[] = u"qzfileurl:=";
inline constexpr char16_t kLinkScheme[] = u"velmora://";
inline constexpr char kProtocolArea[] = "VELMORAPROTOCOL";
inline constexpr char kAddSiteArea[] = "WEBMENUTOOLBARADDSITE";
inline constexpr char kHandOverFlag[] = "--sso-handover";
// The longest sign-on payload qz takes.
constexpr size_t kMaxPayload = 4096;
// The decoder's output buffer; the decoded path keeps to it with its NUL.
constexpr size_t kDecodeBuffer = 10240;
// The longest capture file or content file read.
constexpr int64_t kMaxCaptureFile = 4 * 1024 * 1024;
constexpr std::chrono::milliseconds kReaderWait{1200};

// The command text of the arguments (the program name not among them): joined by one
// blank; a bare velmora link is put in double quotes, as the registered command line
// carried it.
std::u16string CommandText(const std::vector<std::string>& args);

struct SignOn {
    bool ask = true;
    std::u16string payload;
};
// The ask digit and the payload of a text that holds "SSOTOKEN" at 1 or later; the ask
// flag true and an empty payload for any other text.
SignOn ParseSignOn(const std::u16string& text);
// The host's sign-on form: "user:" at 0, "SSOTOKEN:" after it, at most kMaxPayload
// characters, no control characters.
bool IsHostPayload(std::u16string_view payload);

// The account a host payload names (between "user:" and "SSOTOKEN:", without the blanks
// before the token); empty for any other text.
std::u16string SignOnAccount(std::u16string_view payload);
// The question put before a link starts qz and signs it on: it names the account, cut to
// kShownAccount characters.
constexpr size_t kShownAccount = 64;
std::u16string SignOnQuestion(const std::u16string& account);

enum class Form { None, Chat, Capture };
enum class Answer { Yes, No };

struct Decision {
    bool notice = false;     // the "not running" box is shown
    bool asked = false;      // the Yes/No box is shown
    bool activate = false;   // the running qz is told to come forward
    bool start = false;      // "Setup" is started
    bool handOver = false;   // ... with the flag, and gets the payload over the socket
    Form form = Form::None;  // the other form processed afterwards
};

// Pure: what a run does with the command text, given whether qz runs, whether "Setup" is
// set and what the user answers when asked. A sign-on link that would start qz is always
// asked about, whatever its digit says.
Decision Decide(const std::u16string& text, bool running, bool setupSet, Answer answer);

// Strips a page text: entities "&lt;" and "&gt;", up to 15 script blocks not at 0, tags.
std::u16string StripText(std::u16string text);

// Talks to qz's single-instance socket.
class IHandOver {
public:
    virtual ~IHandOver() = default;
    // Sends "activate"; false when nobody listened.
    virtual bool Activate() = 0;
    // Connects (retrying), sends "sso " + payload and waits for "ok".
    virtual bool SignOn(const std::u16string& payload) = 0;
};

class IStarter {
public:
    virtual ~IStarter() = default;
    virtual bool Start(const std::string& path, const std::vector<std::string>& args) = 0;
};

class IClock {
public:
    virtual ~IClock() = default;
    virtual void Wait(std::chrono::milliseconds ms) = 0;
};

// Turns the encoded part of a capture command into a path ("" when it cannot).
class IDecoder {
public:
    virtual ~IDecoder() = default;
    virtual std::string Decode(const std::string& encoded) = 0;
};

// Reads an area's text ("" when missing), to see whether its reader took it.
class IAreaReader {
public:
    virtual ~IAreaReader() = default;
    virtual std::u16string Read(const std::string& name) = 0;
};

struct Capture {
    std::u16string title, url, content;
};
// Reads a capture file: both it and its content file must be regular files of the user,
// at most kMaxCaptureFile bytes, inside `folder` once links are resolved. tmp.ini is
// written beside the capture file. False when anything is refused or unreadable.
bool ReadCapture(const std::string& path, const std::string& folder, Capture& out);

struct Env {
    shellmenu::IProcessTable& processes;
    shellmenu::IPrompter& prompter;
    IStarter& starter;
    IHandOver& handOver;
    shellmenu::CCommandChannel& channel;
    IAreaReader& areas;
    IClock& clock;
    IDecoder& decoder;
    std::string setup;          // "Setup" ("" when missing)
    std::string captureFolder;  // <user-data folder>/capture
};

struct RunResult {
    Decision decision;
    std::vector<std::string> written;  // areas written
    std::vector<std::string> emptied;  // areas emptied after the wait
    bool waited = false;
};

// One run over the command text. The text is wiped before it returns.
RunResult Run(std::u16string& text, Env& env);

// The real pieces.
class CSocketHandOver : public IHandOver {
public:
    // `socketPath`: the host's single-instance socket; the retry clock is injectable
    // through `attempts` (tries, each `interval` apart).
    explicit CSocketHandOver(std::string socketPath, int attempts = 200,
                             std::chrono::milliseconds interval = std::chrono::milliseconds(100));
    bool Activate() override;
    bool SignOn(const std::u16string& payload) override;

private:
    int Connect(int attempts);
    std::string m_path;
    int m_attempts;
    std::chrono::milliseconds m_interval;
};

class CSpawnStarter : public IStarter {
public:
    bool Start(const std::string& path, const std::vector<std::string>& args) override;
};

class CSleepClock : public IClock {
public:
    void Wait(std::chrono::milliseconds ms) override;
};

// basecvt's "DecodeBase64", loaded by full path for each call and freed after it.
class CBaseCvtDecoder : public IDecoder {
public:
    explicit CBaseCvtDecoder(std::string libraryPath) : m_path(std::move(libraryPath)) {}
    std::string Decode(const std::string& encoded) override;

private:
    std::string m_path;
};

class CShmAreaReader : public IAreaReader {
public:
    std::u16string Read(const std::string& name) override;
};

// The host's socket: <runtime folder>/qz-<uid> ("" without a private runtime folder).
std::string HostSocketPath();

}  // namespace capturedoc
