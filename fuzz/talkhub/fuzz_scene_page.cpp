// Scene-list pages (any bytes) through the assistant's reader and on into the match maps and
// the lookups: no crash, every match piece non-empty, a found scene is one of the page's.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include <QString>

#include "RvsScene.h"
#include "SceneList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string xml(reinterpret_cast<const char*>(data), size);
    const auto page = talkhub::history::ReadScenePage(xml);
    if (!page) return 0;
    const talkhub::history::tagSceneMaps maps = talkhub::history::BuildSceneMaps(page->scenes);
    std::set<QString> codes;
    for (const tagRvsScene& s : page->scenes) codes.insert(QString::fromStdU16String(s.scenecode));
    for (const auto* m : {&maps.caption, &maps.url, &maps.program})
        for (const auto& [piece, code] : *m) {
            if (piece.isEmpty()) std::abort();
            if (!codes.count(code)) std::abort();
        }
    const QString probe = QString::fromUtf8(xml.substr(0, 64).c_str());
    const QString found = talkhub::history::SceneByAddress(probe, probe, maps);
    if (!found.isEmpty() && !codes.count(found)) std::abort();
    // The set the UI thread reads is made of the same scenes.
    if (talkhub::history::MakeSceneSet(page->scenes)->scenes.size() > page->scenes.size()) std::abort();
    return 0;
}
