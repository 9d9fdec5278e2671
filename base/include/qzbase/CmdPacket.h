#pragma once
// The command packet: named text attributes (sorted by key) and an optional raw data block.
// The attributes live in one buffer of "<key=value>" entries, found through an index sorted
// by key; while nothing was replaced out of order the buffer is the text form itself.
#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

class CCmdPacket {
public:
    CCmdPacket() = default;
    CCmdPacket(const std::string& xns, const std::string& cmd, uint32_t fromuid, uint32_t touid);
    CCmdPacket(const char* data, int length);
    CCmdPacket(const CCmdPacket& other) = default;
    CCmdPacket(CCmdPacket&& other) noexcept = default;
    CCmdPacket& operator=(const CCmdPacket& other) = default;
    CCmdPacket& operator=(CCmdPacket&& other) noexcept = default;
    virtual ~CCmdPacket() = default;

    // A key is valid when it holds none of '<', '=', '>' or NUL.
    static bool IsValidKey(std::string_view key);

    // Writers: each adds the key or replaces its value; an invalid key is refused (false).
    bool PutAttrib(const std::string& key, const std::string& value);
    bool PutAttrib(const std::string& key, const char* value);
    bool PutAttrib(const std::string& key, const std::u16string& value);
    bool PutAttrib(const std::u16string& key, const std::u16string& value);
    bool PutAttribUL(const std::string& key, uint32_t value);
    bool PutAttribUN(const std::string& key, unsigned int value);
    bool PutAttribUS(const std::string& key, uint16_t value);
    bool PutAttribUC(const std::string& key, uint8_t value);
    bool PutAttribBL(const std::string& key, bool value);
    void PutAttribDT(const char* data, int length);

    std::string GetAttrib(const std::string& key) const;
    std::u16string GetAttrib(const std::u16string& key) const;
    uint32_t GetAttribUL(const std::string& key) const;
    unsigned int GetAttribUN(const std::string& key) const;
    uint16_t GetAttribUS(const std::string& key) const;
    uint8_t GetAttribUC(const std::string& key) const;
    bool GetAttribBL(const std::string& key) const;
    const char* GetAttribDT(int& length) const;

    bool HasAttrib(const std::string& key) const { return Find(key) != nullptr; }
    void RemoveAttrib(const std::string& key);
    // The attributes as they are stored (values escaped), in key order: a copy.
    std::map<std::string, std::string> Attribs() const;
    size_t AttribCount() const { return m_index.size(); }
    // Bytes of the text form.
    size_t TextSize() const { return m_textSize; }

    void SetXns(const std::string& xns) { PutAttrib("xns", xns); }
    std::string GetXns() const { return GetAttrib("xns"); }
    void SetCmd(const std::string& cmd) { PutAttrib("cmd", cmd); }
    std::string GetCmd() const { return GetAttrib("cmd"); }
    void SetFromUID(uint32_t uid) { PutAttribUL("fromuid", uid); }
    uint32_t GetFromUID() const { return GetAttribUL("fromuid"); }
    void SetToUID(uint32_t uid) { PutAttribUL("touid", uid); }
    uint32_t GetToUID() const { return GetAttribUL("touid"); }

    // Text form: "<key=value>" for every attribute in key order.
    std::string GetString() const;
    void SetString(std::string_view text);
    // Binary form: u32 big-endian (text length + 1), the text, NUL, the data block.
    // The buffer is the caller's; an empty result means it could not be built.
    std::vector<char> GetData() const;
    void SetData(const char* data, int length);
    void SetData(std::string_view text, const char* data, int length);

    // Storage for one packet; the caller constructs and destroys the packet in it.
    // Safe to call from any thread.
    static void* NewCmdPacket();
    static void DeleteCmdPacket(void* p);
    static std::atomic<unsigned int> s_uNumAllocsInHeap;

    // Decimal parse as the C library's strtoul does it (wraps a leading minus, clamps).
    static uint32_t ParseUL(std::string_view text);

private:
    // One attribute: its entry "<key=value>" starts at m_text[at].
    struct Entry {
        uint32_t at;
        uint32_t keyLen;
        uint32_t valueLen;
    };
    std::string_view KeyOf(const Entry& e) const { return {m_text.data() + e.at + 1, e.keyLen}; }
    std::string_view ValueOf(const Entry& e) const { return {m_text.data() + e.at + 2 + e.keyLen, e.valueLen}; }
    const Entry* Find(std::string_view key) const;
    // Adds or replaces the key with the value; `escape` writes each '>' of it as "/:}".
    bool PutStored(std::string_view key, std::string_view value, bool escape = false);
    // Drops the entry's bytes at the end of m_text, or marks the buffer as holding a dead one.
    void Release(const Entry& e);
    // The entries written anew in key order, once dead bytes outweigh live ones.
    void CompactIfWasteful();
    void Compact();
    // The text form written at `out` (m_textSize bytes, no NUL); returns its end.
    char* WriteText(char* out) const;

    std::string m_text;           // the entries; dead ones remain until compacted
    std::vector<Entry> m_index;   // sorted by key
    size_t m_textSize = 0;        // bytes of the text form
    bool m_packed = true;         // m_text is the text form, nothing more
    std::vector<char> m_data;
};
