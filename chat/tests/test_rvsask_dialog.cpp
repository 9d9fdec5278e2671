// The knowledge-question dialog over the real HTML view and a loopback page: the first
// document with its header when the page is ready, the page's fetchnext continuing after the
// last post, its winclose closing the dialog; the page fetched without cache; the address
// never logged.
#include <gtest/gtest.h>

#include <QWebEngineView>

#include "GroupWindowSupport.h"
#include "httppeers/HttpPeers.h"
#include "LogSecrets.h"
#include "webenv/WebEnv.h"

using namespace chattest;
using namespace groupwindowtest;

namespace {

// The page: takes the first document, asks for two more lines, then for more (none left),
// then closes; each document's posts counted into the title so the test can read them.
const char* kPage = R"(<html><head><title>ask</title></head><body><script>
var got = [], ready = false, waiting = [];
document.addEventListener('qzbridgeready', function(){ ready = true; waiting.forEach(function(f){ f(); }); });
function later(f) { if (ready) setTimeout(f, 0); else waiting.push(f); }
function count(xml) {
  var d = new DOMParser().parseFromString(xml, 'application/xml');
  if (d.getElementsByTagName('parsererror').length) return -1;
  return d.getElementsByTagName('post').length;
}
function qz2ask(xml) {
  var d = new DOMParser().parseFromString(xml, 'application/xml');
  got.push('subject:' + d.getElementsByTagName('subject')[0].textContent);
  got.push(count(xml));
  later(function(){ external.fetchnext('more', 2); });
}
function more(xml) {
  got.push(count(xml));
  document.title = got.join('|');
  if (got.length < 4) later(function(){ external.fetchnext('more', 2); });
  else later(function(){ external.winclose(); });
}
</script></body></html>)";

class RvsAskDialog : public GroupWindow {};

}  // namespace

TEST_F(RvsAskDialog, ThePageGetsTheTopicAsksForMoreAndCloses) {
    qz::testpeers::LoopbackHttpServer server([](const qz::testpeers::HttpMessage&) {
        qz::testpeers::HttpReply r;
        r.headers = {{"Content-Type", "text/html; charset=utf-8"}};
        r.body = kPage;
        return r;
    });
    ASSERT_TRUE(server.Start());
    const std::string base = server.Url("/");
    core->SetWebBase(QString::fromStdString(base).toStdU16String());
    // The knowledge server's base ends in "kb;ask1", the keywords are its address and "ask2".
    CDlgGroupMsg* dlg = OpenAsAskingCreator(QString::fromStdString(base + "kb;ask").toStdU16String());
    ASSERT_NE(dlg, nullptr);
    // The topic line, then twelve more lines of the group.
    CCmdPacket topic = Line("ask2 <this> & \"that\"");
    dlg->OnProcessCmdPacket(topic);
    for (int i = 0; i < 12; ++i) {
        CCmdPacket line = Line("line " + std::to_string(i));
        dlg->OnProcessCmdPacket(line);
    }
    ASSERT_NE(dlg->StoredIds().at(1), 0u);
    ASSERT_TRUE(dlg->OpenRvsAsk(1));
    auto* ask = static_cast<CDlgGroupRvsAsk*>(dlg->RvsAskDlgs().front());
    QPointer<CDlgGroupRvsAsk> watch = ask;
    EXPECT_TRUE(webenv::WaitUntil([&] { return watch && watch->PageReady(); }));
    EXPECT_TRUE(webenv::WaitUntil([&] { return !watch || !watch->isVisible(); }, 20000));
    ASSERT_TRUE(watch);
    EXPECT_EQ(watch->DocumentsSent(), 3);
    const QString title = watch->View().Browser() ? watch->View().Browser()->title() : QString();
    EXPECT_EQ(title, QStringLiteral("subject:ask2 <this> & \"that\"|10|2|0")) << title.toStdString();
    // After the empty answer the next call continues after the same id.
    EXPECT_EQ(watch->LastId(), Stored().back().uid);

    const std::vector<qz::testpeers::HttpMessage> requests = server.Requests();
    ASSERT_FALSE(requests.empty());
    bool noCache = false;
    for (const auto& r : requests)
        for (const auto& [k, v] : r.headers)
            if (QString::fromStdString(k).compare(QStringLiteral("Cache-Control"), Qt::CaseInsensitive) == 0 &&
                v.find("no-cache") != std::string::npos)
                noCache = true;
    EXPECT_TRUE(noCache);
    EXPECT_TRUE(logsecrets::Findings(logsecrets::ReadLogFolder(logsecrets::LogFolder()), {"rvsAskQz_edit"}).empty());
}
