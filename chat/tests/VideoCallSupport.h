#pragma once
// Video calls in the tests: a recording ringer, and call engines on synthetic devices (a
// pattern camera, a paced microphone, a recording speaker) for each side in the order the
// engines are made.
#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <avengine/MediaStream.h>
#include <camgrab/VideoCapture.h>
#include <micgrab/AudioCapture.h>
#include <waveplay/AudioPlayer.h>
#include <waveplay/WaveFile.h>

#include "DlgMsg.h"
#include "DlgVideoCall.h"
#include "qzui/LeftTopMsgWnd.h"
#include "qzui/controls/HyperLink.h"

namespace chattest {

// "loop <file name>" and "stop", in order.
class RecordingRinger : public waveplay::IRinger {
public:
    bool Loop(const std::string& path) override {
        std::lock_guard<std::mutex> g(m_lock);
        m_calls.push_back("loop " + path.substr(path.find_last_of('/') + 1));
        return true;
    }
    void Stop() override {
        std::lock_guard<std::mutex> g(m_lock);
        m_calls.push_back("stop");
    }
    std::vector<std::string> Calls() const {
        std::lock_guard<std::mutex> g(m_lock);
        return m_calls;
    }
    size_t Count(const std::string& c) const {
        std::lock_guard<std::mutex> g(m_lock);
        return size_t(std::count(m_calls.begin(), m_calls.end(), c));
    }
    // The sound playing now: the last loop unless a stop followed it.
    std::string Playing() const {
        std::lock_guard<std::mutex> g(m_lock);
        if (m_calls.empty() || m_calls.back() == "stop") return {};
        return m_calls.back().substr(5);
    }

private:
    mutable std::mutex m_lock;
    std::vector<std::string> m_calls;
};

// The devices of one side's engines.
struct CallDevices {
    std::shared_ptr<camgrab::PatternSource> camera = std::make_shared<camgrab::PatternSource>(2);
    std::shared_ptr<micgrab::PushSource> mic = std::make_shared<micgrab::PushSource>();
    std::shared_ptr<waveplay::RecordingSink::State> sink = std::make_shared<waveplay::RecordingSink::State>();
};

// Engines for call windows from now on: the first made on sides[0]'s devices, the next on
// sides[1]'s, and so on (the last side again when there are more); on these streams.
class CallEngines {
public:
    CallEngines(qzavengine::MediaStreamFactory* streams, size_t sides) : m_streams(streams), m_sides(sides) {
        CIMVideoDlg::SetEngineFactory([this] {
            CallDevices& d = m_sides[std::min(m_made++, m_sides.size() - 1)];
            qzavengine::EngineParts parts;
            parts.streams = m_streams;
            parts.makeCapture = [mic = d.mic](IAudioCaptureCallback* cb) { return micgrab::CreateAudioCapture(cb, mic); };
            parts.makePlayer = [sink = d.sink] {
                return waveplay::CreatePlayer(std::make_unique<waveplay::RecordingSink>(sink));
            };
            parts.makeVideoCapture = [camera = d.camera](IVideoCallback* cb) {
                return camgrab::CreateVideoCapture(cb, camera);
            };
            return qzavengine::CreateEngine(parts);
        });
    }
    ~CallEngines() { CIMVideoDlg::SetEngineFactory(nullptr); }
    CallDevices& Side(size_t i) { return m_sides[i]; }
    size_t Made() const { return m_made; }

private:
    qzavengine::MediaStreamFactory* m_streams;
    std::vector<CallDevices> m_sides;
    size_t m_made = 0;
};

// The text of the window's notice bar while it is shown.
inline QString NoticeOf(CDlgMsg* dlg) {
    CLeftTopMsgWnd* n = dlg->Left().Notice();
    if (!n || !dlg->Left().IsNoticeShown()) return {};
    for (CHyperLink* l : n->findChildren<CHyperLink*>())
        if (l->GetLabel().size() > 1) return l->GetLabel();
    return {};
}

}  // namespace chattest
