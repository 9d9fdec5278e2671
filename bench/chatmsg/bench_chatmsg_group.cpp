// The work group: one "GROUP_MSG" to 200 signed-in members through the loopback server's chat
// relay against 200 one-to-one "MESSAGE"s of the same packet through the same relay; and the
// work-group window opened on a group of 2,000 members (member pane filled) against a plain
// QTreeWidget taking the same rows from the same store. Each pair in the same run.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTreeWidget>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <vector>

#include "DlgGroupMsg.h"
#include "DlgMulStepStyMemList.h"
#include "FakeIMCore.h"
#include "ImStoreFixture.h"
#include "MemberOrg.h"
#include "PlainMemberTree.h"
#include "WidgetBench.h"
#include "msgserver/ChatRelay.h"
#include "msgserver/MsgServer.h"
#include "qzbase/QZPath.h"
#include "qzui/QZSkin.h"
#include "srvlink/DBManager.h"

namespace {

constexpr uint32_t kRecipients = 200, kSender = 1, kGroupId = 77;

// A bare messaging link: the validation header, then frames; it counts the frames it reads.
class RawLink {
public:
    // The validation header has to go out before the first frame, and the login packet is that
    // frame. On failure the descriptor stays in m_fd, where the destructor closes it.
    bool Open(uint16_t port, uint32_t userid) {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (m_fd < 0 || ::connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return false;
        CCmdPacket login("XNS_IM", "LOGIN", userid, 0);
        login.PutAttribUL("userid", userid);
        return Write(msgserver::ValidationHeader(1)) && Send(login);
    }
    // The one zero byte ahead of the packet is part of the framed body. It needs the
    // count-and-character constructor, as a string made from a literal would end at the zero and
    // be empty.
    bool Send(const CCmdPacket& p) { return Write(msgserver::Frame(std::string(1, '\0') + msgserver::PacketBytes(p))); }
    int Fd() const { return m_fd; }
    // Reads what is there; the number of whole frames so far.
    size_t Read() {
        char buf[65536];
        // MSG_DONTWAIT returns at once when nothing has come. Nothing, a closed link and an error
        // all add no bytes; what goes beyond 64 KiB waits in the socket for the next call.
        const ssize_t n = ::recv(m_fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) m_held.append(buf, size_t(n));
        size_t pos = 0;
        if (!m_header) {
            // The server's own header comes first: 8 bytes whose last 4 give the length of what
            // follows. With a length of 12 the frames begin at byte 20. Until it is whole, nothing
            // is erased and the next call starts over from the same bytes.
            if (m_held.size() < 8) return m_frames;
            const uint32_t len = msgserver::ReadBe32(m_held.data() + 4);
            if (m_held.size() < 8 + size_t(len)) return m_frames;
            pos = 8 + len;
            m_header = true;
        }
        while (m_held.size() - pos >= 4) {
            const uint32_t len = msgserver::ReadBe32(m_held.data() + pos);
            // The loop condition keeps the subtraction from wrapping. With two frames of 10 bytes,
            // the second cut after 3, the first moves pos to 14 and is counted; the 7 bytes left
            // stay in m_held for the next read.
            if (m_held.size() - pos - 4 < len) break;
            pos += 4 + len;
            ++m_frames;
        }
        m_held.erase(0, pos);
        return m_frames;
    }
    ~RawLink() {
        if (m_fd >= 0) ::close(m_fd);
    }

private:
    bool Write(const std::string& bytes) {
        // send may take just part of the bytes, so it is repeated from where it stopped.
        // MSG_NOSIGNAL turns a link closed by the server into a false return instead of a SIGPIPE
        // that ends the process.
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::send(m_fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return false;
            done += size_t(n);
        }
        return true;
    }
    int m_fd = -1;
    std::string m_held;
    bool m_header = false;
    size_t m_frames = 0;
};

// The server with its relay, the sender and 200 recipients signed in, members of one group.
struct Room {
    Room() : im(Quiet()), relay(im) {
        std::vector<uint32_t> users{kSender};
        for (uint32_t i = 0; i < kRecipients; ++i) users.push_back(1000 + i);
        relay.SetGroupUsers([users](uint32_t) { return users; });
        ok = sender.Open(im.Port(), kSender);
        // Sized once, before a recipient link is opened: growing later would copy the links, and
        // the destructors of the old ones would close descriptors that the copies still hold.
        recipients.resize(kRecipients);
        for (uint32_t i = 0; i < kRecipients && ok; ++i) ok = recipients[i].Open(im.Port(), 1000 + i);
        size_t conn = 0;
        ok = ok && im.WaitConnections(kRecipients + 1);
        // A connection that is up need not be signed in yet, so this polls up to 5,000 times, 1 ms
        // apart, until the relay knows the connection of the last user, 1199.
        for (int i = 0; i < 5000 && ok && !relay.ConnOf(1000 + kRecipients - 1, conn); ++i) usleep(1000);
        ok = ok && relay.ConnOf(1000 + kRecipients - 1, conn);
    }
    static msgserver::Server::Options Quiet() {
        msgserver::Server::Options o;
        o.keepTraffic = false;
        return o;
    }
    // Both benchmarks build their packets here, so a group line and a one-to-one line differ just
    // in the two names and the recipient.
    static CCmdPacket Line(const char* xns, const char* cmd) {
        CCmdPacket p(xns, cmd, kSender, 0);
        p.PutAttribUL("groupid", kGroupId);
        p.PutAttrib("groupname", "Team");
        p.PutAttrib("username", "Sender");
        p.PutAttrib("depart", "Dev");
        p.PutAttrib("fontface", "宋体");
        p.PutAttribUL("fontsize", 10);
        p.PutAttrib("msg", "a line for everyone in the group 你好，世界 /:<bo>0123456789abcdef0123456789abcdef.jpg</bo>");
        p.PutAttribUL("msgid", 1);
        return p;
    }
    // Until every recipient has read `frames` frames.
    bool WaitAll(size_t frames) {
        // frames is a running total, as RawLink never resets its count. Only the links still
        // behind are polled, 5 ms a round, so a lost line ends in false after 20,000 rounds, about
        // 100 seconds if nothing arrives.
        std::vector<pollfd> fds;
        for (int spin = 0; spin < 20000; ++spin) {
            bool all = true;
            fds.clear();
            for (RawLink& r : recipients)
                if (r.Read() < frames) {
                    all = false;
                    fds.push_back({r.Fd(), POLLIN, 0});
                }
            sender.Read();
            if (all) return true;
            ::poll(fds.data(), fds.size(), 5);
        }
        return false;
    }
    msgserver::Server im;
    msgserver::ChatRelay relay;
    RawLink sender;
    std::vector<RawLink> recipients;
    bool ok = false;
};

// The server does the work on its own thread: the ratio compares wall-clock time.
void Wall(benchmark::State& state, std::chrono::steady_clock::time_point start) {
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    state.counters["wall_ms"] = ms / double(state.iterations());
    state.SetItemsProcessed(state.iterations() * kRecipients);
}

void BM_GroupMsgTo200(benchmark::State& state) {
    Room room;
    if (!room.ok) return state.SkipWithError("no links");
    size_t frames = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (!room.sender.Send(Room::Line("XNS_GROUP", "GROUP_MSG")) || !room.WaitAll(++frames))
            return state.SkipWithError("line lost");
    }
    Wall(state, start);
}
// The iteration count and UseRealTime become part of the benchmark's name, which main spells out;
// changing one here means changing it there.
BENCHMARK(BM_GroupMsgTo200)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

void BM_OneToOne200Baseline(benchmark::State& state) {
    Room room;
    if (!room.ok) return state.SkipWithError("no links");
    size_t frames = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        ++frames;
        for (uint32_t i = 0; i < kRecipients; ++i) {
            CCmdPacket p = Room::Line("XNS_IM", "MESSAGE");
            p.SetToUID(1000 + i);
            if (!room.sender.Send(p)) return state.SkipWithError("send failed");
        }
        if (!room.WaitAll(frames)) return state.SkipWithError("line lost");
    }
    Wall(state, start);
}
BENCHMARK(BM_OneToOne200Baseline)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

// One store with the group of 2,000 members, the skin, and an IM core with its chat manager.
struct Desk {
    Desk() {
        QZ_Base::SetUserFilesPath(QString::fromStdString(folder.Path() + "/files").toStdU16String());
        CQZSkin::GetInstance()->m_strAppPath = QStringLiteral(QZ_BENCH_BIN);
        CQZSkin::GetInstance()->LoadSkin();
        imstore::CreateStoreDatabases(folder.Path(), files);
        CDBManager* db = CDBManager::GetInstance();
        db->ConnectStructDb(files.structure);
        db->ConnectProDb(files.messages);
        orgfixture::ApplyDownload(*db, memberorg::MemberOrg(2000, true), files.structure);
        tagUserInfo me;
        db->GetUserInfo(memberorg::kLocal, me, true);
        me.userid = memberorg::kLocal;
        db->SetLocalUserInfo(me);
        chatmsg::SetChatDlgFactory(chatmsg::OneToOneDlgFactory());
        core = std::make_unique<fakeimcore::FakeIMCore>(me, folder.Path() + "/core");
        core->Notify(CHATMSG_LOGINSUCCESS);
    }
    // Declared first and so destroyed last, after the core whose folder lies in it.
    imstore::TempFolder folder;
    imstore::StoreFiles files;
    std::unique_ptr<fakeimcore::FakeIMCore> core;
};

// Built on the first call and shared by both window benchmarks, which call it before their timed
// loops.
Desk& TheDesk() {
    static Desk desk;
    return desk;
}

void BM_OpenGroupWindow2000(benchmark::State& state) {
    Desk& desk = TheDesk();
    auto* manager = static_cast<CImDlgManager*>(desk.core->Manager());
    for (auto _ : state) {
        if (!desk.core->OpenGroupMsgDlg(memberorg::kGroup)) return state.SkipWithError("no window");
        auto* dlg = dynamic_cast<CDlgGroupMsg*>(manager->FindGroupMsgDlg(memberorg::kGroup));
        auto* pane = dlg ? dynamic_cast<CDlgMulStepStyMemList*>(dlg->Members()) : nullptr;
        // A window that opened without its rows would look fast, so it ends the run instead of
        // being timed.
        if (!pane || pane->MemberList().ItemCount() < 2000) return state.SkipWithError("pane not filled");
        dlg->grab();
        state.PauseTiming();
        manager->CloseGroupMsgDlg(memberorg::kGroup);
        // No event loop runs here, so objects given to deleteLater would pile up from one
        // iteration to the next.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenGroupWindow2000)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_QTreeWidget2000Baseline(benchmark::State& state) {
    // Called for its side effect: the store must be connected and filled before the rows are read.
    TheDesk();
    const QList<QPixmap> images = chatmsg::MemberListImages();
    for (auto _ : state) {
        QWidget host;
        host.resize(660, 560);
        QTreeWidget* tree = benchgroup::FillPlainMemberTree(host, QRect(420, 100, 230, 440), memberorg::kGroup, images);
        host.show();
        host.grab();
        benchmark::DoNotOptimize(tree->topLevelItemCount());
    }
}
BENCHMARK(BM_QTreeWidget2000Baseline)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

// The names must match the registered ones with their suffixes. The first pair is compared by
// wall_ms, the counter set in Wall; the second names no counter.
int main(int argc, char** argv) {
    return qzbench::RunWidgetBenchmarksWithRatios(
        argc, argv,
        {{"one GROUP_MSG to 200 members / 200 one-to-one MESSAGEs", "BM_GroupMsgTo200/iterations:20/real_time",
          {"BM_OneToOne200Baseline/iterations:20/real_time"}, "wall_ms", ""},
         {"the window on a 2,000-member group / a plain QTreeWidget fill", "BM_OpenGroupWindow2000/iterations:5",
          {"BM_QTreeWidget2000Baseline/iterations:5"}, "", ""}});
}
