// Data channels against the loopback relay, through the proxies, and against a scripted
// frame server that breaks the rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "Reader.h"
#include "datachan/DataChannel.h"
#include "datarelay/DataRelay.h"
#include "netpeers/NetPeers.h"
#include "qzbase/ServerTime.h"

using namespace std::chrono_literals;

namespace {

// Exercises data channels end to end over real sockets, then feeds the frame reader by hand.
// Recorder keeps what a channel reports under a lock, and the tests block on it. Pair opens two
// channels through a relay in a fixed order, since the joiner needs the id from "create:1" and
// data needs both "join:1" events. Scripted puts a frame server in the relay's place, so a test
// can send bytes of its choosing. Hand-built frames hold numbers high byte first: 77 becomes 00 00
// 00 4D.
std::string Be32(uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }

// A clock that moves only when a test adds to it, so timeouts can be tested without waiting them
// out. The value is atomic because a test advances it while other threads may be reading.
class ManualClock : public QZ_Base::ITimestampSource {
public:
    std::atomic<uint32_t> now{1000};
    uint32_t Now() override { return now.load(); }
};

// Records every notification; may act inside one.
class Recorder : public IDataChannelNotify {
public:
    // Guards events, messages and channelId. It does not cover onEvent, which has to be set before
    // the channel is opened.
    std::mutex lock;
    std::condition_variable cv;
    std::vector<std::string> events;
    std::vector<std::string> messages;
    uint32_t channelId = 0;
    std::function<void(const std::string&)> onEvent;

    void OnCreateDataChannel(uint32_t id, uint8_t ok) override {
        {
            std::lock_guard<std::mutex> g(lock);
            // Stored before the event is pushed, so whoever wakes on "create:1" already finds the
            // id.
            channelId = id;
        }
        Push("create:" + std::to_string(ok));
    }
    void OnJoinDataChannel(uint8_t ok) override { Push("join:" + std::to_string(ok)); }
    void OnChannelDataFrame(const char* data, uint32_t len) override {
        {
            std::lock_guard<std::mutex> g(lock);
            // Copied with its explicit length, so zero bytes inside a message survive.
            messages.emplace_back(data, len);
        }
        Push("data");
    }
    void OnClose(uint32_t code) override { Push("close:" + std::to_string(code)); }

    void Push(const std::string& e) {
        // Runs before the event is recorded and with the lock free. A test that has waited for an
        // event therefore knows the hook has returned, and the hook may call back into the
        // Recorder or the channel without a deadlock.
        if (onEvent) onEvent(e);
        {
            std::lock_guard<std::mutex> g(lock);
            events.push_back(e);
        }
        cv.notify_all();
    }
    // Looks through the whole history, so an event that came before the call counts at once. It
    // cannot tell a second event of the same name from the first; tests that care count them in
    // Events(). False means the time ran out.
    bool Wait(const std::string& e, std::chrono::milliseconds t = 5s) {
        std::unique_lock<std::mutex> lk(lock);
        return cv.wait_for(lk, t, [&] { return std::find(events.begin(), events.end(), e) != events.end(); });
    }
    // Counts stored messages, not "data" events; a message is stored slightly before its event.
    bool WaitMessages(size_t n, std::chrono::milliseconds t = 10s) {
        std::unique_lock<std::mutex> lk(lock);
        return cv.wait_for(lk, t, [&] { return messages.size() >= n; });
    }
    // Returns a copy, so the caller can walk it while more notifications arrive.
    std::vector<std::string> Events() {
        std::lock_guard<std::mutex> g(lock);
        return events;
    }
    // Zero until the create notification has come.
    uint32_t Id() {
        std::lock_guard<std::mutex> g(lock);
        return channelId;
    }
};

struct Pair {
    Recorder a, b;
    IDataChannel* creator = nullptr;
    IDataChannel* joiner = nullptr;
    // The body runs before the members are destroyed, so both channels are released while their
    // Recorders still exist. A test that releases one itself must null the pointer here, or it
    // would be released twice.
    ~Pair() {
        if (creator) creator->Release();
        if (joiner) joiner->Release();
    }
    // Creates, joins and waits for both sides to stand.
    void Open(uint16_t port) {
        creator = CreateDataChannel(a);
        ASSERT_TRUE(creator);
        ASSERT_TRUE(creator->CreateChannel("127.0.0.1", port));
        // The id arrives only with this notification; joining earlier would ask for channel 0.
        ASSERT_TRUE(a.Wait("create:1"));
        ASSERT_NE(a.Id(), 0u);
        joiner = CreateDataChannel(b);
        ASSERT_TRUE(joiner->JoinChannel("127.0.0.1", port, a.Id()));
        ASSERT_TRUE(b.Wait("join:1"));
        // The creator is told of the peer separately, and what it sends before that is dropped.
        // Waiting on both sides lets tests send at once.
        ASSERT_TRUE(a.Wait("join:1"));
    }
};

// Bytes that depend on position and seed, so shifted or swapped messages show up. With seed 1 they
// begin 1, 132, 7, the last being 263 cut to eight bits.
std::string Pattern(size_t n, unsigned seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = char((i * 131 + seed) & 0xFF);
    return s;
}

TEST(DataChannel, CreateJoinDataAndCloseBothWays) {
    datarelay::Relay relay;
    for (bool creatorLeaves : {true, false}) {
        Pair p;
        p.Open(relay.Port());
        const std::string ab = "from creator", ba = "from joiner";
        p.creator->SendData(ab.data(), uint32_t(ab.size()));
        p.joiner->SendData(ba.data(), uint32_t(ba.size()));
        ASSERT_TRUE(p.b.WaitMessages(1));
        ASSERT_TRUE(p.a.WaitMessages(1));
        EXPECT_EQ(p.b.messages[0], ab);
        EXPECT_EQ(p.a.messages[0], ba);
        // A reference to the Pair's own pointer, so nulling it below also keeps the Pair's
        // destructor from releasing it again.
        IDataChannel*& leaver = creatorLeaves ? p.creator : p.joiner;
        Recorder& stayer = creatorLeaves ? p.b : p.a;
        Recorder& left = creatorLeaves ? p.a : p.b;
        leaver->Release();
        leaver = nullptr;
        EXPECT_TRUE(stayer.Wait("close:1"));
        // The relay must have dropped the channel before the second round opens one on it.
        EXPECT_TRUE(relay.WaitChannels(0));
        const auto ev = left.Events();
        EXPECT_EQ(std::count(ev.begin(), ev.end(), "close:1"), 0);  // nothing after Release
    }
}

TEST(DataChannel, MessagesKeepTheirBounds) {
    datarelay::Relay relay;
    Pair p;
    p.Open(relay.Port());
    // One frame cannot carry 65537 bytes, so 65544 and the larger sizes must be split and joined
    // again. The closing 1 checks that a short message after a long one comes out alone; its seed
    // is 6, so it also differs from the first one-byte message.
    const std::vector<size_t> sizes = {1, 65535, 65536, 65544, 66561, 1u << 20, 1};
    for (size_t i = 0; i < sizes.size(); ++i) {
        const std::string m = Pattern(sizes[i], unsigned(i));
        p.creator->SendData(m.data(), uint32_t(m.size()));
        // Both directions are loaded before anything is waited for, so long messages cross each
        // other on the way.
        p.joiner->SendData(m.data(), uint32_t(m.size()));
    }
    ASSERT_TRUE(p.b.WaitMessages(sizes.size()));
    ASSERT_TRUE(p.a.WaitMessages(sizes.size()));
    for (size_t i = 0; i < sizes.size(); ++i) {
        EXPECT_EQ(p.b.messages[i], Pattern(sizes[i], unsigned(i))) << sizes[i];
        EXPECT_EQ(p.a.messages[i], Pattern(sizes[i], unsigned(i))) << sizes[i];
    }
    // Too long and empty messages are not sent; the channel goes on.
    std::string big(datachan::kMaxMessage + 1, 'x');
    p.creator->SendData(big.data(), uint32_t(big.size()));
    p.creator->SendData("", 0);
    p.creator->SendData("z", 1);
    ASSERT_TRUE(p.b.WaitMessages(sizes.size() + 1));
    // Seven messages came before, so "z" as the eighth shows that neither the oversized nor the
    // empty one was delivered.
    EXPECT_EQ(p.b.messages.back(), "z");
}

TEST(DataChannel, FiftyChannelsAtOnce) {
    datarelay::Relay relay;
    // Held by pointer because each channel keeps reporting to its Recorder: the Recorder must not
    // move when the vector grows, and its mutex cannot be moved anyway.
    std::vector<std::unique_ptr<Pair>> pairs;
    for (int i = 0; i < 50; ++i) {
        pairs.push_back(std::make_unique<Pair>());
        pairs.back()->creator = CreateDataChannel(pairs.back()->a);
        // No answer is awaited in this loop, so the requests overlap at the relay.
        ASSERT_TRUE(pairs.back()->creator->CreateChannel("127.0.0.1", relay.Port()));
    }
    std::set<uint32_t> ids;
    for (auto& p : pairs) {
        ASSERT_TRUE(p->a.Wait("create:1"));
        // A set drops duplicates, so a size of 50 afterwards means that no id was given out twice.
        ids.insert(p->a.Id());
        p->joiner = CreateDataChannel(p->b);
        ASSERT_TRUE(p->joiner->JoinChannel("127.0.0.1", relay.Port(), p->a.Id()));
    }
    EXPECT_EQ(ids.size(), 50u);
    for (size_t i = 0; i < pairs.size(); ++i) {
        ASSERT_TRUE(pairs[i]->b.Wait("join:1"));
        ASSERT_TRUE(pairs[i]->a.Wait("join:1"));
        const std::string m = "channel " + std::to_string(i);
        pairs[i]->creator->SendData(m.data(), uint32_t(m.size()));
    }
    for (size_t i = 0; i < pairs.size(); ++i) {
        ASSERT_TRUE(pairs[i]->b.WaitMessages(1));
        EXPECT_EQ(pairs[i]->b.messages[0], "channel " + std::to_string(i));
    }
    // The pairs release their channels only when the vector goes at the end of the test, so all
    // are still open here.
    EXPECT_EQ(relay.LiveChannels(), 50u);
}

TEST(DataChannel, UnknownIdSecondJoinerAndReusedIdAreRefused) {
    datarelay::Relay relay;
    Pair p;
    p.Open(relay.Port());
    const uint32_t id = p.a.Id();

    Recorder third;
    IDataChannel* late = CreateDataChannel(third);
    // True says only that the request was started; the refusal comes later as "join:0". The
    // channel already has its two ends.
    ASSERT_TRUE(late->JoinChannel("127.0.0.1", relay.Port(), id));
    EXPECT_TRUE(third.Wait("join:0"));
    late->Release();

    Recorder stranger;
    IDataChannel* s = CreateDataChannel(stranger);
    // XOR with a nonzero value always changes the id, so this one cannot match the open channel.
    ASSERT_TRUE(s->JoinChannel("127.0.0.1", relay.Port(), id ^ 0x5A5A5A5A));
    EXPECT_TRUE(stranger.Wait("join:0"));
    s->Release();

    // The first pair is undisturbed.
    p.joiner->SendData("ok", 2);
    ASSERT_TRUE(p.a.WaitMessages(1));
    // WaitMessages may return between the storing of the message and the recording of its event,
    // so the event needs its own wait.
    EXPECT_TRUE(p.a.Wait("data"));

    // An ended channel's id is never handed out again, nor joinable.
    p.creator->Release();
    p.creator = nullptr;
    ASSERT_TRUE(relay.WaitChannels(0));
    // The relay is offered the used id twice and must ask again each time. The third call gives id
    // + 1, and the index is then held at 2, so later calls give the same.
    uint32_t forced[] = {id, id, id + 1};
    int next = 0;
    relay.SetIdSource([&] { return forced[std::min(next++, 2)]; });
    Recorder again;
    IDataChannel* c = CreateDataChannel(again);
    ASSERT_TRUE(c->CreateChannel("127.0.0.1", relay.Port()));
    ASSERT_TRUE(again.Wait("create:1"));
    EXPECT_EQ(again.Id(), id + 1);
    Recorder rejoin;
    IDataChannel* r = CreateDataChannel(rejoin);
    // Another channel is open on the relay by now, yet the ended id must still be refused.
    ASSERT_TRUE(r->JoinChannel("127.0.0.1", relay.Port(), id));
    EXPECT_TRUE(rejoin.Wait("join:0"));
    r->Release();
    c->Release();
}

TEST(DataChannel, BadArgumentsAndSecondOpenAreRefused) {
    Recorder r;
    IDataChannel* c = CreateDataChannel(r);
    // Bad arguments fail in the call itself. They do not use up the channel: the valid
    // CreateChannel below works on the same object.
    EXPECT_FALSE(c->CreateChannel("", 5000));
    EXPECT_FALSE(c->JoinChannel("127.0.0.1", 0, 7));
    datarelay::Relay relay;
    EXPECT_TRUE(c->CreateChannel("127.0.0.1", relay.Port()));
    // A channel opens once. Further calls of either kind are turned down, and the first request
    // still runs on to "create:1".
    EXPECT_FALSE(c->CreateChannel("127.0.0.1", relay.Port()));
    EXPECT_FALSE(c->JoinChannel("127.0.0.1", relay.Port(), 1));
    EXPECT_TRUE(r.Wait("create:1"));
    c->SendData("early", 5);  // no peer yet: dropped
    // Called out of turn from outside; the test asks only that these calls return and that Release
    // still works after them.
    c->OnPeerJoined();
    c->Start();
    c->Release();
}

TEST(DataChannel, RelayGoneClosesBothSides) {
    datarelay::Relay relay;
    Pair p;
    p.Open(relay.Port());
    relay.Stop();
    EXPECT_TRUE(p.a.Wait("close:1"));
    EXPECT_TRUE(p.b.Wait("close:1"));

    // Before an answer: the request fails instead.
    netpeers::RefusedPort refused;
    Recorder r1, r2;
    IDataChannel* c1 = CreateDataChannel(r1);
    IDataChannel* c2 = CreateDataChannel(r2);
    // The call succeeds although nobody listens on the port. The failed connection is reported as
    // the negative answer to the request that was made, "create:0" or "join:0".
    ASSERT_TRUE(c1->CreateChannel("127.0.0.1", refused.Port()));
    ASSERT_TRUE(c2->JoinChannel("127.0.0.1", refused.Port(), 9));
    EXPECT_TRUE(r1.Wait("create:0"));
    EXPECT_TRUE(r2.Wait("join:0"));
    c1->Release();
    c2->Release();
}

TEST(DataChannel, ReleaseInEveryStateAndInsideEachNotification) {
    datarelay::Relay relay;
    // Right after the request, before any answer.
    for (int i = 0; i < 10; ++i) {
        // The Recorder dies at the end of each round, so a notification delivered after Release
        // would touch a destroyed object.
        Recorder r;
        IDataChannel* c = CreateDataChannel(r);
        c->CreateChannel("127.0.0.1", relay.Port());
        c->Release();
        Recorder j;
        IDataChannel* d = CreateDataChannel(j);
        d->JoinChannel("127.0.0.1", relay.Port(), 1);
        d->Release();
    }
    // Never opened.
    Recorder idle;
    CreateDataChannel(idle)->Release();

    // Inside each notification, on the side that gets it.
    for (const std::string trigger : {"create:1", "join:1", "data", "close:1"}) {
        Recorder a, b;
        IDataChannel* creator = CreateDataChannel(a);
        IDataChannel* joiner = nullptr;
        // Lets the hook release once even if the trigger event comes again.
        std::atomic<bool> released{false};
        // Points at the variable, not the channel: joiner is still null here and is read only when
        // the hook runs.
        IDataChannel** target = trigger == "create:1" ? &creator : &joiner;
        Recorder& watched = trigger == "create:1" ? a : b;
        watched.onEvent = [&](const std::string& e) {
            // Release is called on the thread that is delivering the notification, so it must not
            // wait for that notification to finish.
            if (e == trigger && !released.exchange(true)) (*target)->Release();
        };
        ASSERT_TRUE(creator->CreateChannel("127.0.0.1", relay.Port()));
        ASSERT_TRUE(a.Wait("create:1")) << trigger;
        if (trigger == "create:1") {
            // The creator released itself inside the hook, so there is nobody to join and nothing
            // more to release.
            EXPECT_TRUE(relay.WaitChannels(0));
            continue;
        }
        // Assigned before JoinChannel is called, so the hook finds the channel however soon the
        // answer comes.
        joiner = CreateDataChannel(b);
        ASSERT_TRUE(joiner->JoinChannel("127.0.0.1", relay.Port(), a.Id()));
        ASSERT_TRUE(b.Wait("join:1"));
        ASSERT_TRUE(a.Wait("join:1"));
        if (trigger == "data") creator->SendData("x", 1);
        if (trigger == "close:1") {
            creator->Release();
            creator = nullptr;
        }
        // "join:1" was already waited for above. The other triggers are awaited here, and since an
        // event is recorded after its hook, the release has happened by the time Wait returns.
        if (trigger != "join:1") {
            ASSERT_TRUE(b.Wait(trigger)) << trigger;
        }
        EXPECT_TRUE(released.load()) << trigger;
        // Still set for "join:1" and "data", where the joiner left first; null for "close:1",
        // where the creator's own leaving was the trigger.
        if (creator) {
            EXPECT_TRUE(a.Wait("close:1")) << trigger;  // the joiner's Release reached the far end
            creator->Release();
        }
        EXPECT_TRUE(relay.WaitChannels(0)) << trigger;
    }
}

TEST(DataChannel, ProxySettingsReachTheRelay) {
    datarelay::Relay relay;
    netpeers::HttpProxy http;
    netpeers::Socks5Proxy socks;
    struct Case {
        uint8_t type;
        uint16_t port;
    } cases[] = {{1, http.Port()}, {2, socks.Port()}};
    for (const auto& c : cases) {
        Recorder a, b;
        IDataChannel* creator = CreateDataChannel(a);
        // Set before opening, so the connection goes through the proxy. The creator gives a user
        // and password and the joiner leaves both empty, so each proxy type is tried both ways.
        creator->SetProxy(c.type, "127.0.0.1", c.port, "user", "secret");
        ASSERT_TRUE(creator->CreateChannel("127.0.0.1", relay.Port()));
        ASSERT_TRUE(a.Wait("create:1")) << int(c.type);
        IDataChannel* joiner = CreateDataChannel(b);
        joiner->SetProxy(c.type, "127.0.0.1", c.port, "", "");
        ASSERT_TRUE(joiner->JoinChannel("127.0.0.1", relay.Port(), a.Id()));
        ASSERT_TRUE(b.Wait("join:1"));
        ASSERT_TRUE(a.Wait("join:1"));
        creator->SendData("via proxy", 9);
        ASSERT_TRUE(b.WaitMessages(1));
        EXPECT_EQ(b.messages[0], "via proxy");
        creator->Release();
        joiner->Release();
    }
    EXPECT_TRUE(http.WaitRequest());
    // Request 0 is the creator's, as the joiner starts only after "create:1". It must name the
    // relay, which shows that the traffic did not go there directly.
    EXPECT_NE(http.Request(0).find("CONNECT 127.0.0.1:" + std::to_string(relay.Port())), std::string::npos);
    EXPECT_TRUE(socks.WaitRequest());
    EXPECT_FALSE(socks.Auth(0).empty());
}

// A scripted relay: the frame server answers what the test sends.
struct Scripted {
    // The options are filled in by a lambda called on the spot, because the header type has to be
    // known when the server is constructed.
    netpeers::FrameServer server{[] {
        netpeers::FrameServer::Options o;
        o.headerType = datachan::kValidateType;
        return o;
    }()};
    Recorder r;
    IDataChannel* channel = nullptr;
    void Create() {
        channel = CreateDataChannel(r);
        ASSERT_TRUE(channel->CreateChannel("127.0.0.1", server.Port()));
        // Waits for the client's request on connection 0, so that scripted answers follow it.
        ASSERT_TRUE(server.WaitFrames(0, 1));
    }
    void Send(const std::string& payload) { server.Send(0, netpeers::Frame(payload)); }
    // Releases the channel before the Recorder and the server are destroyed.
    ~Scripted() {
        if (channel) channel->Release();
    }
};

TEST(DataChannel, ScriptedRelayFaultsEndTheChannel) {
    struct Case {
        const char* name;
        std::vector<std::string> frames;  // after a good "created" when open is set
        bool open;
        std::string expect;
    };
    const std::string created = std::string(1, '\x81') + Be32(77);
    // A fault before "created" must fail the request as "create:0"; after it, the link is lost as
    // "close:1". A well-formed close passes its own code on, hence "close:0". Data strings are
    // built with an explicit length of 2, since a plain literal would end at its zero byte.
    const std::vector<Case> cases = {
        {"short created", {std::string(1, '\x81') + "\0\0"}, false, "create:0"},
        {"unknown op", {std::string(1, '\x7F')}, false, "create:0"},
        {"empty frame", {std::string()}, false, "create:0"},
        {"refused create", {std::string(1, '\x81') + Be32(0)}, false, "create:0"},
        {"data before peer", {std::string("\x03\x00", 2) + "x"}, true, "close:1"},
        {"bad more flag", {std::string(1, '\x83'), std::string("\x03\x02", 2) + "x"}, true, "close:1"},
        {"oversized message", {}, true, "close:1"},
        {"close refused", {std::string(1, '\x83'), std::string(1, '\x05') + Be32(0)}, true, "close:0"},
        {"short close", {std::string(1, '\x83'), std::string(1, '\x05')}, true, "close:1"},
        {"second created", {created}, true, "close:1"},
    };
    for (const auto& c : cases) {
        Scripted s;
        s.Create();
        const auto first = s.server.Frames(0)[0];
        EXPECT_EQ(first, std::string(1, '\x01')) << c.name;
        if (c.open) {
            s.Send(created);
            ASSERT_TRUE(s.r.Wait("create:1")) << c.name;
        }
        std::vector<std::string> frames = c.frames;
        // Built here because the number of frames depends on kMaxMessage.
        if (std::string(c.name) == "oversized message") {
            frames.push_back(std::string(1, '\x83'));
            std::string chunk = std::string("\x03\x01", 2) + std::string(65536, 'y');
            // The loop runs once more when sent equals the limit, so the total always passes it: a
            // limit of 131072 would give three chunks, 196608 bytes. Every chunk says that more
            // follows, so the reader must refuse on the running total and not at the message's
            // end.
            for (uint32_t sent = 0; sent <= datachan::kMaxMessage; sent += 65536) frames.push_back(chunk);
        }
        // All frames go out in one send, so the client may get several at once and has to take
        // them apart itself.
        std::string bytes;
        for (const auto& f : frames) bytes += netpeers::Frame(f);
        s.server.Send(0, bytes);
        EXPECT_TRUE(s.r.Wait(c.expect)) << c.name;
        EXPECT_TRUE(s.server.WaitClosed(0)) << c.name;
        // Read after the link has closed: the expected event must be the last and come once, with
        // no further report from the closing.
        const auto ev = s.r.Events();
        EXPECT_EQ(ev.back(), c.expect) << c.name;
        EXPECT_EQ(std::count(ev.begin(), ev.end(), c.expect), 1) << c.name;
    }
}

// Moves the clock on a second at a time until the event comes (a frame in flight may still
// refresh the link once).
bool Advance(ManualClock& clock, Recorder& r, const std::string& event) {
    // At most 20 steps of 1000 on the test clock, and about five seconds of real waiting, before
    // giving up.
    for (int i = 0; i < 20; ++i) {
        clock.now += 1000;
        if (r.Wait(event, 250ms)) return true;
    }
    return false;
}

TEST(DataChannel, KeepAlivesAndSilenceOnTheTestClock) {
    ManualClock clock;
    QZ_Base::SetTimestampSource(&clock);
    // A keep-alive after 1000, loss after 3000 of silence. Both this and the clock are shared by
    // the whole process, so they are set before any channel opens.
    datachan::SetTimeouts({1000, 3000});
    {
        // A live relay answers keep-alives: time passes, the channel stands.
        datarelay::Relay relay;
        Pair p;
        p.Open(relay.Port());
        // Eight steps make 8000, well past the 3000 limit; the channel stands only because the
        // relay's answers keep refreshing it.
        for (int i = 1; i <= 8; ++i) {
            clock.now += 1000;
            // Waiting for both sides' keep-alives before the next step keeps the clock from
            // running ahead of the channels.
            ASSERT_TRUE(relay.WaitKeepAlives(size_t(2 * i)));  // both sides, once a period
            p.creator->SendData("t", 1);
            ASSERT_TRUE(p.b.WaitMessages(size_t(i)));
        }
        // The creator only sends here, so "join:1" stays its last event unless the link was
        // closed.
        EXPECT_EQ(p.a.Events().back(), "join:1");

        // A silent one: the link counts as lost.
        Scripted s;
        s.Create();
        s.Send(std::string(1, '\x81') + Be32(5));
        ASSERT_TRUE(s.r.Wait("create:1"));
        // Between the two limits: enough for a keep-alive, too little for the link to count as
        // lost.
        clock.now += 1500;
        EXPECT_TRUE(s.server.WaitFrames(0, 2));  // a keep-alive went out
        EXPECT_EQ(s.server.Frames(0)[1], std::string(1, '\x04'));
        EXPECT_TRUE(Advance(clock, s.r, "close:1"));
        // Silent before any answer: the request fails.
        Scripted q;
        q.Create();
        EXPECT_TRUE(Advance(clock, q.r, "create:0"));
    }
    // The block above has ended and released its channels, so none is left using the test clock
    // when it is taken away.
    datachan::SetTimeouts({});
    QZ_Base::SetTimestampSource(nullptr);
}

TEST(DataChannelReader, FramesAsATable) {
    struct Case {
        std::string frame;
        bool ok;
        datachan::Event::Kind kind;
    };
    // The first byte is the operation, and each has an exact form: a trailing byte, a join result
    // of 2, data without bytes and data of 65537 bytes are all refused. 0x01 is what the client
    // itself sends to create, so it is unknown coming in.
    const std::vector<Case> cases = {
        {std::string(1, '\x81') + Be32(9), true, datachan::Event::kCreated},
        {std::string(1, '\x81') + Be32(9) + "x", false, datachan::Event::kNone},
        {std::string("\x82\x01", 2), true, datachan::Event::kJoined},
        {std::string("\x82\x02", 2), false, datachan::Event::kNone},
        {std::string("\x83", 1), true, datachan::Event::kPeerJoined},
        {std::string("\x04", 1), true, datachan::Event::kKeepAlive},
        {std::string("\x03\x00", 2), false, datachan::Event::kNone},
        {std::string("\x03\x00", 2) + "ab", true, datachan::Event::kMessage},
        {std::string("\x03\x00", 2) + std::string(65537, 'a'), false, datachan::Event::kNone},
        {std::string(1, '\x05') + Be32(1), true, datachan::Event::kClose},
        {std::string(1, '\x01'), false, datachan::Event::kNone},
    };
    for (const auto& c : cases) {
        // A new reader for each row, so no row depends on what an earlier one left behind.
        datachan::CReader reader;
        datachan::Event ev;
        EXPECT_EQ(reader.Feed(c.frame.data(), int(c.frame.size()), ev), c.ok) << int(uint8_t(c.frame[0]));
        if (c.ok) {
            EXPECT_EQ(ev.kind, c.kind);
        }
    }
}

// Messages in one frame and in several, one after another: each comes whole and alone, also
// a short one right after a joined one (the joined bytes are not carried over).
TEST(DataChannelReader, MessagesWholeWhateverTheirFrames) {
    auto data = [](bool more, const std::string& bytes) { return std::string(1, '\x03') + char(more ? 1 : 0) + bytes; };
    const std::string big(datachan::kMaxChunk, 'b');
    const std::vector<std::pair<std::vector<std::string>, std::string>> messages = {
        {{data(false, "one")}, "one"},
        {{data(true, big), data(true, "xy"), data(false, "z")}, big + "xyz"},
        {{data(false, "after")}, "after"},
        {{data(true, "p"), data(false, "q")}, "pq"},
        {{data(false, big)}, big},
    };
    // One reader for all the messages, since the test is about what might be carried from one to
    // the next.
    datachan::CReader reader;
    for (const auto& [frames, whole] : messages) {
        datachan::Event ev;
        for (size_t i = 0; i < frames.size(); ++i) {
            ASSERT_TRUE(reader.Feed(frames[i].data(), int(frames[i].size()), ev));
            // Only the last frame of a message yields it: three frames give kNone, kNone,
            // kMessage.
            EXPECT_EQ(ev.kind, i + 1 < frames.size() ? datachan::Event::kNone : datachan::Event::kMessage);
        }
        ASSERT_NE(ev.message, nullptr);
        // Compared before the next Feed, which may overwrite the bytes that ev.message points to.
        EXPECT_EQ(std::string(ev.message, ev.size), whole);
    }
}

}  // namespace
