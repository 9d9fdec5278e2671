#pragma once
// Listener lists: a delegate binds one object to one of its member operations; a list calls
// them in order and stops at the first false.
#include <cstdint>
#include <memory>
#include <typeinfo>
#include <vector>

class CDelegateBase {
public:
    virtual ~CDelegateBase() = default;
    virtual CDelegateBase* Clone() const = 0;
    virtual bool Invoke(void* record) = 0;
    virtual bool Equals(const CDelegateBase& other) const = 0;
    bool operator==(const CDelegateBase& other) const { return Equals(other); }
};

template <class T, class R = void>
class CDelegate : public CDelegateBase {
public:
    using Target = bool (T::*)(R*);
    CDelegate(T* object, Target target) : m_object(object), m_target(target) {}
    CDelegateBase* Clone() const override { return new CDelegate(*this); }
    bool Invoke(void* record) override { return (m_object->*m_target)(static_cast<R*>(record)); }
    bool Equals(const CDelegateBase& other) const override {
        auto* o = dynamic_cast<const CDelegate*>(&other);
        return o && o->m_object == m_object && o->m_target == m_target;
    }

private:
    T* m_object;
    Target m_target;
};

class CDelegateList {
public:
    CDelegateList() = default;
    CDelegateList(const CDelegateList&) = delete;
    CDelegateList& operator=(const CDelegateList&) = delete;

    // Stores a clone and returns its token (never 0); an equal delegate already listed keeps
    // its token, which is returned again.
    int Add(const CDelegateBase& delegate);
    // Removes the delegate of that token; false when none.
    bool Remove(int token);
    // Calls every delegate in order; the first false ends the delivery and is returned.
    bool Notify(void* record);
    int Count() const { return static_cast<int>(m_items.size()); }
    // Starts at 11 and doubles when the count reaches it.
    int Capacity() const { return m_capacity; }

private:
    struct Entry {
        int token;
        std::unique_ptr<CDelegateBase> delegate;
    };
    std::vector<Entry> m_items;
    int m_capacity = 0;
    int m_nextToken = 1;
};
