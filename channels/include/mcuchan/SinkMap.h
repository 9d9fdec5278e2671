#pragma once
// The sinks of a media channel under one lock, held while a frame is handed to each.
#include <atomic>
#include <cstdint>
#include <map>

#include "qzbase/CritSec.h"

namespace mcuchan {

template <class Sink>
class SinkMap {
public:
    void Add(uint32_t id, Sink* s) {
        CAutoLock g(&m_lock);
        m_sinks[id] = s;
        m_dirty = true;
    }
    void Remove(uint32_t id) {
        CAutoLock g(&m_lock);
        m_sinks.erase(id);
    }
    bool IsEmpty() {
        CAutoLock g(&m_lock);
        return m_dirty && m_sinks.empty();
    }
    bool IsDirty() const { return m_dirty; }
    int Count() {
        CAutoLock g(&m_lock);
        return int(m_sinks.size());
    }
    bool HasActive() {
        CAutoLock g(&m_lock);
        for (auto& [id, s] : m_sinks)
            if (s->IsSinkActive()) return true;
        return false;
    }
    template <class F>
    void ForEach(F f) {
        CAutoLock g(&m_lock);
        for (auto& [id, s] : m_sinks) f(*s);
    }
    // Stops at the first sink for which `f` is true.
    template <class F>
    bool Any(F f) {
        CAutoLock g(&m_lock);
        for (auto& [id, s] : m_sinks)
            if (f(*s)) return true;
        return false;
    }
    // The smallest backlog among the active sinks: 0 at once for an idle one, at most
    // `ceiling`, 0 without an active sink.
    int Backlog(int ceiling) {
        CAutoLock g(&m_lock);
        int least = ceiling;
        bool any = false;
        for (auto& [id, s] : m_sinks) {
            if (!s->IsSinkActive()) continue;
            any = true;
            const int b = s->GetSinkBacklog();
            if (b <= 0) return 0;
            if (b < least) least = b;
        }
        return any ? least : 0;
    }

private:
    CCritSec m_lock;
    std::map<uint32_t, Sink*> m_sinks;
    std::atomic<bool> m_dirty{false};
};

}  // namespace mcuchan
