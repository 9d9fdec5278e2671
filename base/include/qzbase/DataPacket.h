#pragma once
// Binary packet writer and reader, owned byte buffers, the buffer pool and the pointer list.
#include <cstddef>
#include <cstdint>
#include <string>

#include "qzbase/CritSec.h"

// Growable writer. Write8/16/32/64 use machine order, operator<< network order.
// A failed growth empties the packet and sets the failure flag, which stays set until Reset().
class CDataOutPacket {
public:
    explicit CDataOutPacket(bool owns = true, int initialSize = 1024);
    virtual ~CDataOutPacket();
    CDataOutPacket(const CDataOutPacket&) = delete;
    CDataOutPacket& operator=(const CDataOutPacket&) = delete;

    void Reset();
    int GetLength() const { return static_cast<int>(m_cursor - m_start); }
    char* GetData() const { return m_start; }
    // True when a write was lost because the buffer could not grow.
    bool IsFailed() const { return m_failed; }

    char* Skip(int n);
    char* SetCursor(char* p);

    void Write8(uint8_t v);
    void Write16(uint16_t v);
    void Write32(uint32_t v);
    void Write64(uint32_t v);  // four bytes, as Write32
    void WriteData(const void* bytes, int n);
    void WriteString(const char* text, int n);

    CDataOutPacket& operator<<(uint8_t v);
    CDataOutPacket& operator<<(uint16_t v);
    CDataOutPacket& operator<<(unsigned int v);
    CDataOutPacket& operator<<(unsigned long v);  // four bytes on the wire
    CDataOutPacket& operator<<(const char* s);
    CDataOutPacket& operator<<(const std::string& s);
    CDataOutPacket& operator<<(bool v);

    // The reallocation used for growth; tests replace it to simulate exhaustion.
    using ReallocFn = void* (*)(void*, size_t);
    static ReallocFn s_realloc;

private:
    bool Ensure(size_t need, size_t newCapacity);

    char* m_start = nullptr;
    char* m_cursor = nullptr;
    size_t m_capacity = 0;
    bool m_owns;
    bool m_failed = false;
};

// Bounded reader over a caller's buffer; never reads outside it.
class CDataInPacket {
public:
    CDataInPacket(const char* data, int size);

    uint8_t Read8();
    uint16_t Read16();
    uint32_t Read32();
    uint32_t Read64();  // four bytes, as Read32
    const char* ReadData(int& n) const;
    int Forward(int n);
    int GetLeft() const { return static_cast<int>(m_end - m_pos); }

    CDataInPacket& operator>>(bool& v);
    CDataInPacket& operator>>(uint8_t& v);
    CDataInPacket& operator>>(uint16_t& v);
    CDataInPacket& operator>>(unsigned int& v);
    CDataInPacket& operator>>(unsigned long& v);
    CDataInPacket& operator>>(const char*& s);
    CDataInPacket& operator>>(std::string& s);
    template <size_t N>
    CDataInPacket& operator>>(char (&arr)[N]) {
        ReadString(arr, N);
        return *this;
    }
    // Copies the next string into buf (capacity cap bytes, NUL included); a longer
    // string is cut to cap - 1 bytes, but the whole string is consumed.
    void ReadString(char* buf, size_t cap);

private:
    // Locates the next string; returns false when it is unreadable.
    bool NextString(const char*& text, size_t& len);

    const char* m_start;
    const char* m_pos;
    const char* m_end;
};

class CDataBuffer {
public:
    CDataBuffer() = default;
    virtual ~CDataBuffer();
    CDataBuffer(const CDataBuffer&) = delete;
    CDataBuffer& operator=(const CDataBuffer&) = delete;

    bool StoreData(const void* bytes, int n);
    char* GetData() const { return m_data; }
    int GetLen() const { return m_len; }

private:
    char* m_data = nullptr;
    int m_len = 0;
    int m_capacity = 0;
};

// Untyped pointer list; never owns the pointers.
class CListPtr {
public:
    class iterator {
    public:
        iterator() = default;
        virtual ~iterator() = default;
        void* operator*() const { return m_node ? m_node->m_ptr : nullptr; }
        iterator& operator++() { m_node = m_node->m_next; return *this; }
        iterator operator++(int) { iterator t = *this; m_node = m_node->m_next; return t; }
        iterator& operator--() { m_node = m_node->m_prev; return *this; }
        bool operator==(const iterator& o) const { return m_node == o.m_node; }
        bool operator!=(const iterator& o) const { return m_node != o.m_node; }

    private:
        friend class CListPtr;
        struct Node {
            void* m_ptr = nullptr;
            Node* m_next = nullptr;
            Node* m_prev = nullptr;
        };
        explicit iterator(Node* n) : m_node(n) {}
        Node* m_node = nullptr;
    };

    CListPtr();
    virtual ~CListPtr();
    CListPtr(const CListPtr&) = delete;
    CListPtr& operator=(const CListPtr&) = delete;

    iterator begin() const { return iterator(m_sentinel.m_next); }
    iterator end() const { return iterator(const_cast<iterator::Node*>(&m_sentinel)); }
    void* front() const { return m_sentinel.m_next->m_ptr; }
    void* back() const { return m_sentinel.m_prev->m_ptr; }
    void push_front(void* p) { insert(begin(), p); }
    void push_back(void* p) { insert(end(), p); }
    void pop_front() { erase(begin()); }
    void pop_back() { erase(iterator(m_sentinel.m_prev)); }
    iterator insert(iterator pos, void* p);
    iterator erase(iterator pos);
    size_t size() const { return m_count; }
    bool empty() const { return m_count == 0; }
    void clear();
    iterator find(void* p) const;
    void remove(void* p);

private:
    iterator::Node m_sentinel;
    size_t m_count = 0;
};

// Locked FIFO of owned CDataBuffer objects.
class CBufferPool {
public:
    CBufferPool() = default;
    virtual ~CBufferPool();
    CBufferPool(const CBufferPool&) = delete;
    CBufferPool& operator=(const CBufferPool&) = delete;

    virtual void SetDataBuffer(CDataBuffer* buffer);
    virtual CDataBuffer* GetDataBuffer();
    virtual int GetCount();
    virtual void Flush();

private:
    CCritSec m_lock;
    CListPtr m_list;
};
