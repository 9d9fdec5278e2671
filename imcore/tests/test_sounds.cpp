// The module's own sounds on waveplay's output: the player it makes at start plays the message
// sound for a new line, a temporary-group line, a work-group line and the offline reminder, and
// loops the ring for a call, each on the output; the settings and a shielded group mute them,
// and a machine without sound output plays nothing and says so once in the log.
#include <fstream>

#include <log4cpp/Category.hh>
#include <log4cpp/StringQueueAppender.hh>

#include "SessionFixture.h"
#include "srvlink/DBManager.h"
#include "talkhub/ImReceive.h"
#include "waveplay/AudioPlayer.h"
#include "waveplay/WaveFile.h"

using namespace thtest;

namespace {

// The message sound at a rate of its own, so that the output tells it from the ring (8 kHz).
constexpr uint32_t kMessageRate = 11025;

// The lines the module logs while it lives.
class LogLines {
public:
    LogLines() : m_category(log4cpp::Category::getInstance("talkhub")), m_priority(m_category.getPriority()) {
        m_queue = new log4cpp::StringQueueAppender("sounds-test");
        m_category.addAppender(m_queue);  // the category owns it
        m_category.setPriority(log4cpp::Priority::INFO);
    }
    ~LogLines() {
        m_category.setPriority(m_priority);
        m_category.removeAppender(m_queue);
    }
    size_t Count(const std::string& text) {
        size_t n = 0;
        for (std::queue<std::string> lines = m_queue->getQueue(); !lines.empty(); lines.pop())
            n += lines.front().find(text) != std::string::npos;
        return n;
    }

private:
    log4cpp::Category& m_category;
    log4cpp::Priority::Value m_priority;
    log4cpp::StringQueueAppender* m_queue;
};

class SoundsTest : public SessionFixture {
protected:
    void SetUp() override {
        waveplay::SetOutputDevices([this]() -> std::unique_ptr<waveplay::Device> {
            if (!output) return nullptr;
            return std::make_unique<waveplay::RecordingSink>(sink);
        });
        SessionFixture::SetUp();
        messageSound = folder.Path() + "/msg.wav";
        const std::vector<uint8_t> wave = waveplay::MakeWave(1, int(kMessageRate), std::vector<int16_t>(1100, 900));
        std::ofstream(messageSound, std::ios::binary)
            .write(reinterpret_cast<const char*>(wave.data()), std::streamsize(wave.size()));
    }
    void TearDown() override {
        waveplay::Ringer().Stop();
        SessionFixture::TearDown();
        waveplay::SetOutputDevices(nullptr);
    }
    void SignInWith(const std::string& settings) {
        WriteUserConfig("[Setting]\nSoundMsg=" + messageSound + "\n" + settings + "[VideoSetting]\nIsVideoRing=1\n");
        SignInOnStore();
        other = org.users[3].info.userid;
    }
    void Reload(const std::string& settings) {
        WriteUserConfig("[Setting]\nSoundMsg=" + messageSound + "\n" + settings + "[VideoSetting]\nIsVideoRing=1\n");
        S().LoadUserSetting();
    }
    talkhub::CIMCImpl& C() { return window->ImClient(); }
    // The sounds the output was opened for so far, by rate: "m" the message sound, "r" the ring.
    std::string Heard() {
        std::lock_guard<std::mutex> lock(sink->mutex);
        std::string out;
        for (const auto& f : sink->opened) out += f.samplesPerSec == kMessageRate ? "m" : f.samplesPerSec == 8000 ? "r" : "?";
        return out;
    }
    bool Played(uint64_t atLeast) { return sink->WaitPlayed(atLeast); }

    // The events, each once; a new line from a colleague whose window is closed first.
    void Line(uint32_t msgid) {
        CCmdPacket m("XNS_IM", "MESSAGE", other, me.userid);
        m.PutAttribUL("msgid", msgid);
        m.PutAttrib("msg", "hello");
        C().OnMessage(other, m);
    }
    void TempGroupLine(uint32_t msgid, uint32_t group) {
        CCmdPacket m("XNS_TEMP_GROUP", "TEMP_GROUP_MSG", other, me.userid);
        m.PutAttribUL("msgid", msgid);
        m.PutAttribUL("groupid", group);
        m.PutAttrib("msg", "hello all");
        C().OnMessage(other, m);
    }
    void Reminder() {
        CCmdPacket line("XNS_IM", "FETCH_LEAVEWORD", other, me.userid);
        line.PutAttrib("msg", "while you were away");
        window->Waiting().AddCmdPacketToVector(line, other, {}, 2, true, false);
        Fire(talkhub::TIMER_LEAVEMSG);
    }

    std::shared_ptr<waveplay::RecordingSink::State> sink = std::make_shared<waveplay::RecordingSink::State>();
    bool output = true;
    std::string messageSound;
    uint32_t other = 0;
};

TEST_F(SoundsTest, EachEventSoundsOnTheOutput) {
    SignInWith("");
    Line(1);
    ASSERT_TRUE(Played(2200));
    EXPECT_EQ(Heard(), "m");
    TempGroupLine(2, 6100);
    ASSERT_TRUE(Played(2 * 2200));
    // A work-group line sounds through the engine.
    S().PlayMsgSound();
    ASSERT_TRUE(Played(3 * 2200));
    Reminder();
    ASSERT_TRUE(Played(4 * 2200));
    EXPECT_EQ(Heard(), "mmmm");
    // A call rings on the process's ringer until its caller hangs up.
    CCmdPacket call("XNS_IM", "CALL", other, me.userid);
    call.PutAttribUL("callid", 7);
    C().OnVideoCall(other, call);
    ASSERT_TRUE(Played(4 * 2200 + 1600));
    EXPECT_EQ(Heard(), "mmmmr");
    CCmdPacket hang("XNS_IM", "HUANGUP", other, me.userid);
    C().OnVideoCall(other, hang);
    EXPECT_EQ(C().RingingCaller(), 0u);
}

TEST_F(SoundsTest, TheSettingsAndAShieldMuteTheMessageSound) {
    SignInWith("");
    const struct {
        const char* settings;
        bool sounds;
    } rows[] = {
        {"EnableSound=0\nEnableSoundMsg=1\n", false},
        {"EnableSound=1\nEnableSoundMsg=0\n", false},
        {"EnableSound=1\nEnableSoundMsg=1\n", true},
    };
    uint32_t msgid = 10;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.settings);
        Reload(row.settings);
        const std::string before = Heard();
        Line(++msgid);
        TempGroupLine(++msgid, 6100);
        S().PlayMsgSound();
        Reminder();
        // Each sound asked opens the output (a new one takes the place of the one playing).
        EXPECT_EQ(Heard(), before + (row.sounds ? "mmmm" : ""));
    }
    // A shielded temporary group's lines are silent; the other conversations still sound.
    CDBManager::GetInstance()->ShieldGroup(0, 6200, true);
    const std::string before = Heard();
    TempGroupLine(++msgid, 6200);
    EXPECT_EQ(Heard(), before);
    Line(++msgid);
    EXPECT_EQ(Heard(), before + "m");
}

TEST_F(SoundsTest, WithoutASoundOutputNothingPlaysAndTheLogSaysSoOnce) {
    output = false;
    LogLines log;
    SignInWith("");
    Line(1);
    TempGroupLine(2, 6100);
    CCmdPacket call("XNS_IM", "CALL", other, me.userid);
    call.PutAttribUL("callid", 7);
    C().OnVideoCall(other, call);
    EXPECT_EQ(Heard(), "");
    EXPECT_EQ(log.Count("no sound output"), 1u);
    // The ring was asked for all the same, and the log names it.
    EXPECT_EQ(log.Count("CModuleSounds: the ring "), 1u);
    EXPECT_EQ(log.Count("sound/yinpin.wav"), 1u);
}

}  // namespace
