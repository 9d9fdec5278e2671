/*
 * Takes velmora links from shared memory to the window action they name. The watch thread polls
 * its reader, drops texts without the "QZ:" mark and hands the rest on through a callback.
 * OpenFromUrlProtocol then parses the link and calls the matching IUrlTargets method, after
 * turning account and group names into ids. The polling loop and its controls share a stop flag, a
 * mutex and a condition variable, so a stop request also cuts a wait short.
 */
#include "UrlProtocol.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QString>

#include "qzbase/AppLog.h"
#include "qzbase/QZSystem.h"
#include "qzbase/ShareMemName.h"
#include "qzbase/AppLog.h"
#include "qzbase/QZText.h"
#include "talkhub/TalkhubModule.h"
#include "talkhub/ModuleWindow.h"
#include "talkhub/ImSession.h"

namespace talkhub {

namespace {

const std::u16string kScheme = u"velmora://";

std::string UpperUtf8(const std::u16string& s) {
    return QString::fromStdU16String(s).toUpper().toUtf8().toStdString();
}

}  // namespace

bool IsWebAddress(const std::u16string& address) {
    const QString a = QString::fromStdU16String(address).trimmed().toLower();
    return a.startsWith(QLatin1String("http://")) || a.startsWith(QLatin1String("https://"));
}

tagUrlAction ParseUrlProtocol(const std::u16string& text) {
    tagUrlAction a;
    // This test is case-sensitive and comes before the scheme check, so such a text needs no
    // velmora prefix. Only the kind is set; nothing else of the text is kept.
    const size_t sso = text.find(u"SSOTOKEN");
    if (sso != std::u16string::npos && sso > 0) {
        a.kind = tagUrlAction::SSO;
        return a;
    }
    // Lowering the whole link once lets the scheme, the markers and the kind be compared directly.
    // All offsets below refer to this lowered copy.
    const std::u16string t = QString::fromStdU16String(text).toLower().toStdU16String();
    if (t.size() <= kScheme.size() || t.compare(0, kScheme.size(), kScheme) != 0) return a;
    const size_t u = t.find(u"?u=", kScheme.size());
    if (u == std::u16string::npos) return a;
    const size_t tt = t.find(u"&t=", u + 3);
    if (tt == std::u16string::npos || tt + 3 >= t.size()) return a;
    // The kind ends one character before "?u=" (normally "/").
    if (u < kScheme.size() + 1) return a;
    const std::u16string kind = t.substr(kScheme.size(), u - 1 - kScheme.size());
    const std::u16string target = t.substr(u + 3, tt - u - 3);
    a.action = t.back();
    // A character outside '0' to '3' becomes 0, which the final check turns into NONE.
    if (a.action < u'0' || a.action > u'3') a.action = 0;
    if (kind == u"im") {
        a.kind = tagUrlAction::IM;
        a.target = UpperUtf8(target);
    } else if (kind == u"group") {
        a.kind = tagUrlAction::GROUP;
        a.target = UpperUtf8(target);
    } else if (kind == u"tempgroup") {
        a.kind = tagUrlAction::TEMPGROUP;
        size_t from = 0;
        // Empty pieces are skipped: "a;;b" gives "A" and "B". After the last piece, from is one
        // past the size, which ends the loop.
        while (from <= target.size()) {
            size_t semi = target.find(u';', from);
            if (semi == std::u16string::npos) semi = target.size();
            if (semi > from) a.accounts.push_back(UpperUtf8(target.substr(from, semi - from)));
            from = semi + 1;
        }
    }
    // Returning a fresh value drops a half-filled kind or target, so callers need to look at the
    // kind only.
    if (a.kind == tagUrlAction::NONE || !a.action) return {};
    return a;
}

void OpenFromUrlProtocol(const std::u16string& text, IUrlTargets& targets) {
    const tagUrlAction a = ParseUrlProtocol(text);
    switch (a.kind) {
    case tagUrlAction::SSO:
        targets.ShowHostWindow();
        return;
    case tagUrlAction::IM: {
        const uint32_t id = targets.UserIdByAccount(a.target);
        if (!id) return;
        // Actions 0 and 2 do nothing when the link names the signed-in user; 1 and 3 still work.
        // The messages that carry a type use 3 with a user id here and 1 with a group id below.
        const bool own = id == targets.MyUserId();
        if (a.action == u'0' && !own) targets.WindowMessage(WM_IM_OPEN_USER, id, 0);
        else if (a.action == u'1') targets.WindowMessage(WM_IM_MOBILEMSG, 3, id);
        else if (a.action == u'2' && !own) targets.WindowMessage(1953, 3, id);
        else if (a.action == u'3') targets.WindowMessage(WM_IM_MEMBERINFO, id, 0);
        return;
    }
    case tagUrlAction::GROUP: {
        const uint32_t id = targets.GroupIdByName(a.target);
        if (!id) return;
        if (a.action == u'0') targets.WindowMessage(WM_IM_OPEN_GROUP, id, 0);
        else if (a.action == u'1') targets.WindowMessage(WM_IM_MOBILEMSG, 1, id);
        else if (a.action == u'2') targets.WindowMessage(1953, 1, id);
        return;
    }
    case tagUrlAction::TEMPGROUP: {
        std::vector<tagUserInfo> users;
        for (const std::string& account : a.accounts) {
            tagUserInfo user = targets.UserByAccount(account);
            // Unknown accounts are left out, so the list can be shorter than the link's, or even
            // empty.
            if (user.userid) users.push_back(std::move(user));
        }
        if (a.action == u'0' || a.action == u'2') targets.OpenTempGroup(users);
        else if (a.action == u'1') targets.OpenSmsForUsers(users);
        return;
    }
    case tagUrlAction::NONE: return;
    }
}

bool ReadOwnShareMem(const std::u16string& name, std::u16string& text) {
    text.clear();
    const std::string object = QZ_Base::ShareMemObjectName(QZ_Base::UnicodeToUtf8(name));
    if (object.empty()) return false;
    // Without O_CREAT a missing area is simply a failure and is not created by looking for it.
    // This descriptor serves the ownership check only.
    const int fd = ::shm_open(object.c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0) return false;
    struct stat st {};
    // The object must be a regular file of the effective user without group or other write
    // permission: mode 0644 passes, 0660 does not.
    const bool own = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
                     (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
    ::close(fd);
    if (!own) {
        TalkhubLog().error("shared memory %s: not the user's own, ignored", object.c_str());
        return false;
    }
    return QZ_Base::ReadDataFromShareMem(name, true, text);
}

UrlProtocolWatch::UrlProtocolWatch(Reader reader, std::function<bool()> signedIn,
                                   std::function<void(std::u16string)> post)
    : m_reader(std::move(reader)), m_signedIn(std::move(signedIn)), m_post(std::move(post)) {}

UrlProtocolWatch::~UrlProtocolWatch() { Join(); }

void UrlProtocolWatch::Start(int firstDelayMs, int periodMs) {
    // A thread that was stopped but not joined is still joinable, so Start does nothing until Join
    // has run. Assigning over a joinable std::thread would end the process.
    if (m_thread.joinable()) return;
    m_stop = false;
    TalkhubLog().info("CYXMeetingDlg::StartWatchVelmoraProtocol");
    m_thread = std::thread([this, firstDelayMs, periodMs] { Run(firstDelayMs, periodMs); });
}

void UrlProtocolWatch::Stop() {
    {
        // Setting the flag under the lock keeps the notification from falling between a waiter's
        // test of the flag and its sleep.
        std::lock_guard<std::mutex> g(m_waitLock);
        m_stop = true;
    }
    m_wake.notify_all();
}

void UrlProtocolWatch::Join() {
    Stop();
    // A thread cannot join itself, so a call from the watch thread only sets the stop flag.
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) m_thread.join();
}

bool UrlProtocolWatch::Wait(int ms) {
    std::unique_lock<std::mutex> g(m_waitLock);
    // The predicate covers spurious wake-ups and a stop requested before the wait began.
    m_wake.wait_for(g, std::chrono::milliseconds(ms), [this] { return m_stop.load(); });
    return !m_stop;
}

void UrlProtocolWatch::Run(int firstDelayMs, int periodMs) {
    TalkhubLog().info("CYXMeetingDlg::StartWatchVelmoraProtocolBody");
    if (!Wait(firstDelayMs)) return;
    while (!m_stop) {
        std::u16string text;
        // Consumed even when it is dropped.
        m_reader(text);
        // The size test drops a bare "QZ:". The signed-in callback runs on this thread, and m_stop
        // is tested last so that a stop arriving during the read or that callback holds the link
        // back.
        if (text.size() > 3 && (!m_signedIn || m_signedIn()) && text.compare(0, 3, u"QZ:") == 0 && !m_stop)
            m_post(text.substr(3));
        if (!Wait(periodMs)) return;
    }
}

}  // namespace talkhub
