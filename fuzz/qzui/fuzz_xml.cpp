// libFuzzer target for the skin framework's XML reader: any bytes, every encoding it detects.
#include <cstddef>
#include <cstdint>

#include "qzui/XMLElement.h"

namespace {

// Touches every node so that a broken tree shows up under the sanitizers.
size_t Walk(const CXMLElement* e, int depth) {
    size_t n = static_cast<size_t>(e->m_strName.size() + e->m_strValue.size());
    for (auto it = e->m_mapAttributes.cbegin(); it != e->m_mapAttributes.cend(); ++it) {
        n += static_cast<size_t>(it.value()->m_strValue.size());
        if (it.value()->m_pOwner != e) __builtin_trap();
    }
    for (const CXMLElement* child : e->m_lstChildren) {
        if (child->m_pOwner != e || depth > CXMLElement::kMaxDepth) __builtin_trap();
        n += Walk(child, depth + 1);
    }
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (bool requireDeclaration : {false, true}) {
        const auto root = CXMLElement::LoadFromBytes(data, size, requireDeclaration);
        if (root) Walk(root.get(), 0);
    }
    return 0;
}
