// The HTML views on the offscreen platform: script calls both ways, the origins that get the
// bridge, the locked-down keys and mouse, and the browser control's messages.
#include <gtest/gtest.h>

#include <atomic>

#include <QDir>
#include <QFile>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "httppeers/HttpPeers.h"
#include "qzbase/QZPath.h"
#include "qzui/LockedHtmlView.h"
#include "qzui/HtmlCtrlEx.h"
#include "qzui/JSInteractiveHtmlView.h"
#include "qzui/WndMsg.h"
#include "webenv/WebEnv.h"

#include <QDesktopServices>

using qzui::CDHtmlViewSpec;
using qzui::CHtmlCtrlEx;
using qzui::CJSInteractiveHtmlView;
using webenv::Eval;
using webenv::LoadHtml;
using webenv::WaitUntil;

namespace {

// A bridge with one method a page may call.
class PingExternal : public qzui::CJSExternal {
    Q_OBJECT
public:
    using CJSExternal::CJSExternal;
    // Keeps the calls in the order they arrived, so tests can check both their number and their
    // sequence.
    QStringList pings;
public slots:
    // It has to be a public slot: the web channel publishes those to the page, where the script
    // calls it as external.ping.
    void ping(const QString& text) { pings << text; }
};

// Each function shows one thing: f that two arguments keep their order, echo that a string comes
// back unchanged, count how many arguments were really passed, and boom what a thrown error does
// to the call.
const char* const kCallPage =
    "<html><body><script>"
    "function f(a, b) { return a + '|' + b; }"
    "function echo(s) { return s; }"
    "function count() { return arguments.length; }"
    "function boom() { throw new Error('x'); }"
    "</script></body></html>";

// A view that records the menu kind of each right click it decides on.
class MenuView : public CJSInteractiveHtmlView {
public:
    std::vector<uint32_t> asked;

protected:
    // Records the kind and then leaves the decision to the base class, so the menu behaves as in
    // the plain view.
    long OnShowContextMenu(uint32_t kind, const QPoint& pos) override {
        asked.push_back(kind);
        return CJSInteractiveHtmlView::OnShowContextMenu(kind, pos);
    }
};

}  // namespace

TEST(HtmlBridge, CallsPageFunctionsWithTheirArgumentsIntact) {
    CJSInteractiveHtmlView view;
    view.resize(300, 200);
    // The marker value shows whether a failed call wrote to the result.
    QVariant result(QStringLiteral("untouched"));
    // No page yet: no browser is made for a call.
    EXPECT_FALSE(view.JScriptOK());
    EXPECT_FALSE(view.CallJScript("f", "x", "y", &result));
    EXPECT_FALSE(view.HasBrowser());
    EXPECT_FALSE(view.CallJScriptAsync("f", {}, [](bool, const QVariant&) {}));

    ASSERT_TRUE(LoadHtml(view, kCallPage));
    ASSERT_TRUE(view.JScriptOK());
    ASSERT_TRUE(view.CallJScript("f", "x", "y", &result));
    EXPECT_EQ(result.toString(), "x|y");
    // The result pointer may be null when the caller does not need the value.
    EXPECT_TRUE(view.CallJScript("f", "x", "y", nullptr));
    // The call without arguments must pass none at all; an empty string handed over as a filler
    // would make the count 1.
    ASSERT_TRUE(view.CallJScript("count", &result));
    EXPECT_EQ(result.toInt(), 0);
    ASSERT_TRUE(view.CallJScript("count", "1", "2", "3", &result));
    EXPECT_EQ(result.toInt(), 3);

    // A missing function, a script error and a name that is code run nothing and leave the
    // result alone.
    result = QStringLiteral("untouched");
    EXPECT_FALSE(view.CallJScript("missing", "a", &result));
    EXPECT_FALSE(view.CallJScript("boom", &result));
    // Pasted into a script as it stands, this name would close the call and run the assignment to
    // window.hacked. The check two lines down shows that it did not run.
    EXPECT_FALSE(view.CallJScript("f);window.hacked=1;(", "a", &result));
    EXPECT_EQ(result.toString(), "untouched");
    EXPECT_FALSE(Eval(view, "window.hacked === 1").toBool());

    // Strings that break if they are put into a script without escaping: both kinds of quote, a
    // trailing backslash, a closing script tag, the Unicode line separators U+2028 and U+2029, and
    // characters outside ASCII, one of them beyond 16 bits.
    const QStringList tricky = {QStringLiteral("it's \"quoted\""), QStringLiteral("back\\slash\\"),
                                QStringLiteral("</script><script>window.hacked=1</script>"),
                                QString(QChar(0x2028)) + QStringLiteral("line") + QChar(0x2029), QStringLiteral("'); window.hacked=1; ('"),
                                QStringLiteral("\u6c49\u5b57 \U0001F600")};
    for (const QString& s : tricky) {
        SCOPED_TRACE(s.toStdString());
        ASSERT_TRUE(view.CallJScript("echo", s, &result));
        EXPECT_EQ(result.toString(), s);
    }
    EXPECT_FALSE(Eval(view, "window.hacked === 1").toBool());

    bool asyncOk = false;
    QString asyncValue;
    // A true return means only that the call was started; the value comes later through the
    // callback. The callback writes to the two locals by reference, so the test waits for it
    // before going on.
    ASSERT_TRUE(view.CallJScriptAsync("f", {"p", "q"}, [&](bool ok, const QVariant& v) {
        asyncOk = ok;
        asyncValue = v.toString();
    }));
    EXPECT_TRUE(WaitUntil([&] { return asyncOk; }));
    EXPECT_EQ(asyncValue, "p|q");

    // A second page: its functions answer, the first page's are gone.
    ASSERT_TRUE(LoadHtml(view, "<script>function g(){ return 'second'; }</script>"));
    ASSERT_TRUE(view.CallJScript("g", &result));
    EXPECT_EQ(result.toString(), "second");
    // The new page replaced the first one's script, so f is now simply a missing function.
    EXPECT_FALSE(view.CallJScript("f", "x", "y", &result));
}

TEST(HtmlBridge, ExternalOnlyForOriginsTheOwnerChose) {
    // The handler needs the server's own port to build the frame address, but the port is known
    // only after Start(). The atomic can be filled in afterwards and read from whatever thread the
    // handler runs on.
    std::atomic<uint16_t> serverPort{0};
    qz::testpeers::LoopbackHttpServer server([&serverPort](const qz::testpeers::HttpMessage& m) {
        qz::testpeers::HttpReply r;
        r.headers = {{"Content-Type", "text/html; charset=utf-8"}};
        // The page waits for the qzbridgeready event before it calls ping. Each ping received
        // therefore stands for one page load that got the bridge.
        const std::string probe =
            "<script>window.bridged = false;"
            "document.addEventListener('qzbridgeready', function(){ window.bridged = true; external.ping('t'); });"
            "</script>";
        if (m.target == "/frame") {
            // A frame of the other origin inside a bridged page tells its parent what it sees.
            r.body = "<script>parent.postMessage(typeof qt === 'undefined' ? 'none' : String(!!qt.webChannelTransport), '*');"
                     "</script>";
            return r;
        }
        const std::string frame = m.target == "/a" ? "<iframe src='http://localhost:" + std::to_string(serverPort.load()) + "/frame'></iframe>" : "";
        // The message listener is set up before the frame appears in the body, so the frame's
        // answer cannot come too early. The empty string means no answer yet.
        r.body = "<html><body><script>window.frameSaw = '';"
                 "window.addEventListener('message', function(e){ window.frameSaw = e.data; });</script>" +
                 probe + (m.target == "/a" ? "page a" : "page b") + frame + "</body></html>";
        return r;
    });
    ASSERT_TRUE(server.Start());
    serverPort = server.Port();
    const QString port = QString::number(server.Port());

    CJSInteractiveHtmlView view;
    // The view is the parent and so owns the bridge object; the test keeps the pointer only to
    // read the pings.
    auto* external = new PingExternal(&view);
    view.SetExternal(external);
    view.resize(300, 200);
    // The owner loads this page itself, and no AllowBridgeOrigin call comes before it.
    ASSERT_TRUE(webenv::LoadUrl(view, QUrl("http://127.0.0.1:" + port + "/a")));
    EXPECT_TRUE(WaitUntil([&] { return external->pings.size() == 1; }));
    EXPECT_EQ(external->pings, QStringList{"t"});
    // The frame answers in its own time, so the test waits until the value is no longer empty. The
    // answer "none" means that the frame does not even see the qt object.
    ASSERT_TRUE(WaitUntil([&] { return !Eval(view, "window.frameSaw").toString().isEmpty(); }));
    EXPECT_EQ(Eval(view, "window.frameSaw").toString().toStdString(), "none");

    // The page moves itself to the other origin: no bridge there.
    QSignalSpy loads(view.Browser()->page(), &QWebEnginePage::loadFinished);
    // The spy is connected before this script runs, so the load it causes cannot be missed.
    view.RunScript("location.href = 'http://localhost:" + port + "/b';");
    // Both conditions are needed: the address can change before the load is finished, and a
    // finished load alone does not say which page it was.
    ASSERT_TRUE(WaitUntil([&] { return loads.count() > 0 && view.GetLocationURL().host() == "localhost"; }));
    // Delivers what is still queued, so that an unwanted second ping would have arrived before the
    // count is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(Eval(view, "typeof window.external.ping").toString(), "undefined");
    EXPECT_EQ(Eval(view, "typeof qt === 'undefined' || !qt.webChannelTransport").toBool(), true);
    EXPECT_EQ(external->pings.size(), 1);

    // Once the owner allows that origin, its pages get the bridge too.
    view.AllowBridgeOrigin(QUrl("http://localhost:" + port + "/"));
    ASSERT_TRUE(webenv::LoadUrl(view, QUrl("http://localhost:" + port + "/b")));
    // On failure the message shows how far the bridge got in the page: the transport object, the
    // ready flag, the channel library and the address.
    EXPECT_TRUE(WaitUntil([&] { return external->pings.size() == 2; }))
        << Eval(view, "[typeof qt, typeof qt !== 'undefined' && !!qt.webChannelTransport, !!window.qzBridgeReady, typeof QWebChannel, location.href].join(' ')").toString().toStdString();
}

TEST(HtmlBridge, ContextMenuModes) {
    using V = CJSInteractiveHtmlView;
    // S_OK means the right click is dealt with and the browser shows no menu; S_FALSE lets the
    // browser's menu appear.
    constexpr long ok = V::S_OK, no = V::S_FALSE;
    // custom is what the owner's callback answers, want is the expected outcome.
    struct Case {
        int32_t mode;
        uint32_t kind;
        long custom;
        long want;
    };
    // Less obvious rows: TextSelectionOnly lets the browser's menu through on controls as well as
    // on selected text, CustomMenu returns the callback's answer except on selected text, and the
    // unknown mode 7 behaves like DefaultMenu.
    const Case cases[] = {
        {V::NoContextMenu, V::CONTEXT_MENU_DEFAULT, ok, ok},   {V::NoContextMenu, V::CONTEXT_MENU_TEXTSELECT, ok, ok},
        {V::NoContextMenu, V::CONTEXT_MENU_CONTROL, ok, ok},   {V::DefaultMenu, V::CONTEXT_MENU_DEFAULT, ok, no},
        {V::DefaultMenu, V::CONTEXT_MENU_TEXTSELECT, ok, no},  {V::TextSelectionOnly, V::CONTEXT_MENU_DEFAULT, ok, ok},
        {V::TextSelectionOnly, V::CONTEXT_MENU_TEXTSELECT, ok, no}, {V::TextSelectionOnly, V::CONTEXT_MENU_CONTROL, ok, no},
        {V::CustomMenu, V::CONTEXT_MENU_TEXTSELECT, ok, no},   {V::CustomMenu, V::CONTEXT_MENU_DEFAULT, ok, ok},
        {V::CustomMenu, V::CONTEXT_MENU_CONTROL, no, no},      {7, V::CONTEXT_MENU_DEFAULT, ok, no},
    };
    for (const Case& c : cases) {
        bool asked = false;
        // The callback notes that it ran, so the loop also checks that the owner is asked just in
        // CustomMenu mode and not for selected text, where the outcome is settled without it.
        const long got = V::ContextMenuResult(c.mode, c.kind, [&] {
            asked = true;
            return c.custom;
        });
        EXPECT_EQ(got, c.want) << "mode " << c.mode << " kind " << c.kind;
        EXPECT_EQ(asked, c.mode == V::CustomMenu && c.kind != V::CONTEXT_MENU_TEXTSELECT);
    }
    MenuView view;
    EXPECT_EQ(view.GetContextMenuMode(), V::DefaultMenu);
    EXPECT_EQ(view.GetHostInfoFlag(), 0x40004u);

    // A right click in the page: the browser's menu shows or not as the mode says.
    view.resize(300, 200);
    view.show();
    ASSERT_TRUE(LoadHtml(view, "<body style='margin:0'><p id='p' style='height:150px'>plain text</p></body>"));
    QWidget* target = nullptr;
    // Input for the page goes to the browser's inner widget, which is its focus proxy and may not
    // exist at once. Events sent to the outer view would not reach the page.
    ASSERT_TRUE(WaitUntil([&] { return (target = view.Browser()->focusProxy()) != nullptr; }));
    auto menuAfterRightClick = [&](V::CONTEXT_MENU_MODE mode) {
        view.SetContextMenuMode(mode);
        // Menus left from an earlier click are deleted first, so any menu found at the end belongs
        // to this click.
        for (QMenu* m : view.findChildren<QMenu*>()) delete m;
        const size_t before = view.asked.size();
        QTest::mouseClick(target, Qt::RightButton, {}, QPoint(40, 40));
        // The request for a menu comes back from the page asynchronously, so the test waits for a
        // new entry beyond the count taken before the click.
        EXPECT_TRUE(WaitUntil([&] { return view.asked.size() > before; }));
        EXPECT_EQ(view.asked.back(), V::CONTEXT_MENU_DEFAULT);
        return !view.findChildren<QMenu*>().isEmpty();
    };
    EXPECT_TRUE(menuAfterRightClick(V::DefaultMenu));
    EXPECT_FALSE(menuAfterRightClick(V::NoContextMenu));
    EXPECT_FALSE(menuAfterRightClick(V::TextSelectionOnly));
    EXPECT_FALSE(menuAfterRightClick(V::CustomMenu));
    // Selected text: the browser's menu in mode 2.
    view.RunScript("window.getSelection().selectAllChildren(document.getElementById('p'));");
    // The script runs asynchronously too; clicking before the selection is in place would report
    // the default kind.
    ASSERT_TRUE(WaitUntil([&] { return Eval(view, "String(window.getSelection())").toString() == "plain text"; }));
    view.SetContextMenuMode(V::TextSelectionOnly);
    const size_t before = view.asked.size();
    // The point (20, 8) is meant to hit the selected words; the earlier clicks at (40, 40) were
    // made with nothing selected.
    QTest::mouseClick(target, Qt::RightButton, {}, QPoint(20, 8));
    ASSERT_TRUE(WaitUntil([&] { return view.asked.size() > before; }));
    EXPECT_EQ(view.asked.back(), V::CONTEXT_MENU_TEXTSELECT);
    EXPECT_FALSE(view.findChildren<QMenu*>().isEmpty());
    EXPECT_EQ(V::GetSystemErrorMessage(2), QString::fromLocal8Bit(strerror(2)));
    // An error number the system does not know gives this fixed text, which is compared letter for
    // letter, spelling included.
    EXPECT_EQ(V::GetSystemErrorMessage(987654), "FormatMessage Netive Error");
}

namespace {
// A locked view that records the navigation types it was asked about.
class RecordingLockedView : public CDHtmlViewSpec {
public:
    std::vector<int> navigations;

protected:
    // The type is recorded before the base class decides, so refused navigations show up in the
    // list as well.
    bool OnBeforeNavigate2(const QUrl& url, int type, bool isMainFrame) override {
        navigations.push_back(type);
        return CDHtmlViewSpec::OnBeforeNavigate2(url, type, isMainFrame);
    }
};

// The page logs every key and mouse press that reaches it. Presses of a modifier alone are
// skipped, so Ctrl+C gives the single entry "C-c"; a right click gives "mouse2".
const char* const kKeyPage =
    "<html><body style='margin:0'><div style='width:400px;height:300px'>keys</div><script>"
    "window.log = [];"
    "document.addEventListener('keydown', function(e){ if (['Control','Alt','Shift','Meta'].indexOf(e.key) >= 0) return; window.log.push((e.ctrlKey?'C-':'') + (e.altKey?'A-':'') + e.key); });"
    "document.addEventListener('mousedown', function(e){ window.log.push('mouse' + e.button); });"
    "</script></body></html>";
}

TEST(LockedView, BrowserShortcutsAndRightButtonNeverReachThePage) {
    // The filter itself, for events of every kind.
    struct KeyCase {
        int key;
        Qt::KeyboardModifiers mods;
        bool swallowed;
    };
    // The filter looks at the key together with its modifiers: Ctrl+N is taken but a plain N is
    // not, and Alt+Left is taken but Left is not. Copy and paste pass.
    const KeyCase keys[] = {{Qt::Key_F5, {}, true},        {Qt::Key_F1, {}, true},      {Qt::Key_F12, {}, true},
                            {Qt::Key_Escape, {}, true},    {Qt::Key_Help, {}, true},    {Qt::Key_N, Qt::ControlModifier, true},
                            {Qt::Key_P, Qt::ControlModifier, true}, {Qt::Key_D, Qt::ControlModifier, true},
                            {Qt::Key_Left, Qt::AltModifier, true},  {Qt::Key_Right, Qt::AltModifier, true},
                            {Qt::Key_C, Qt::ControlModifier, false}, {Qt::Key_V, Qt::ControlModifier, false},
                            {Qt::Key_N, {}, false},        {Qt::Key_Left, {}, false}};
    for (const KeyCase& k : keys) {
        QKeyEvent e(QEvent::KeyPress, k.key, k.mods);
        EXPECT_EQ(CDHtmlViewSpec::SwallowsKey(e), k.swallowed) << k.key;
    }
    // A non-key event is never taken for a key, whatever is held.
    QMouseEvent move(QEvent::MouseMove, QPointF(1, 1), QPointF(1, 1), Qt::NoButton, Qt::NoButton, Qt::ControlModifier);
    // The second argument says whether the right button is blocked. This event has Ctrl held but
    // is a mouse move, so it passes even with the block on.
    EXPECT_FALSE(CDHtmlViewSpec::SwallowsEvent(move, true));
    QMouseEvent right(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(1, 1), Qt::RightButton, Qt::RightButton, {});
    EXPECT_TRUE(CDHtmlViewSpec::SwallowsEvent(right, true));
    EXPECT_FALSE(CDHtmlViewSpec::SwallowsEvent(right, false));

    RecordingLockedView view;
    view.resize(400, 300);
    view.show();
    ASSERT_TRUE(LoadHtml(view, kKeyPage));
    QWidget* target = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return (target = view.Browser()->focusProxy()) != nullptr; }));
    // The view needs the keyboard focus before key events are sent to its inner widget.
    view.Browser()->setFocus();

    QTest::keyClick(target, Qt::Key_F5);
    QTest::keyClick(target, Qt::Key_F1);
    QTest::keyClick(target, Qt::Key_Escape);
    QTest::keyClick(target, Qt::Key_N, Qt::ControlModifier);
    QTest::keyClick(target, Qt::Key_Left, Qt::AltModifier);
    QTest::mouseClick(target, Qt::RightButton, {}, QPoint(50, 50));
    QTest::keyClick(target, Qt::Key_C, Qt::ControlModifier);
    // The plain x goes last as an end marker: once it is in the log, everything sent before it has
    // been handled.
    QTest::keyClick(target, Qt::Key_X);
    ASSERT_TRUE(WaitUntil([&] { return Eval(view, "window.log.indexOf('x') >= 0").toBool(); }));
    // The exact log proves that the five blocked keys and the right click left no trace, while
    // Ctrl+C came through.
    EXPECT_EQ(Eval(view, "window.log.join(',')").toString().toStdString(), "C-c,x");

    // With the block lifted, the same click now reaches the page, which shows that the earlier
    // silence came from the filter and not from a missed target.
    view.BshieldRButton(false);
    QTest::mouseClick(target, Qt::RightButton, {}, QPoint(50, 50));
    EXPECT_TRUE(WaitUntil([&] { return Eval(view, "window.log.indexOf('mouse2') >= 0").toBool(); }));

    // History navigation is refused even when the page asks for it.
    const QUrl first = view.GetLocationURL();
    // The second page gives the history an entry to go back to.
    ASSERT_TRUE(LoadHtml(view, "<title>second</title>", QUrl("about:blank")));
    // Loading the pages has already recorded navigations; clearing the list makes the first entry
    // the one caused by history.back().
    view.navigations.clear();
    // Connected before the script runs, so that both the start and the end of the refused
    // navigation are counted; that is why the wait below asks for two signals.
    QSignalSpy loading(view.Browser()->page(), &QWebEnginePage::loadingChanged);
    view.RunScript("history.back();");
    ASSERT_TRUE(WaitUntil([&] { return !view.navigations.empty(); }));
    EXPECT_EQ(view.navigations[0], QWebEnginePage::NavigationTypeBackForward);
    // The refused navigation ends, and the page it left is whole and still loaded.
    ASSERT_TRUE(WaitUntil([&] { return loading.count() >= 2 && view.IsLoaded(); }));
    // The title is asked from the page itself and then from the view, so neither may have moved on
    // to the earlier page.
    EXPECT_EQ(Eval(view, "document.title").toString().toStdString(), "second");
    EXPECT_EQ(view.GetLocationName().toStdString(), "second");
    EXPECT_NE(view.GetLocationURL(), first);
}

TEST(LockedView, ElementsAndFilesBesideTheProgram) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QDir(dir.path()).mkpath("pages");
    QFile page(dir.filePath("pages/p.html"));
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.write("<html><body><p id='t'>hello <b>you</b></p><input id='i' value='v'></body></html>");
    page.close();
    // Relative page names are looked up below this folder. The path is set for the whole program,
    // hence the reset at the end of the test.
    QZ_Base::SetAppPath((dir.path() + "/").toStdU16String());

    CDHtmlViewSpec view;
    QString text = "untouched";
    EXPECT_FALSE(view.GetElementText("t", &text));  // no page
    // An empty name, a path that climbs out of the folder and an absolute path are turned down
    // before any browser is made, as the HasBrowser check shows.
    EXPECT_FALSE(view.GotoUrl(""));
    EXPECT_FALSE(view.GotoUrl("../outside.html"));
    EXPECT_FALSE(view.GotoUrl("/etc/hosts"));
    EXPECT_FALSE(view.HasBrowser());

    ASSERT_TRUE(view.GotoUrl("pages/p.html"));
    // GotoUrl returns once the load has begun, so elements can be read only after this wait.
    ASSERT_TRUE(WaitUntil([&] { return view.IsLoaded(); }));
    EXPECT_EQ(view.GetLocationURL(), QUrl::fromLocalFile(dir.filePath("pages/p.html")));
    ASSERT_TRUE(view.GetElementText("t", &text));
    // Text comes back without the tags; the HTML getter below returns the same content with its
    // inner markup.
    EXPECT_EQ(text, "hello you");
    QString html;
    ASSERT_TRUE(view.GetElementHtml("t", &html));
    EXPECT_EQ(html, "hello <b>you</b>");
    // Setting text must not create elements. Read back as HTML, the angle brackets appear as
    // entities, whereas SetElementHtml below turns its tags into real elements, leaving just
    // "rich" as text.
    EXPECT_TRUE(view.SetElementText("t", "<i>plain</i>"));
    ASSERT_TRUE(view.GetElementHtml("t", &html));
    EXPECT_EQ(html, "&lt;i&gt;plain&lt;/i&gt;");
    EXPECT_TRUE(view.SetElementHtml("t", "<i>rich</i>"));
    ASSERT_TRUE(view.GetElementText("t", &text));
    EXPECT_EQ(text, "rich");
    QVariant value;
    ASSERT_TRUE(view.GetElementProperty("i", "value", &value));
    EXPECT_EQ(value.toString(), "v");
    // The value holds both a double and a single quote, so it survives only if it is escaped on
    // its way into the script.
    EXPECT_TRUE(view.SetElementProperty("i", "value", "w\"'"));
    ASSERT_TRUE(view.GetElementProperty("i", "value", &value));
    EXPECT_EQ(value.toString(), "w\"'");
    EXPECT_TRUE(view.SetFocusToElement("i"));
    EXPECT_EQ(Eval(view, "document.activeElement.id").toString(), "i");
    // The marker is set again to show that a lookup of an unknown id leaves the caller's string as
    // it was.
    text = "untouched";
    EXPECT_FALSE(view.GetElementText("nope", &text));
    EXPECT_FALSE(view.SetElementHtml("nope", "x"));
    EXPECT_EQ(text, "untouched");
    QZ_Base::SetAppPath(u"");
}

namespace {
// The title is escaped so that any markup in it would reach the browser as plain text.
QString TitlePage(const QString& title) {
    return "<html><head><title>" + title.toHtmlEscaped() + "</title></head><body>x</body></html>";
}
}  // namespace

TEST(BrowserCtrl, TitleMessagesAndClosingTheHost) {
    // Declared before the control and so destroyed after it: the control does not outlive the
    // window it reports to.
    webenv::MessageRecorder receiver;
    CHtmlCtrlEx ctrl;
    ctrl.resize(300, 200);
    ctrl.show();
    ctrl.SetGetMsgWnd(&receiver);

    ASSERT_TRUE(LoadHtml(ctrl, TitlePage("abc QZWINDOW=CLOSE")));
    // Returns a pointer into the recorder's list, or null when no such title came. The pointer is
    // good only until the list changes. The cast gives both return statements the same type, which
    // the lambda needs.
    auto titled = [&](const QString& text) {
        for (const auto& m : receiver.got)
            if (m.msg == qzui::WM_HTML_TITLE && m.text == text) return &m;
        return static_cast<const webenv::MessageRecorder::Msg*>(nullptr);
    };
    ASSERT_TRUE(WaitUntil([&] { return titled("abc QZWINDOW=CLOSE") && receiver.Count(qzui::WM_HTML_NAVIGATED) > 0; }));
    ASSERT_EQ(receiver.Count(qzui::WM_HTML_CLOSEHOST), 1);
    ASSERT_EQ(receiver.Count(qzui::WM_CLOSE), 1);
    // The order matters to the receiver: the notice that the host is to close comes first,
    // directly followed by the close message.
    EXPECT_EQ(receiver.IndexOf(qzui::WM_CLOSE), receiver.IndexOf(qzui::WM_HTML_CLOSEHOST) + 1);
    // This refers to an entry in the recorder's list, so it has to be used before the list is
    // cleared below.
    const auto& title = *titled("abc QZWINDOW=CLOSE");
    EXPECT_EQ(title.wParam, 0u);
    EXPECT_NE(title.lParam, 0);
    EXPECT_EQ(ctrl.LastTitle(), "abc QZWINDOW=CLOSE");

    // Each 8890 carries its own copy: two quick titles both arrive as they were.
    receiver.got.clear();
    // Both titles are set in one script, so the second is in place before the first message is
    // handled. A message that merely pointed to the current title would show "two" twice.
    ctrl.RunScript("document.title = 'one'; document.title = 'two';");
    ASSERT_TRUE(WaitUntil([&] { return receiver.Count(qzui::WM_HTML_TITLE) >= 2; }));
    EXPECT_EQ(receiver.got[0].text.toStdString(), "one");
    EXPECT_EQ(receiver.got[1].text.toStdString(), "two");

    // A short title, a hidden control and a control without a receiver close nothing.
    struct Case {
        QString title;
        bool visible;
        bool receiver;
    };
    // The first title lacks the leading q. The other two hold the whole text, but once the control
    // is hidden and once it has no receiver.
    const Case cases[] = {{"zwindow=close", true, true}, {"page qzwindow=close", false, true}, {"page qzwindow=close", true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        receiver.got.clear();
        ctrl.setVisible(c.visible);
        ctrl.SetGetMsgWnd(c.receiver ? &receiver : nullptr);
        ASSERT_TRUE(LoadHtml(ctrl, TitlePage(c.title)));
        // The title reaches the control before the page reports it; what it posted is
        // delivered with the next pass of the event loop.
        ASSERT_TRUE(WaitUntil([&] { return ctrl.GetLocationName() == c.title; }));
        QCoreApplication::processEvents();
        EXPECT_EQ(receiver.Count(qzui::WM_HTML_CLOSEHOST), 0);
        EXPECT_EQ(receiver.Count(qzui::WM_CLOSE), 0);
        // Title and navigation messages depend only on the receiver: the hidden control still
        // sends them, and just the closing is held back.
        EXPECT_EQ(receiver.Count(qzui::WM_HTML_TITLE) > 0, c.receiver);
        EXPECT_EQ(receiver.Count(qzui::WM_HTML_NAVIGATED) > 0, c.receiver);
    }
}

TEST(BrowserCtrl, NewWindowsGoToTheMainWindowAndScrollBarsFollowTheOwner) {
    webenv::MessageRecorder main;
    // A global pointer to a local object, so it is cleared at the end of the test before that
    // object goes.
    qzui::SetMainWindow(&main);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    CHtmlCtrlEx ctrl;
    ctrl.resize(400, 300);
    ctrl.show();
    // The links have fixed places so that clicks can be aimed by coordinates: the web link covers
    // y 0 to 100, the file link y 150 to 250. The 3000-pixel block makes the page higher than the
    // view, which the scroll bar check needs.
    const char* page =
        "<html><body style='margin:0'>"
        "<a id='w' href='http://127.0.0.1:9/page?x=1' target='_blank' style='position:absolute;left:0;top:0;width:200px;height:100px;display:block'>web</a>"
        "<a id='f' href='file:///etc/hosts' target='_blank' style='position:absolute;left:0;top:150px;width:200px;height:100px;display:block'>file</a>"
        "<div style='height:3000px'></div></body></html>";
    ASSERT_TRUE(LoadHtml(ctrl, page, QUrl::fromLocalFile(dir.filePath("p.html"))));
    QWidget* target = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return (target = ctrl.Browser()->focusProxy()) != nullptr; }));
    // A new window opened inside the control would add a view here, so the same count afterwards
    // proves that none was left behind.
    const int pagesBefore = int(ctrl.Browser()->findChildren<QWebEngineView*>().size());

    QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(50, 50));
    ASSERT_TRUE(WaitUntil([&] { return main.Count(qzui::WM_OPENURL) == 1; }));
    EXPECT_EQ(main.got[0].text, "http://127.0.0.1:9/page?x=1");
    EXPECT_NE(main.got[0].wParam, 0u);

    QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(50, 200));
    // The control notes the address of the file link but does not pass it on. The wait shows that
    // the click was handled, so the unchanged message count after it means something.
    ASSERT_TRUE(WaitUntil([&] { return ctrl.LastNewWindowUrl() == "file:///etc/hosts"; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(main.Count(qzui::WM_OPENURL), 1);
    EXPECT_EQ(int(ctrl.Browser()->findChildren<QWebEngineView*>().size()), pagesBefore);
    EXPECT_EQ(ctrl.GetLocationURL(), QUrl::fromLocalFile(dir.filePath("p.html")));

    // Scroll bars: none by default, shown once the owner asks for them.
    EXPECT_EQ(Eval(ctrl, "window.innerWidth - document.documentElement.clientWidth").toInt(), 0);
    ctrl.SetHasVsroll(true);
    // The page is loaded again so that the new setting is in effect when the width is measured.
    ASSERT_TRUE(LoadHtml(ctrl, page, QUrl::fromLocalFile(dir.filePath("p.html"))));
    // innerWidth includes the scroll bar and clientWidth does not, so the difference is the width
    // of the bar: zero without one.
    EXPECT_GT(Eval(ctrl, "window.innerWidth - document.documentElement.clientWidth").toInt(), 0);
    qzui::SetMainWindow(nullptr);
}

// ---- what a page cannot do ----

namespace {
// Takes the addresses the desktop would have been asked to open.
class DesktopOpens : public QObject {
    Q_OBJECT
public:
    DesktopOpens() {
        // Qt calls the slot named "open" on this object for these schemes instead of starting a
        // program, so an attempt to open one is recorded and nothing really starts.
        for (const char* scheme : {"velmora", "file", "x-unknown"}) QDesktopServices::setUrlHandler(scheme, this, "open");
    }
    ~DesktopOpens() override {
        // The handlers must be removed before the object goes, as Qt would otherwise keep a
        // handler whose object no longer exists.
        for (const char* scheme : {"velmora", "file", "x-unknown"}) QDesktopServices::unsetUrlHandler(scheme);
    }
    QList<QUrl> opened;
public slots:
    // It must remain a slot with this name and a QUrl parameter, because Qt finds it by name at
    // run time.
    void open(const QUrl& url) { opened << url; }
};
}  // namespace

TEST(PageLimits, APagesDeleteLaterFreesNothing) {
    qz::testpeers::LoopbackHttpServer server([](const qz::testpeers::HttpMessage&) {
        qz::testpeers::HttpReply r;
        r.headers = {{"Content-Type", "text/html; charset=utf-8"}};
        // The page calls ping on either side of deleteLater, so the second ping shows that the
        // object still answers after the request.
        r.body = "<html><body><script>document.addEventListener('qzbridgeready', function(){"
                 " external.ping('before'); external.deleteLater(); external.ping('after'); });</script></body></html>";
        return r;
    });
    ASSERT_TRUE(server.Start());
    CJSInteractiveHtmlView view;
    // A QPointer becomes null when its object is destroyed, which is how the test notices a
    // deletion.
    QPointer<PingExternal> external = new PingExternal(&view);
    view.SetExternal(external);
    ASSERT_TRUE(webenv::LoadUrl(view, QUrl(QString::fromStdString(server.Url("/")))));
    // The calls arrive in order: once "after" is in, the deleteLater was handled.
    ASSERT_TRUE(WaitUntil([&] { return external && external->pings.size() == 2; }));
    // processEvents does not run deferred deletions here, so they are sent explicitly. Without
    // this line, a deletion the page had caused could still be waiting and the check would pass
    // too early.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    ASSERT_FALSE(external.isNull());
    EXPECT_EQ(view.External(), external.data());
    EXPECT_EQ(external->pings, (QStringList{"before", "after"}));
    // The owner still frees it.
    delete external.data();
    // The view must notice that the owner deleted the object and not hand out the old pointer.
    EXPECT_EQ(view.External(), nullptr);
}

TEST(PageLimits, LocalFilesAndUnknownSchemesAreRefused) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // This file lies beside p.html and is what the local page tries to read at the end of the
    // test.
    QFile other(dir.filePath("other.txt"));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write("secret");
    other.close();
    qz::testpeers::LoopbackHttpServer server([](const qz::testpeers::HttpMessage& m) {
        qz::testpeers::HttpReply r;
        r.headers = {{"Content-Type", "text/html; charset=utf-8"}};
        // Each link is 40 pixels high and they start 50 apart, so the clicks at y 20, 70, 120 and
        // 170 hit the middle of v, u, f and d in turn.
        r.body = m.target == "/done" ? "<html><body>done</body></html>"
                                     : "<html><body style='margin:0'>"
                                       "<a id='v' href='velmora://2user:bob%20SSOTOKEN:t/' style='position:absolute;left:0;top:0;width:200px;height:40px;display:block'>v</a>"
                                       "<a id='u' href='x-unknown:thing' style='position:absolute;left:0;top:50px;width:200px;height:40px;display:block'>u</a>"
                                       "<a id='f' href='file:///etc/hosts' style='position:absolute;left:0;top:100px;width:200px;height:40px;display:block'>f</a>"
                                       "<a id='d' href='/done' style='position:absolute;left:0;top:150px;width:200px;height:40px;display:block'>d</a>"
                                       "</body></html>";
        return r;
    });
    ASSERT_TRUE(server.Start());
    // The handlers are in place before the control loads anything, so no attempt to open an
    // address can go unrecorded.
    DesktopOpens desktop;
    CHtmlCtrlEx ctrl;
    ctrl.resize(400, 300);
    ctrl.show();
    const QUrl page(QString::fromStdString(server.Url("/page")));
    ASSERT_TRUE(webenv::LoadUrl(ctrl, page));
    QWidget* target = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return (target = ctrl.Browser()->focusProxy()) != nullptr; }));
    // A page's own script and the person's clicks alike: neither a velmora link, an unknown
    // scheme nor a local file is opened, in the view or by the desktop.
    Eval(ctrl, "location.href = 'velmora://2user:bob%20SSOTOKEN:t/'; 1");
    // The trailing 1 gives the script a plain value to return; the navigation itself is started by
    // the assignment.
    Eval(ctrl, "location.href = 'file:///etc/hosts'; 1");
    for (int y : {20, 70, 120}) QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(50, y));
    // The clicks are handled in order: once the last link's page is there, the others were.
    QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(50, 170));
    // Waits for the loaded page as well as the address, which also proves that the refused links
    // left the view able to navigate.
    ASSERT_TRUE(WaitUntil([&] { return ctrl.GetLocationURL().path() == "/done" && ctrl.IsLoaded(); }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(desktop.opened.isEmpty()) << desktop.opened.value(0).toString().toStdString();

    // A local page reads no other local file.
    QFile local(dir.filePath("p.html"));
    ASSERT_TRUE(local.open(QIODevice::WriteOnly));
    local.write("<html><body>local</body></html>");
    local.close();
    ASSERT_TRUE(webenv::LoadUrl(ctrl, QUrl::fromLocalFile(dir.filePath("p.html"))));
    // The request is synchronous, so its outcome is the script's return value. A blocked read
    // throws and gives "refused"; a successful one would give "read:" and the text of the file.
    const QString read = Eval(ctrl,
                              "(function(){try{var x=new XMLHttpRequest();x.open('GET','other.txt',false);x.send();"
                              "return 'read:'+x.responseText;}catch(e){return 'refused';}})()")
                             .toString();
    EXPECT_EQ(read.toStdString(), "refused");
}

#include "test_htmlview.moc"
