/*
 * Runs a ContactModule inside the test process, with no server behind it. Input goes in through
 * Deliver as message 3029, and what the module sends is read back from host.Sent(), the one record
 * that Packets, Since and Count filter. Prompts are answered at once by the prompter, so a test
 * compares their keys. The host and the prompter must be ready before the module is made and must
 * outlive it.
 */
#pragma once
// The fixture of the address-book tests: a host that answers from its table (account folder
// in a temporary directory, signed in), a recording prompter and a module with its panel.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <QTemporaryDir>

#include "ImKit.h"
#include "contact/ContactDB.h"
#include "contact/ContactModule.h"
#include "contact/ContactPacket.h"
#include "contact/ContactWnd.h"

// Both methods return the same preset answer without blocking, so a test sets it before the step
// that asks. The lists grow until a test clears them.
class RecordingPrompter : public contact::IPrompter {
public:
    int Show(QWidget*, const char* key, Buttons) override {
        keys.push_back(key);
        return answer;
    }
    int ShowText(QWidget*, const QString& text, Buttons) override {
        texts.push_back(text);
        return answer;
    }
    std::vector<std::string> keys;
    std::vector<QString> texts;
    int answer = 1;
};

class ContactTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        host.SetText(1033, (dir.path() + "/").toStdU16String());
        host.SetInt(1042, 1);
        tagUserInfo user;
        user.userid = 77;
        user.account = "me";
        host.SetUser(user);
        contact::SetPrompter(&prompter);
        module = std::make_unique<ContactModule>(&host);
    }
    void TearDown() override {
        // The module goes first, while the host and the prompter it works with still exist. Then
        // the global prompter pointer is cleared, since its target dies with the fixture, and the
        // database singleton is released so that it does not reach the next test.
        module.reset();
        contact::SetPrompter(nullptr);
        CContactDBManager::ReleaseInstance();
    }
    CContactWnd* Show() {
        module->ShowWnd(nullptr);
        return module->Panel();
    }
    CContactDBManager& Db() { return *CContactDBManager::GetInstance(); }
    // The packets sent to talkhub with 3028.
    std::vector<CCmdPacket> Packets() const {
        std::vector<CCmdPacket> out;
        for (const auto& s : host.Sent())
            if (s.msg.msgId == 3028 && s.hasPacket) out.push_back(s.packet);
        return out;
    }
    // Forgets the packets sent so far for Since.
    void ClearSent() { m_mark = host.Sent().size(); }
    // The packets sent since the last ClearSent, of the command when one is given.
    std::vector<CCmdPacket> Since(const char* cmd = nullptr) const {
        std::vector<CCmdPacket> out;
        const auto sent = host.Sent();
        for (size_t i = m_mark; i < sent.size(); ++i)
            if (sent[i].msg.msgId == 3028 && sent[i].hasPacket && (!cmd || sent[i].packet.GetCmd() == cmd))
                out.push_back(sent[i].packet);
        return out;
    }
    // Any negative param1 means "do not compare", so messages with a negative param1 cannot be
    // counted separately.
    int Count(int msgId, intptr_t param1 = -1) const {
        int n = 0;
        for (const auto& s : host.Sent())
            if (s.msg.msgId == msgId && (param1 < 0 || s.msg.param1 == param1)) ++n;
        return n;
    }
    // A server packet through the module's handle-at-once road.
    int Deliver(const CCmdPacket& packet) {
        tagModuleMsg m{};
        m.msgId = 3029;
        m.sync = 1;
        // Passes the address of the caller's packet, not a copy. Tests hand in temporaries, which
        // live only until the end of the calling statement.
        m.param2 = reinterpret_cast<intptr_t>(&packet);
        return module->DealModuleMsg(&m);
    }
    // 77 is the user id that SetUp signs in with.
    static CCmdPacket ServerPacket(const char* cmd) { return CCmdPacket("XNS_QZ_CONTACT", cmd, 77, 77); }
    static tagContactInfo Contact(uint32_t id, uint32_t group, const std::string& name, const std::string& mobile = "",
                                  const std::string& sex = "") {
        tagContactInfo c;
        c.ulContactID = id;
        c.ulContactGroupID = group;
        c.chinesename = name;
        c.mobilephone = mobile;
        c.sexinfo = sex;
        return c;
    }
    static CCmdPacket ContactPacket(const tagContactInfo& c) {
        CCmdPacket p = ServerPacket("S2C_CONTACT_INFO");
        contact::PutContactInfoToCmdPacket(c, p);
        return p;
    }
    static CCmdPacket GroupPacket(int32_t id, const std::string& name) {
        CCmdPacket p = ServerPacket("S2C_CONTACTTYPE_INFO");
        tagContactTypeInfo g;
        g.typeid_ = id;
        g.typenamechs = g.typenamecht = g.typenameen = name;
        contact::PutContactTypeToCmdPacket(g, p);
        return p;
    }

    QTemporaryDir dir;
    imkit::FakeHost host;
    RecordingPrompter prompter;
    std::unique_ptr<ContactModule> module;
    // An index into host.Sent(). At 0, Since also covers what was sent while the module started.
    size_t m_mark = 0;
};
