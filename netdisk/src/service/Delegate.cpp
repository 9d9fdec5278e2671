/*
 * Keeps listeners in the order they were added, each as an owned clone under the token Remove
 * takes; adding an equal delegate again returns the first one's token.
 */
#include "qzcloud/Delegate.h"

int CDelegateList::Add(const CDelegateBase& delegate) {
    for (const auto& e : m_items)
        if (e.delegate->Equals(delegate)) return e.token;
    if (m_capacity == 0) m_capacity = 11;
    const int token = m_nextToken++;
    m_items.push_back({token, std::unique_ptr<CDelegateBase>(delegate.Clone())});
    if (static_cast<int>(m_items.size()) >= m_capacity) m_capacity *= 2;
    m_items.reserve(static_cast<size_t>(m_capacity));
    return token;
}

bool CDelegateList::Remove(int token) {
    for (auto it = m_items.begin(); it != m_items.end(); ++it) {
        if (it->token == token) {
            m_items.erase(it);
            return true;
        }
    }
    return false;
}

// Stops at the first listener that returns false, which lets one listener veto a step.
bool CDelegateList::Notify(void* record) {
    // A listener may add another while the list runs: walk by index.
    for (size_t i = 0; i < m_items.size(); ++i)
        if (!m_items[i].delegate->Invoke(record)) return false;
    return true;
}
