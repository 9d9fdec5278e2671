/*
 * Downloads the scene list on worker threads, keeps the store up to date with it and hands out an
 * immutable set of scenes and maps. Start launches Run, which fetches, parses with ReadScenePage,
 * writes a newer page to the store and publishes what the store then holds. The lock guards the
 * worker list and the stop flag. The publish callback runs on the worker, so it must not call Join
 * or Stop.
 */
#include "SceneList.h"

#include <pugixml.hpp>

#include <charconv>
#include <cstdio>

#include "qzbase/HttpRequest.h"
#include "srvlink/DBManager.h"

namespace talkhub::history {

namespace {
constexpr uint32_t kUpdateId = 2, kUpdateType = 1;
// The scene list is a short XML page.
constexpr size_t kMaxScenePage = 2 * 1024 * 1024;

std::u16string FromUtf8(const char* text) {
    const QByteArray bytes(text);
    return QString::fromUtf8(bytes).toStdU16String();
}

// XPath positions count from 1. A missing attribute comes back as empty text, because pugixml's
// null handles give an empty value.
std::u16string Attribute(const pugi::xml_document& doc, int index, const char* name) {
    char path[1024];
    std::snprintf(path, sizeof path, "/scenelist/scene[%d]/@%s", index, name);
    const pugi::xpath_node node = doc.select_node(path);
    return FromUtf8(node.attribute().value());
}
}  // namespace

SceneSetPtr MakeSceneSet(std::vector<tagRvsScene> scenes) {
    auto set = std::make_shared<tagSceneSet>();
    // The maps are built first, since the move below empties the vector.
    set->maps = BuildSceneMaps(scenes);
    set->scenes = std::move(scenes);
    return set;
}

std::optional<tagScenePage> ReadScenePage(const std::string& xml) {
    pugi::xml_document doc;
    if (!doc.load_buffer(xml.data(), xml.size())) return std::nullopt;
    tagScenePage page;
    const pugi::xpath_node stamp = doc.select_node("/scenelist/@update_time");
    if (stamp) {
        const std::string text = stamp.attribute().value();
        uint32_t value = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        // The whole text must be a number that fits 32 bits: "123" counts, while "123x", "-1" and
        // empty text leave the stamp unset.
        if (ec == std::errc() && end == text.data() + text.size() && !text.empty()) page.updateTime = value;
    }
    const int count = static_cast<int>(pugi::xpath_query("count(/scenelist/scene)").evaluate_number(doc));
    for (int i = 1; i <= count; ++i) {
        tagRvsScene scene;
        scene.scenecode = Attribute(doc, i, "code");
        scene.scenename = Attribute(doc, i, "name");
        scene.captionmatch = Attribute(doc, i, "caption");
        scene.urlmatch = Attribute(doc, i, "url");
        scene.appnamematch = Attribute(doc, i, "appname");
        page.scenes.push_back(std::move(scene));
    }
    return page;
}

CSceneListLoader::CSceneListLoader(Pause pause) : m_pause(std::move(pause)) {}

CSceneListLoader::~CSceneListLoader() { Stop(); }

void CSceneListLoader::Start(std::string url, CDBManager* store, Publish publish) {
    std::lock_guard lock(m_lock);
    // Lets the loader be used again after a Stop.
    m_stopping = false;
    m_workers.emplace_back([this, url = std::move(url), store, publish = std::move(publish)] { Run(url, store, publish); });
}

void CSceneListLoader::Stop() {
    {
        // The flag changes under the lock so that a worker about to sleep in Wait cannot miss the
        // wake-up.
        std::lock_guard lock(m_lock);
        m_stopping = true;
    }
    m_wake.notify_all();
    Join();
}

void CSceneListLoader::Join() {
    std::vector<std::thread> workers;
    {
        std::lock_guard lock(m_lock);
        // The threads are joined outside the lock, because Run and Wait take it too and would
        // otherwise never finish.
        workers.swap(m_workers);
    }
    for (std::thread& t : workers)
        if (t.joinable()) t.join();
}

void CSceneListLoader::Wait(std::chrono::milliseconds ms) {
    if (m_pause) return m_pause(ms);
    std::unique_lock lock(m_lock);
    m_wake.wait_for(lock, ms, [this] { return m_stopping; });
}

void CSceneListLoader::Run(const std::string& url, CDBManager* store, const Publish& publish) {
    std::optional<tagScenePage> page;
    for (int attempt = 0; attempt < kAttempts && !page; ++attempt) {
        {
            std::lock_guard lock(m_lock);
            if (m_stopping) break;
        }
        std::string reply, cookie;
        QZ_Base::HttpRequestData(url, "", reply, "", cookie, true, kMaxScenePage);
        page = ReadScenePage(reply);
        // The first failure is retried at once; a pause follows only from the second on.
        if (!page && attempt > 0) Wait(kRetryPause);
    }
    if (!store) return;
    if (page && page->updateTime) {
        unsigned long stored = 0;
        store->GetTimeStamp(kUpdateId, kUpdateType, &stored);
        // With 500 stored, a page stamped 500 is skipped and 501 is written. The stamp goes in
        // after the scenes, so a run broken off between them leaves the old stamp and the page is
        // taken again.
        if (*page->updateTime > stored) {
            for (const tagRvsScene& scene : page->scenes) store->UpdateRvsScene(scene);
            store->UpdateTimeStamp(kUpdateId, kUpdateType, *page->updateTime);
        }
    }
    if (!publish) return;
    std::vector<tagRvsScene> scenes;
    // Read back from the store, so a failed or stopped download still publishes the list known so
    // far.
    store->SelectRvsSceneList(scenes);
    publish(MakeSceneSet(std::move(scenes)));
}

}  // namespace talkhub::history
