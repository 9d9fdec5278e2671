#pragma once
// The history panes' tests: the organisation fixture's store and engine, a window that
// records what the panes ask it to show, and a few stored conversations.
#include <QLineEdit>

#include "DlgMsgHisList.h"
#include "DlgMsgHistroy.h"
#include "MsgHistoryCore.h"
#include "OrgWindowFixture.h"
#include "TreeMsgHisUser.h"
#include "qzbase/ServerTime.h"

namespace histtest {

using namespace talkhub::history;

struct RecordingWindow : IMsgHistoryWindow {
    struct Shown {
        uint32_t kind;
        tagCmdPacketKey key;
        bool fromOutside;
        uint32_t subKind;
    };
    explicit RecordingWindow(talkhub::IImEngine& e) : engine(e) {}
    CMsgHistoryState& State() override { return state; }
    talkhub::IImEngine& Engine() override { return engine; }
    // Updates the state as well as recording the call, so panes that read State() afterwards see
    // the new selection. subKind is not a parameter: the record copies whatever the state holds at
    // that moment.
    void ShowMsgHistory(uint32_t kind, const tagCmdPacketKey& key, bool fromOutside) override {
        state.kind = kind;
        state.key = key;
        shown.push_back({kind, key, fromOutside, state.subKind});
    }
    // Filters are empty until a test sets list; afterwards they follow the live text boxes.
    QString ContactFilter() override { return list ? list->ContactBox().text() : QString(); }
    QString ContentFilter() override { return list ? list->ContentBox().text() : QString(); }

    talkhub::IImEngine& engine;
    CMsgHistoryState state;
    // Not owned; it must stay valid while the filters can be read.
    CDlgMsgHisList* list = nullptr;
    std::vector<Shown> shown;
};

class HistoryTest : public orgwin::OrgWindowTest {
protected:
    void SetUp() override {
        OrgWindowTest::SetUp();
        // Rebuilt for each test, so records and state start fresh with the range set to May 2013.
        window = std::make_unique<RecordingWindow>(engine);
        window->state.rangeBegin = "2013-05-01 00:00:00";
        window->state.rangeEnd = "2013-05-31 23:59:59";
    }
    // A line of a conversation with the local user (10).
    void Line(uint32_t type, tagCmdPacketKey from, tagCmdPacketKey to, const char* when, const char* text,
              const char* fromname = "", const char* title = "") {
        // A zero return from the insert counts as failure. The fatal assertion leaves only this
        // helper, so the calling test goes on unless it checks for the failure.
        ASSERT_NE(0u, store->InsertMsgItemEx(fromname, title, from, to, when, text, type, "Arial", 10, 0, 0, true));
    }
    static tagCmdPacketKey K(uint32_t id) { return tagCmdPacketKey(id); }
    static tagCmdPacketKey T(const char* text) { return tagCmdPacketKey(std::string(text)); }
    // The default dates are wide enough to take in the May 2013 test data without naming a range.
    int Count(tagCmdPacketKey key, uint32_t type, const char* from = "1970-01-01 00:00:00",
              const char* to = "2099-12-31 23:59:59") {
        std::list<tagMSG_DBITEM> items;
        store->SelectMsgItem(key, static_cast<RES_MSG_TYPE>(type), from, to, 1, 100000, items);
        return static_cast<int>(items.size());
    }

    std::unique_ptr<RecordingWindow> window;
};

// The whole window on 31 May 2013 with the web/local permission.
class HistoryWindowTest : public HistoryTest {
protected:
    void SetUp() override {
        HistoryTest::SetUp();
        // 1370000000 is 11:33:20 UTC on that day. The time is set before the clock is stopped, and
        // both come before the window is built, as does the permission.
        QZ_Base::AfxSetServerTime(1370000000, true);  // 2013-05-31
        QZ_Base::StopServerClock();
        host.SetPermission(1084, 1);
        win = std::make_unique<CDlgMsgHistroy>(state, engine);
    }
    CMsgHistoryState state;
    // Declared after state, so it is destroyed first and the state it was given outlives it.
    std::unique_ptr<CDlgMsgHistroy> win;
};

}  // namespace histtest
