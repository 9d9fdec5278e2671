#pragma once
// A store in a temporary folder, a router on a recording host, and a listener that writes one
// line per notification ("code name extra").
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ImKit.h"
#include "RecordingHost.h"
#include "qzcloud/QZCloudDB.h"
#include "qzcloud/QZCloudSeverMsgRouter.h"

namespace cloudtest {

inline QCoreApplication* App() {
    static int argc = 1;
    static char name[] = "qzcloud_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app =
        QCoreApplication::instance() ? QCoreApplication::instance() : new QCoreApplication(argc, argv);
    return app;
}

// Events are processed until `pred` holds or `ms` have passed. The answer is the one that
// ended the wait: asked again, a state that just moved on would read as never reached.
template <typename Pred>
bool PumpUntil(Pred pred, int ms = 10000) {
    QElapsedTimer t;
    t.start();
    bool held = false;
    while (!(held = pred()) && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return held;
}

struct Recorder {
    std::vector<std::string> lines;
    bool veto13 = false;
    bool OnData(tagCloudNotify* n) {
        if (!n) {
            lines.push_back("none");
            return false;
        }
        std::string line = std::to_string(n->code);
        if (n->item && (n->code == 1 || n->code == 2 || n->code == 11 || n->code == 13 || n->code == 8 ||
                        n->code == 9 || n->code == 10))
            line += " " + static_cast<const tagCloudItemInfo*>(n->item)->name;
        if (n->code == 7) line += " n" + std::to_string(reinterpret_cast<intptr_t>(n->item));
        line += " " + std::to_string(n->extra);
        lines.push_back(line);
        return !(veto13 && n->code == 13);
    }
};

// Live items of the own disk.
inline tagCloudItemInfo FileItem(uint32_t id, const std::string& name, uint32_t folder) {
    tagCloudItemInfo f;
    f.id = id;
    f.name = name;
    f.parentId = folder;
    f.state = 1;
    return f;
}

inline tagCloudItemInfo FolderItem(uint32_t id, const std::string& name, uint32_t parent, uint8_t type = 0) {
    tagCloudItemInfo f;
    f.folder = 1;
    f.id = id;
    f.name = name;
    f.parentId = parent;
    f.folderType = type;
    f.state = 1;
    return f;
}

// Reproducible bytes, and a whole file read back.
inline std::string Pattern(size_t n, int seed) {
    std::string s(n, '\0');
    uint32_t x = 2463534242u + seed;
    for (auto& c : s) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        c = char(x);
    }
    return s;
}
inline std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline CCmdPacket Disk(const char* cmd) { return CCmdPacket("XNS_DISK", cmd, 0, 0); }

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        folder = QString(dir.path() + "/").toStdU16String();
        QZ_Base::SetDatabaseKey("");
        ASSERT_TRUE(db.OpenDatabase(folder));
        token = db.AddListener(CDelegate<Recorder, tagCloudNotify>(&rec, &Recorder::OnData));
        SetUpRecordingHost(host, folder, lastSent);
        router = std::make_unique<QZCloudSeverMsgRouter>(&host, &db);
    }
    // Packets the router handed to the host for sending.
    std::vector<CCmdPacket> Sent() { return lastSent; }
    void Feed(const CCmdPacket& p) { router->OnCmdPacket(&p); }

    QTemporaryDir dir;
    std::u16string folder;
    CQZCloudDB db;
    Recorder rec;
    int token = 0;
    imkit::FakeHost host;
    std::vector<CCmdPacket> lastSent;
    std::unique_ptr<QZCloudSeverMsgRouter> router;
};

}  // namespace cloudtest
