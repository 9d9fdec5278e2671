#pragma once
// Receiving half of the stream format: one validation header, then length-prefixed frames.
#include <cstdint>

namespace netio {

class CFrame {
public:
    CFrame() = default;
    ~CFrame() { Reset(); }
    CFrame(const CFrame&) = delete;
    CFrame& operator=(const CFrame&) = delete;

    virtual void Reset();
    // Takes newly received bytes and delivers every complete unit in order. False means
    // the link must be closed: bad arguments, no memory, a header or frame over its bound,
    // or a unit refused by its receiver.
    virtual bool Append(const char* data, int len);
    bool IsValidated() const { return m_validated; }
    int GetHeldBytes() const { return m_used; }

protected:
    // Pointers are into the buffer and valid during the call only.
    virtual bool OnFrame(const char* data, int len) = 0;
    virtual bool OnValidate(uint32_t type, const char* data, int len) = 0;

private:
    // The length of the unit (header or frame) at p: 0 while its length is not in yet, -1
    // when it is over its bound.
    int UnitSize(const char* p, int avail) const;
    bool Deliver(const char* unit, int size);
    // Keeps bytes of a unit that is not complete yet.
    bool Hold(const char* data, int len);

    char* m_buffer = nullptr;
    int m_capacity = 0;
    int m_used = 0;
    bool m_validated = false;
};

inline uint32_t ReadBE32(const char* p) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return (uint32_t{u[0]} << 24) | (uint32_t{u[1]} << 16) | (uint32_t{u[2]} << 8) | u[3];
}
inline void WriteBE32(char* p, uint32_t v) {
    p[0] = static_cast<char>(v >> 24);
    p[1] = static_cast<char>(v >> 16);
    p[2] = static_cast<char>(v >> 8);
    p[3] = static_cast<char>(v);
}

}  // namespace netio
