#pragma once
// The fixture of the notes tests: a host that answers from its table (account folder in a
// temporary directory, signed in), a manual clock in a chosen time zone, a recording
// prompter and a module with its panel.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include <QTemporaryDir>

#include "ImKit.h"
#include "note/NoteDB.h"
#include "note/NoteList.h"
#include "note/NoteSet.h"
#include "note/NoteModule.h"
#include "note/NoteRemind.h"
#include "note/NoteWnd.h"

class ManualClock : public note::IClock {
public:
    int64_t NowMs() override { return now; }
    int64_t now = 0;
};

class RecordingPrompter : public note::IPrompter {
public:
    void Show(QWidget*, const char* key) override { keys.push_back(key); }
    std::vector<std::string> keys;
};

// Sets TZ for the test's life.
class ZoneScope {
public:
    explicit ZoneScope(const char* zone) {
        const char* old = std::getenv("TZ");
        m_had = old != nullptr;
        // Copied because setenv may invalidate the pointer from getenv. m_had tells an unset TZ
        // from an empty one.
        if (old) m_old = old;
        Set(zone);
    }
    ~ZoneScope() {
        if (m_had) Set(m_old.c_str());
        else {
            unsetenv("TZ");
            tzset();
        }
    }
    static void Set(const char* zone) {
        setenv("TZ", zone, 1);
        // Makes the C library read TZ again, so that mktime follows the new zone.
        tzset();
    }

private:
    bool m_had = false;
    std::string m_old;
};

// Epoch seconds of a local wall-clock time.
inline int64_t LocalEpoch(int year, int month, int day, int hour, int minute, int second) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // A negative value lets mktime work out whether daylight saving applies.
    tm.tm_isdst = -1;
    return static_cast<int64_t>(mktime(&tm));
}

class NoteTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        host.SetText(1033, (dir.path() + "/").toStdU16String());
        host.SetInt(1042, 1);
        tagUserInfo user;
        user.userid = 77;
        user.account = "me";
        user.realname = "Me";
        host.SetUser(user);
        note::SetPrompter(&prompter);
        note::SetClock(&clock);
        clock.now = LocalEpoch(2026, 12, 14, 8, 0, 0) * 1000;  // a Monday
        module = std::make_unique<CNoteModule>(&host);
    }
    // The module goes first, since its panel still uses the database while closing.
    void TearDown() override {
        module.reset();
        note::SetPrompter(nullptr);
        note::SetClock(nullptr);
        CNoteDBManager::ReleaseInstance();
    }
    CNoteWnd* Show() {
        module->ShowWnd(nullptr);
        return module->Panel();
    }
    std::string DbPath() const { return (dir.path() + "/noteinfo.db").toStdString(); }
    std::vector<CCmdPacket> Packets() const {
        std::vector<CCmdPacket> out;
        for (const auto& s : host.Sent())
            if (s.msg.msgId == 3028 && s.hasPacket) out.push_back(s.packet);
        return out;
    }
    int Count(int msgId) const {
        int n = 0;
        for (const auto& s : host.Sent())
            if (s.msg.msgId == msgId) ++n;
        return n;
    }
    // The message carries just the address of packet, which therefore has to stay alive while it
    // is handled.
    int Deliver(const CCmdPacket& packet) {
        tagModuleMsg m{};
        m.msgId = 3029;
        m.sync = 1;
        m.param2 = reinterpret_cast<intptr_t>(&packet);
        return module->DealModuleMsg(&m);
    }
    static stNoteInfo Note(const std::u16string& guid, int state = 1, const std::u16string& title = u"t") {
        stNoteInfo n;
        n.strGUID = guid;
        n.state = state;
        n.theme = title;
        n.content = u"c";
        return n;
    }
    static CCmdPacket NotePacket(const char* cmd, const stNoteInfo& n) {
        CCmdPacket p("XNS_NOTE", cmd, 77, 77);
        CNoteModule::NoteToPacket(n, p);
        return p;
    }

    QTemporaryDir dir;
    imkit::FakeHost host;
    RecordingPrompter prompter;
    ManualClock clock;
    // Declared last so that it is destroyed first, while the host it points to and the temporary
    // folder still exist.
    std::unique_ptr<CNoteModule> module;
};
