// The handlers against the network-disk service's own overlay-state server.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "iconmark/OverlayClient.h"
#include "iconmark/Overlays.h"
#include "qzbase/QZText.h"
#include "qzcloud/FileIconServer.h"

namespace fs = std::filesystem;
using iconmark::Result;

// The server and the handlers take UTF-16 paths, while the test builds its folders as UTF-8
// strings.
std::u16string Wide(const std::string& s) { return QZ_Base::Utf8ToUnicode(s); }

TEST(OverlayWithTheDiskServer, HandlersClaimTheStatesTheServerKeeps) {
    // mkdtemp replaces the XXXXXX in place, so the finished name can be copied to base only after
    // the call.
    std::string pattern = (fs::temp_directory_path() / "iconmark-real-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const std::string base = pattern;
    ::setenv("XDG_RUNTIME_DIR", base.c_str(), 1);
    {
        // Started after XDG_RUNTIME_DIR is set, so the socket lands in this test's folder and not
        // in the user's session.
        CFileIconServer server;
        ASSERT_TRUE(server.Start());
        // The server marks items that exist.
        const std::string rootDir = base + "/同步";
        fs::create_directories(rootDir);
        for (const char* name : {"/a.txt", "/锁定.doc", "/上传中.bin"}) std::ofstream(rootDir + name) << "x";
        const std::u16string root = Wide(rootDir);
        ASSERT_TRUE(server.AddRoot(root));
        server.MarkLocked(root + u"/锁定.doc");
        server.MarkUpdating(root + u"/上传中.bin");

        uint64_t now = 0;
        iconmark::COverlayClient client;
        // The test moves this clock by hand; it decides only how old a cached answer is.
        client.SetClock([&] { return now; });
        iconmark::CComplete complete(&client);
        iconmark::CLocked locked(&client);
        iconmark::Cupdating updating(&client);
        struct Case {
            std::u16string path;
            Result complete, locked, updating;
        } cases[] = {
            {root + u"/a.txt", Result::Ok, Result::False, Result::False},
            {root + u"/锁定.doc", Result::False, Result::Ok, Result::False},
            {root + u"/上传中.bin", Result::False, Result::False, Result::Ok},
            {Wide(base + "/elsewhere.txt"), Result::False, Result::False, Result::False},
        };
        for (const auto& c : cases) {
            // 5,000 ms outlasts the client's 2,000 ms cache. Within one round the clock stands
            // still, so the first handler's question also answers the other two.
            now += 5000;
            EXPECT_EQ(complete.IsMemberOf(c.path.c_str(), 0), c.complete);
            EXPECT_EQ(locked.IsMemberOf(c.path.c_str(), 0), c.locked);
            EXPECT_EQ(updating.IsMemberOf(c.path.c_str(), 0), c.updating);
        }
        // The state changes on the server: asked again once the cache has run out.
        server.MarkDone(root + u"/上传中.bin");
        now += 5000;
        // Once the upload is done, the item counts as synced, so the handler that refused it in
        // the loop now claims it.
        EXPECT_EQ(complete.IsMemberOf((root + u"/上传中.bin").c_str(), 0), Result::Ok);
        // A failed exchange closes the socket, so an open one here means the last question was
        // really answered.
        EXPECT_TRUE(client.Connected());
        server.Stop();
    }
    // The error-code overload doesn't throw, so a failed cleanup can't fail the test.
    std::error_code ec;
    fs::remove_all(base, ec);
}
