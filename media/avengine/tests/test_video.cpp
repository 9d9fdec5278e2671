/*
 * Drives two engine rigs joined by a loopback relay and checks the video path end to end: frames
 * from a pattern camera, or handed straight to the capture callback, are encoded, sent as packets,
 * decoded and logged on the other side. Two more tests use a single rig for the choice of camera
 * and the play windows. Pictures are planar 4:2:0, 320x240 unless a test wants them refused.
 * Results can arrive after the call that causes them, so the tests wait on a log, a counter or the
 * relay before they count.
 */
#include "EngineRig.h"

#include <cmath>
#include <cstring>

#include <theora/theora.h>

namespace enginetest {
namespace {

// Peak signal-to-noise ratio in dB; a must not be empty and b must be at least as long. If every
// byte is off by 5, the mean square error is 25 and the result 10 * log10(65025 / 25), about 34.
// Equal pictures would divide by zero, so they score 99.
double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        double d = double(a[i]) - double(b[i]);
        sum += d * d;
    }
    double mse = sum / double(a.size());
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

// One 320x240 picture of a single colour: 76800 bytes of Y, then U and V at 160x120, 19200 bytes
// each, so V starts at 76800 + 19200 = 96000.
std::vector<uint8_t> Flat(uint8_t y, uint8_t u, uint8_t v) {
    std::vector<uint8_t> p(115200);
    std::memset(p.data(), y, 76800);
    std::memset(p.data() + 76800, u, 19200);
    std::memset(p.data() + 96000, v, 19200);
    return p;
}

// Video packets the creater side sent, as Theora packets.
std::vector<std::vector<uint8_t>> SentVideo(mediafixture::LoopbackRelay& relay) {
    std::vector<std::vector<uint8_t>> out;
    for (auto& s : relay.SentPackets()) {
        uint32_t type = 9;
        std::vector<uint8_t> block;
        if (ParseSent(s.bytes, &type, &block) && type == CMediaPacket::kVideo && s.fromCreater) out.push_back(block);
    }
    return out;
}

// The ogg_packet only points into block. Theora answers 1 for a key frame, 0 for a delta frame and
// -1 for a packet without picture data, hence the test against 1.
bool IsKey(std::vector<uint8_t>& block) {
    ogg_packet p{};
    p.packet = block.data();
    p.bytes = static_cast<long>(block.size());
    return theora_packet_iskeyframe(&p) == 1;
}

// A call with both sides up. The relay is declared first because both rigs take its address, and
// the caller must create the channel before the callee can join by its id.
struct Call {
    mediafixture::LoopbackRelay relay;
    Rig caller{&relay}, callee{&relay};
    EventLog callerLog, calleeLog;
    Call() {
        uint32_t id = caller.Create(callerLog);
        callee.Join(calleeLog, id);
        callee.base->StartReceive();
    }
};

TEST(EngineVideo, PatternCameraReachesTheOtherSideWithKeyFramesEverySecond) {
    Call call;
    Rig& caller = call.caller;
    CaptureCounter seen;
    caller.vcapture->AddObserver(static_cast<ViECaptureObserver*>(&seen));
    ASSERT_NE(caller.vcapture->CreateDevice(), nullptr);
    ASSERT_EQ(caller.vcapture->StartCapture(320, 240), 1);
    EXPECT_EQ(caller.camera->Width(), 320);

    // Camera running, sending off: nothing goes out.
    caller.camera->Emit(2);
    ASSERT_TRUE(seen.WaitFor(2));
    call.relay.Flush();
    EXPECT_TRUE(SentVideo(call.relay).empty());

    // The pattern restarts at frame 2; each frame waits for its packet.
    EXPECT_EQ(caller.base->StartSendVideo(), 1);
    EXPECT_EQ(caller.base->StartSendVideo(), -1);
    // Key frames are expected at 0, 15 and 30, so 31 frames is the least that shows two whole
    // intervals.
    const int frames = 31;
    size_t sentBefore = call.relay.SentPackets().size();
    for (int i = 0; i < frames; ++i) {
        caller.camera->Emit(1);
        // Waiting for one more packet per frame ties packet i to frame i, which the checks below
        // rely on.
        ASSERT_TRUE(call.relay.WaitSent(sentBefore + i + 1)) << i;
    }
    call.relay.Flush();
    auto sent = SentVideo(call.relay);
    ASSERT_EQ(sent.size(), size_t(frames));
    for (int i = 0; i < frames; ++i) EXPECT_EQ(IsKey(sent[i]), i % 15 == 0) << "frame " << i;

    ASSERT_TRUE(call.calleeLog.WaitFor(1 + frames));
    std::vector<std::vector<uint8_t>> pictures;
    for (auto& e : call.calleeLog.Events())
        if (e.type == MEDIA_EVENT_VIDEO) pictures.push_back(e.bytes);
    ASSERT_EQ(pictures.size(), size_t(frames));
    for (int i = 0; i < frames; ++i) {
        ASSERT_EQ(pictures[i].size(), 115200u);
        // The two frames emitted before sending used up patterns 0 and 1, so picture i is compared
        // with pattern 2 + i. The floor of 25 dB allows a mean square error of about 206, a
        // typical miss of 14 levels.
        double psnr = Psnr(pictures[i], camgrab::PatternSource::Frame(2 + i, 320, 240).bytes);
        EXPECT_GT(psnr, 25.0) << "frame " << i;
    }

    // Sending off again: frames keep coming from the camera, no packet leaves.
    caller.base->StopSendVideo();
    size_t now = call.relay.SentPackets().size();
    caller.camera->Emit(3);
    ASSERT_TRUE(seen.WaitFor(2 + frames + 3));
    EXPECT_EQ(caller.vcapture->StopCapture(), 1);
    // The counter is a local destroyed before the rig, so it must be unregistered here.
    caller.vcapture->RemoveObserver(static_cast<ViECaptureObserver*>(&seen));
    call.relay.Flush();
    EXPECT_EQ(call.relay.SentPackets().size(), now);
}

TEST(EngineVideo, FlatPictureLandsWithItsPlanesAtTheirOffsets) {
    Call call;
    call.caller.base->StartSendVideo();
    auto flat = Flat(180, 60, 200);
    auto* cb = static_cast<IVideoCallback*>(static_cast<VideoCaptureImpl*>(call.caller.Impl()));
    cb->OnVideoFrame(0, flat.data(), 115200, 320, 240);
    ASSERT_TRUE(call.calleeLog.WaitFor(2));
    auto e = call.calleeLog.Events().back();
    ASSERT_EQ(e.type, MEDIA_EVENT_VIDEO);
    ASSERT_EQ(e.bytes.size(), 115200u);
    // The first and last byte of each plane are checked, with 3 levels of slack for lossy coding.
    // The three values lie far apart, so a shifted or swapped plane would show.
    for (size_t at : {size_t(0), size_t(76799)}) EXPECT_NEAR(e.bytes[at], 180, 3) << at;
    for (size_t at : {size_t(76800), size_t(95999)}) EXPECT_NEAR(e.bytes[at], 60, 3) << at;
    for (size_t at : {size_t(96000), size_t(115199)}) EXPECT_NEAR(e.bytes[at], 200, 3) << at;
}

TEST(EngineVideo, FramesOfAnotherLengthAndBadPacketsAreDropped) {
    Call call;
    call.caller.base->StartSendVideo();
    auto* cb = static_cast<IVideoCallback*>(static_cast<VideoCaptureImpl*>(call.caller.Impl()));
    // A complete 4:2:0 picture of 320x480, 230400 bytes: its length fits its own size, and it must
    // be refused all the same. The buffer also backs the 115201-byte call with real memory.
    std::vector<uint8_t> big(320 * 480 * 3 / 2, 90);
    for (uint32_t n : {115199u, 115201u, 1u}) cb->OnVideoFrame(0, big.data(), n, 320, 240);
    cb->OnVideoFrame(0, big.data(), static_cast<uint32_t>(big.size()), 320, 480);
    call.relay.Flush();
    EXPECT_TRUE(SentVideo(call.relay).empty());
    EXPECT_TRUE(call.caller.Impl()->OnCaptureFrame(nullptr) == false);

    // A good key frame, so that the decoder has a picture to build on.
    auto flat = Flat(100, 128, 128);
    cb->OnVideoFrame(0, flat.data(), 115200, 320, 240);
    ASSERT_TRUE(call.calleeLog.WaitFor(2));
    auto good = SentVideo(call.relay).at(0);

    uint32_t id = call.relay.LastChannelId();
    std::vector<std::vector<char>> bad;
    // Garbage, a truncated packet, a header packet, an empty block.
    std::vector<uint8_t> noise(500);
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = uint8_t(i * 37 + 11);
    bad.push_back(CMediaPacket::Build(CMediaPacket::kVideo, noise.data(), int(noise.size())));
    bad.push_back(CMediaPacket::Build(CMediaPacket::kVideo, good.data(), int(good.size() / 3)));
    uint8_t header[] = {0x80, 't', 'h', 'e', 'o', 'r', 'a', 3, 2, 1};
    bad.push_back(CMediaPacket::Build(CMediaPacket::kVideo, header, sizeof(header)));
    bad.push_back(CMediaPacket::Build(CMediaPacket::kVideo, nullptr, 0));
    // A stated length longer than the block.
    {
        CMediaPacket p;
        p.PutAttribUL("PacketType", 0);
        p.PutAttribUL("MediaDataLen", static_cast<uint32_t>(good.size() + 5000));
        p.PutAttribDT(reinterpret_cast<const char*>(good.data()), int(good.size()));
        bad.push_back(p.GetData());
    }
    // The truncated packet is decoded as far as it goes (the decoder reads no further than
    // the block); every other one raises nothing.
    const size_t most[] = {0, 1, 0, 0, 0};
    for (size_t i = 0; i < bad.size(); ++i) {
        // Counting around each Inject and Flush charges a picture to the packet that caused it.
        // The limits are upper bounds, so the truncated packet may also yield none.
        size_t before = call.calleeLog.Count(MEDIA_EVENT_VIDEO);
        call.relay.Inject(id, false, bad[i]);
        call.relay.Flush();
        EXPECT_LE(call.calleeLog.Count(MEDIA_EVENT_VIDEO) - before, most[i]) << "packet " << i;
    }
    // Noise codes to more than the send buffer holds: no such packet is sent.
    std::vector<uint8_t> grain(115200);
    uint32_t seed = 1;
    for (int i = 0; i < 3; ++i) {
        // A linear congruential generator with a fixed seed gives the same noise on every run. The
        // byte comes from bits 16 to 23, as the low bits repeat soonest: the first seed becomes
        // 0x41C67EA6 and the byte 0xC6.
        for (auto& b : grain) b = uint8_t((seed = seed * 1103515245 + 12345) >> 16);
        cb->OnVideoFrame(0, grain.data(), 115200, 320, 240);
    }
    call.relay.Flush();
    for (auto& p : SentVideo(call.relay)) EXPECT_LE(p.size(), 80000u);
    for (auto& e : call.calleeLog.Events())
        if (e.type == MEDIA_EVENT_VIDEO) EXPECT_EQ(e.bytes.size(), 115200u);
}

TEST(EngineVideo, CameraChoiceAndRefusal) {
    mediafixture::LoopbackRelay relay;
    Rig rig(&relay);
    EXPECT_EQ(rig.vcapture->GetDeviceCount(), -1);
    EXPECT_EQ(rig.vcapture->GetDeviceName(0), nullptr);
    EXPECT_EQ(rig.vcapture->SetDevice(0), -1);

    rig.camera->SetCameras(2);
    ASSERT_NE(rig.vcapture->CreateDevice(), nullptr);
    EXPECT_EQ(rig.vcapture->GetDeviceCount(), 2);
    EXPECT_STREQ(rig.vcapture->GetDeviceName(1), "Test pattern 2");
    EXPECT_EQ(rig.vcapture->SetDevice(2), -1);
    EXPECT_EQ(rig.vcapture->SetDevice(-1), -1);
    EXPECT_EQ(rig.vcapture->SetDevice(1), 1);  // count - 1
    EXPECT_EQ(rig.vcapture->StartCapture(320, 240), 1);
    EXPECT_EQ(rig.vcapture->StopCapture(), 1);
    EXPECT_EQ(rig.vcapture->GetDeviceCount(), -1);  // the object is gone

    // No camera: SetDevice(0) is refused, StartCapture shows the refusal once.
    std::vector<std::string> shown;
    // The handler captures shown by reference, so it is cleared below before an ASSERT can leave
    // the test.
    SetCameraRefusalHandler([&](const char* text) { shown.push_back(text); });
    rig.camera->SetCameras(0);
    rig.vcapture->CreateDevice();
    EXPECT_EQ(rig.vcapture->GetDeviceCount(), 0);
    EXPECT_EQ(rig.vcapture->SetDevice(0), -1);
    EXPECT_EQ(rig.vcapture->StartCapture(320, 240), -1);
    SetCameraRefusalHandler(nullptr);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], "无法连接摄像机");
    rig.vcapture->StopCapture();
}

TEST(EngineVideo, PlayWindowsAreKeyedByWindow) {
    mediafixture::LoopbackRelay relay;
    Rig rig(&relay);
    int a = 0, b = 0;
    auto pic = Flat(16, 128, 128);
    EXPECT_FALSE(rig.vplay->ShowFrame(&a, pic.data(), 115200));
    EXPECT_TRUE(rig.vplay->CreatePlayWnd(&a, 320, 240, 0));
    EXPECT_FALSE(rig.vplay->CreatePlayWnd(&a, 320, 240, 0));
    EXPECT_FALSE(rig.vplay->CreatePlayWnd(nullptr, 320, 240, 0));  // the player refuses it
    EXPECT_TRUE(rig.vplay->CreatePlayWnd(&b, 320, 240, 0));
    EXPECT_TRUE(rig.vplay->ShowFrame(&a, pic.data(), 115200));
    EXPECT_FALSE(rig.vplay->Unused4(1, 2));
    {
        std::lock_guard<std::mutex> lock(rig.video->mutex);
        // One for a, one for the null window and one for b; the second request for a is refused
        // before a player is made.
        EXPECT_EQ(rig.video->made, 3);
        EXPECT_EQ(rig.video->released, 1);  // the refused one
        EXPECT_EQ(rig.video->shown[&a].size(), 1u);
        EXPECT_TRUE(rig.video->shown[&b].empty());
    }
    EXPECT_TRUE(rig.vplay->ReleasePlayWnd(&a));
    EXPECT_FALSE(rig.vplay->ReleasePlayWnd(&a));
    EXPECT_FALSE(rig.vplay->ShowFrame(&a, pic.data(), 115200));
    EXPECT_TRUE(rig.vplay->CreatePlayWnd(&a, 320, 240, 0));
}

}  // namespace
}  // namespace enginetest
