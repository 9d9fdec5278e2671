// The telephone-meeting window: its addresses, and the meeting page from a loopback server
// asking for attendees and told of the close, over the real HTML view.
#include <QPointer>
#include <QWebEngineView>

#include "DlgQZPhone.h"
#include "WebQZPhone.h"
#include "OrgPrompt.h"
#include "PromptRecorder.h"
#include "TalkhubTestSupport.h"
#include "httppeers/HttpPeers.h"
#include "webenv/WebEnv.h"

using talkhub::CDlgQZPhone;
using talkhub::tagMeetingTarget;

namespace {

// Kinds 0 and 5 both give a /did/ path, and 3 and 6 both give /uid/. Kind 200 takes its ids from
// the list and joins them with commas, so {7, 12, 30} ends in /uid/7,12,30. The row with
// 4294967295 holds the ids to unsigned printing, since a signed 32-bit conversion would give -1.
// Kinds -1 and 4 have no page and give an empty address.
TEST(MeetingAddress, ByKind) {
    const QString b = "http://portal/meeting/index.php/Index/meeting";
    EXPECT_EQ(talkhub::MeetingBaseAddress("http://portal"), b);
    struct Case {
        tagMeetingTarget target;
        QString address;
    } cases[] = {
        {{0, 42, {}}, b + "/did/42"},
        {{5, 42, {}}, b + "/did/42"},
        {{1, 8, {}}, b + "/gid/8"},
        {{2, 9, {}}, b + "/tgid/9"},
        {{3, 9, {}}, b + "/uid/9"},
        {{6, 9, {}}, b + "/uid/9"},
        {{200, 0, {7, 12, 30}}, b + "/uid/7,12,30"},
        {{200, 0, {4294967295u}}, b + "/uid/4294967295"},
        {{-1, 5, {}}, QString()},
        {{4, 5, {}}, QString()},
    };
    for (const Case& c : cases) EXPECT_EQ(talkhub::BuildMeetingAddress(b, c.target), c.address) << c.target.kind;
}

// Answers at once with a fixed choice, so no dialog blocks the test. The page turns this choice
// into the title "d10|d11|g20|m1|m2|m3", so changing an id here means changing the expected titles
// below.
struct ScriptedPicker : talkhub::IAttendeePicker {
    bool PickAttendees(QWidget*, talkhub::tagAttendees& chosen) override {
        ++runs;
        chosen.departs = {10, 11};
        chosen.groups = {20};
        chosen.users = {1, 2, 3};
        return ok;
    }
    int runs = 0;
    bool ok = true;
};

// Records each page call in the title; close_meeting also tells the server.
const char* kPage = R"(<html><head><title></title></head><body><script>
var calls = [];
function note(s) { calls.push(s); document.title = calls.join('|'); }
function add_department(id) { note('d' + id); }
function add_group(id) { note('g' + id); }
function add_member(id) { note('m' + id); }
function close_meeting(a) {
  note('close' + a);
  var x = new XMLHttpRequest(); x.open('GET', '/closed', false); x.send();
}
document.addEventListener('qzbridgeready', function(){ external.AddAttendees(0); });
</script></body></html>)";

class PhoneMeetingTest : public thtest::ModuleFixture {
protected:
    // The recorder set as the prompt is a local of the test body and is already destroyed when
    // TearDown runs, so the pointer is cleared before the base class takes the module down.
    void TearDown() override {
        talkhub::org::SetOrgPrompt(nullptr);
        ModuleFixture::TearDown();
    }
};

TEST_F(PhoneMeetingTest, PageAddsAttendeesAndHearsTheClose) {
    // Every path gets the same page, including /closed; the script ignores that reply and only the
    // recorded request matters.
    qz::testpeers::LoopbackHttpServer server([](const qz::testpeers::HttpMessage&) {
        qz::testpeers::HttpReply r;
        r.headers = {{"Content-Type", "text/html; charset=utf-8"}};
        r.body = kPage;
        return r;
    });
    ASSERT_TRUE(server.Start());
    // The text ends in "to=", and the checks below expect the view's first request to begin with
    // it and to carry the meeting address after it.
    host.SetText(QZ_PARAM_SSOURL, QString::fromStdString(server.Url("/sso?token=t0k&to=")).toStdU16String());
    thtest::PromptRecorder prompt;
    prompt.answer = false;
    talkhub::org::SetOrgPrompt(&prompt);
    ScriptedPicker picker;

    auto* dlg = new CDlgQZPhone(*module, &picker);
    QPointer<CDlgQZPhone> watch = dlg;
    dlg->show();
    EXPECT_EQ(dlg->size(), QSize(600, 468));
    // Nothing named: no page.
    EXPECT_FALSE(dlg->OpenMeetingPage("http://x"));
    dlg->SetTarget({0, 0, {}});
    // A target whose id is 0 and whose list is empty counts as nothing named, just like no target
    // at all.
    EXPECT_FALSE(dlg->OpenMeetingPage("http://x"));
    dlg->SetTarget({5, 42, {}});
    // MeetingBaseAddress puts its own slash after the host, so the last character of the server's
    // URL is dropped first.
    const QString base = talkhub::MeetingBaseAddress(QString::fromStdString(server.Url("")).chopped(1));
    ASSERT_TRUE(dlg->OpenMeetingPage(base));
    EXPECT_EQ(dlg->Address(), base + "/did/42");
    auto* view = qobject_cast<talkhub::CWebQZPhone*>(dlg->View());
    ASSERT_NE(view, nullptr);
    // An absent browser reads as an empty title, so the polling can start before there is a page.
    auto title = [&] { return view->Browser() ? view->Browser()->title() : QString(); };
    EXPECT_TRUE(webenv::WaitUntil([&] { return title() == "d10|d11|g20|m1|m2|m3"; }, 20000)) << title().toStdString();
    EXPECT_EQ(picker.runs, 1);
    ASSERT_FALSE(server.Requests().empty());
    const std::string target = server.Requests()[0].target;
    EXPECT_EQ(target.rfind("/sso?token=t0k&to=", 0), 0u) << target;
    EXPECT_NE(target.find("/did/42"), std::string::npos) << target;

    // No keeps the meeting and the window.
    dlg->OnBnClickedSysClose();
    ASSERT_EQ(prompt.asked.size(), 1u);
    // Runs the queued events, so that a close posted by the first click would show in the checks
    // that follow.
    QCoreApplication::processEvents();
    ASSERT_TRUE(watch);
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(title(), "d10|d11|g20|m1|m2|m3");
    // Yes: the page hears close_meeting before the window goes.
    prompt.answer = true;
    dlg->OnBnClickedSysClose();
    // The window must outlive the click itself; its deletion comes later from the event loop,
    // which the wait below allows 5 seconds for.
    ASSERT_TRUE(watch);
    bool closed = false;
    for (const auto& r : server.Requests()) closed = closed || r.target == "/closed";
    EXPECT_TRUE(closed);
    EXPECT_TRUE(webenv::WaitUntil([&] { return !watch; }, 5000));
    // Reached only when that wait has timed out; the dialog was built on the fixture's module and
    // must not be left behind it.
    if (watch) delete watch.data();
}

}  // namespace
