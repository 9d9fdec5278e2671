#pragma once
// The callback list of the engine's observers, and the locked list around it.
#include <cstddef>
#include <new>
#include <vector>

#include <qzbase/CritSec.h>

namespace qzavengine {

class CDelegateBase {
public:
    virtual ~CDelegateBase() = default;
    virtual CDelegateBase* Clone() const = 0;
    virtual bool Invoke(const void* event) = 0;
    virtual bool Same(const CDelegateBase& other) const = 0;
    virtual const void* Object() const = 0;
};

// An observer object and the member it is called through.
template <class T, class E>
class CMemberDelegate final : public CDelegateBase {
public:
    using Handler = bool (T::*)(const E*);
    CMemberDelegate(T* object, Handler handler) : m_object(object), m_handler(handler) {}
    CDelegateBase* Clone() const override { return new (std::nothrow) CMemberDelegate(*this); }
    bool Invoke(const void* event) override { return (m_object->*m_handler)(static_cast<const E*>(event)); }
    bool Same(const CDelegateBase& other) const override {
        auto* o = dynamic_cast<const CMemberDelegate*>(&other);
        return o && o->m_object == m_object && o->m_handler == m_handler;
    }
    const void* Object() const override { return m_object; }

private:
    T* m_object;
    Handler m_handler;
};

// A growable array of delegates: adding clones one unless the same object and handler are in;
// the capacity starts at 11 and doubles, and an add whose growth fails is dropped; removing
// closes the gap; invoking calls each in order and stops at the first false.
class CDelegate {
public:
    CDelegate() = default;
    CDelegate(const CDelegate&) = delete;
    CDelegate& operator=(const CDelegate&) = delete;
    ~CDelegate() {
        for (size_t i = 0; i < m_count; ++i) delete m_items[i];
        delete[] m_items;
    }

    bool Add(const CDelegateBase& d) {
        if (Find(d) >= 0) return false;
        if (m_count == m_capacity) {
            size_t capacity = m_capacity ? m_capacity * 2 : 11;
            auto** items = new (std::nothrow) CDelegateBase*[capacity];
            if (!items) return false;
            for (size_t i = 0; i < m_count; ++i) items[i] = m_items[i];
            delete[] m_items;
            m_items = items;
            m_capacity = capacity;
        }
        CDelegateBase* copy = d.Clone();
        if (!copy) return false;
        m_items[m_count++] = copy;
        return true;
    }

    bool Remove(const CDelegateBase& d) {
        long at = Find(d);
        if (at < 0) return false;
        delete m_items[at];
        for (size_t i = static_cast<size_t>(at) + 1; i < m_count; ++i) m_items[i - 1] = m_items[i];
        --m_count;
        return true;
    }

    // Calls every entry whose object `skip` does not name; false when one returned false.
    template <class Skip>
    bool Invoke(const void* event, Skip skip) {
        for (size_t i = 0; i < m_count; ++i) {
            if (skip(m_items[i]->Object())) continue;
            if (!m_items[i]->Invoke(event)) return false;
        }
        return true;
    }

    size_t Count() const { return m_count; }
    size_t Capacity() const { return m_capacity; }

private:
    long Find(const CDelegateBase& d) const {
        for (size_t i = 0; i < m_count; ++i)
            if (m_items[i]->Same(d)) return static_cast<long>(i);
        return -1;
    }

    CDelegateBase** m_items = nullptr;
    size_t m_count = 0;
    size_t m_capacity = 0;
};

// Observers of one kind behind one lock, held for a whole delivery. A change made during a
// delivery (by an observer, on the delivering thread) applies once the delivery is over; a
// removed observer is not called again, even later in the same delivery. Other threads wait for
// the lock, so a removal returns only when no delivery to that observer runs.
template <class T, class E>
class ObserverList {
public:
    using Handler = bool (T::*)(const E*);
    explicit ObserverList(Handler handler) : m_handler(handler) {}

    CCritSec& Lock() { return m_lock; }

    void Add(T* observer) {
        if (!observer) return;
        CAutoLock lock(&m_lock);
        if (m_depth > 0) {
            m_pending.push_back({true, observer});
            return;
        }
        m_list.Add(CMemberDelegate<T, E>(observer, m_handler));
    }

    void Remove(T* observer) {
        if (!observer) return;
        CAutoLock lock(&m_lock);
        if (m_depth > 0) {
            m_removed.push_back(observer);
            m_pending.push_back({false, observer});
            return;
        }
        m_list.Remove(CMemberDelegate<T, E>(observer, m_handler));
    }

    bool Notify(const E* event) {
        CAutoLock lock(&m_lock);
        ++m_depth;
        bool all = m_list.Invoke(event, [this](const void* o) {
            for (const T* r : m_removed)
                if (r == o) return true;
            return false;
        });
        if (--m_depth == 0 && !m_pending.empty()) {
            std::vector<Change> pending;
            pending.swap(m_pending);
            m_removed.clear();
            for (const Change& c : pending) {
                CMemberDelegate<T, E> d(c.observer, m_handler);
                if (c.add)
                    m_list.Add(d);
                else
                    m_list.Remove(d);
            }
        }
        return all;
    }

    size_t Count() {
        CAutoLock lock(&m_lock);
        return m_list.Count();
    }

private:
    struct Change {
        bool add;
        T* observer;
    };
    Handler m_handler;
    CCritSec m_lock;
    CDelegate m_list;
    int m_depth = 0;
    std::vector<Change> m_pending;
    std::vector<const T*> m_removed;
};

}  // namespace qzavengine
