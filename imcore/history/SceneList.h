#pragma once
// The knowledge assistant's scene list: the page the knowledge base serves, read into the
// store on a worker thread, and the set of scenes and match maps the UI thread looks up.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "RvsScene.h"

class CDBManager;

namespace talkhub::history {

// The scenes and their match maps, published to the UI thread only as a whole.
struct tagSceneSet {
    std::vector<tagRvsScene> scenes;  // by code
    tagSceneMaps maps;
};
using SceneSetPtr = std::shared_ptr<const tagSceneSet>;
SceneSetPtr MakeSceneSet(std::vector<tagRvsScene> scenes);

// One scene-list page. `updateTime` is empty when the root has no usable "update_time".
struct tagScenePage {
    std::optional<uint32_t> updateTime;
    std::vector<tagRvsScene> scenes;
};
// The page read through its XPaths; none when the text is not an XML document.
std::optional<tagScenePage> ReadScenePage(const std::string& xml);

// Runs one download per Start on a worker of its own. Join waits for every worker; Stop
// (and the destructor) also cuts a pending pause short and skips the attempts left.
class CSceneListLoader {
public:
    using Pause = std::function<void(std::chrono::milliseconds)>;
    using Publish = std::function<void(SceneSetPtr)>;
    static constexpr std::chrono::milliseconds kRetryPause{2500};
    static constexpr int kAttempts = 3;

    // Without a pause the worker waits on its own clock, cut short by Join.
    explicit CSceneListLoader(Pause pause = {});
    ~CSceneListLoader();
    CSceneListLoader(const CSceneListLoader&) = delete;
    CSceneListLoader& operator=(const CSceneListLoader&) = delete;

    // Fetches `url`; a newer page goes into the store; then the stored list is published.
    void Start(std::string url, CDBManager* store, Publish publish);
    void Join();
    void Stop();

private:
    void Run(const std::string& url, CDBManager* store, const Publish& publish);
    void Wait(std::chrono::milliseconds ms);

    Pause m_pause;
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_stopping = false;
    std::vector<std::thread> m_workers;
};

}  // namespace talkhub::history
