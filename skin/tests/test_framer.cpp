// The framer control over the fake backend: each operation reaches it with its dispatch id
// and arguments, and failures come back as result codes.
#include <gtest/gtest.h>

#include <QTest>

#include "fakeframer/FakeFramer.h"
#include "qzui/WndMsg.h"
#include "skin/FramerControl.h"

using Kind = IDocumentFramer::CallKind;

namespace {
struct FramerTest : ::testing::Test {
    // Shared between the test and the backends the factory makes: the test sets the replies in it
    // and reads the recorded calls back.
    std::shared_ptr<fakeframer::Script> script = std::make_shared<fakeframer::Script>();
    QWidget parent;
    void SetUp() override { C_FramerControl::SetFramerFactory(fakeframer::Factory(script)); }
    // The factory belongs to the class and not to a control, so it would outlive this test and
    // hand the old script to the next one.
    void TearDown() override { C_FramerControl::SetFramerFactory({}); }
};
}  // namespace

TEST_F(FramerTest, EveryOperationReachesTheBackendWithItsIdAndArguments) {
    C_FramerControl* c = new C_FramerControl;
    ASSERT_TRUE(c->Create("doc", qzui::WS_CHILD | qzui::WS_VISIBLE, QRect(0, 0, 300, 200), &parent, 4100));
    EXPECT_EQ(qzui::GetDlgCtrlID(c), 4100);
    EXPECT_EQ(C_FramerControl::GetClsid(), "{00460182-9E5E-11D5-B7C8-B8269041DD57}");

    // Starts as true, so finding it false at the end proves that GetIsDirty wrote to it.
    bool dirty = true;
    struct Expect {
        FramerResult got;
        int32_t dispid;
        Kind kind;
        QVariantList args;
    };
    // The calls run while the array is being built. Braced initialisers are evaluated from left to
    // right, so the recorded order is the listed one. Arguments a caller leaves out still go along
    // as empty variants: Open sends five and Save four.
    const Expect expects[] = {
        {c->Activate(), 0x10001, Kind::Method, {}},
        {c->CreateNew("Word.Document"), 0x10003, Kind::Method, {"Word.Document"}},
        {c->Open("/tmp/a b.docx", false, "Word.Document"), 0x10004, Kind::Method, {"/tmp/a b.docx", false, "Word.Document", {}, {}}},
        {c->Save("/tmp/c.docx", true), 0x10005, Kind::Method, {"/tmp/c.docx", true, {}, {}}},
        {c->SetCaption("Caption"), 0x1000A, Kind::PropertyPut, {"Caption"}},
        {c->SetTitlebar(false), 0x1000B, Kind::PropertyPut, {false}},
        {c->SetEnableFileCommand(3, false), 0x1000F, Kind::PropertyPut, {3, false}},
        {c->SetBorderStyle(0), -504, Kind::PropertyPut, {0}},
        {c->SetMenubar(true), 0x10013, Kind::PropertyPut, {true}},
        {c->GetIsDirty(&dirty), 0x1001A, Kind::PropertyGet, {}},
        {c->Close(), 0x10009, Kind::Method, {}},
    };
    // Create records no call of its own. The count is asserted first because the loop indexes both
    // lists.
    ASSERT_EQ(script->calls.size(), std::size(expects));
    for (size_t i = 0; i < std::size(expects); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(expects[i].got, FramerResult::Ok);
        EXPECT_EQ(script->calls[i].dispid, expects[i].dispid);
        EXPECT_EQ(script->calls[i].kind, expects[i].kind);
        EXPECT_EQ(script->calls[i].args, expects[i].args);
    }
    EXPECT_FALSE(dirty);

    // Keys and clicks go to the document.
    QTest::keyClick(c, Qt::Key_A);
    QTest::mouseClick(c, Qt::LeftButton);
    // A click is a press and a release but adds one input, so one key and one mouse click make 2.
    EXPECT_EQ(script->inputs, 2);
}

TEST_F(FramerTest, FailuresComeBackAsResultCodes) {
    C_FramerControl c;
    // No backend bound yet: the call fails, nothing raises.
    bool dirty = false;
    EXPECT_EQ(c.Open("/tmp/x.docx"), FramerResult::Failed);
    EXPECT_EQ(c.GetIsDirty(&dirty), FramerResult::Failed);
    ASSERT_TRUE(c.Create("doc", qzui::WS_CHILD, QRect(0, 0, 100, 100), &parent, 1));

    // Changed after Create and still effective, because the backend consults the shared script at
    // the time of a call.
    script->openFails = true;
    script->dirty = true;
    // The dispatch id of SetMenubar, whose result then differs from a plain failure.
    script->unsupported = {0x10013};
    EXPECT_EQ(c.Open("/tmp/missing.docx"), FramerResult::Failed);
    EXPECT_EQ(c.GetIsDirty(&dirty), FramerResult::Ok);
    EXPECT_TRUE(dirty);
    EXPECT_EQ(c.SetMenubar(false), FramerResult::NotSupported);
    // Invoke takes any dispatch id directly, without a method made for it.
    EXPECT_EQ(c.Invoke(0x10002, Kind::PropertyGet, {}), FramerResult::Ok);
    EXPECT_EQ(script->calls.back().dispid, 0x10002);

    // A control without a factory cannot be made.
    C_FramerControl::SetFramerFactory({});
    C_FramerControl none;
    EXPECT_FALSE(none.Create("doc", qzui::WS_CHILD, QRect(0, 0, 10, 10), &parent, 2));
    // The factory is put back so that the missing parent is the one reason left for the next
    // Create to fail.
    C_FramerControl::SetFramerFactory(fakeframer::Factory(script));
    C_FramerControl orphan;
    EXPECT_FALSE(orphan.Create("doc", qzui::WS_CHILD, QRect(0, 0, 10, 10), nullptr, 3));
}
