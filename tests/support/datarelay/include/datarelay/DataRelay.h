#pragma once
// A loopback relay for data channels, on Boost.Asio: links of the data channel's framing
// (one validation header each way, then u32 big-endian length-prefixed frames), channels
// created with ids from getrandom, one joiner per channel, unknown ids refused, a channel
// ending with its creator's link and its id never reused. A link that leaves tells the far
// end with a close of code 1; one that breaks the rules is closed with code 0.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace datarelay {

inline constexpr uint32_t kValidateType = 0x44430001;
inline constexpr uint32_t kMaxFrame = 66560;

// The channel rules alone, without sockets: links are numbered by the caller.
class RelayCore {
public:
    struct Out {
        uint64_t link;
        std::string frame;   // payload to send (empty: none)
        bool close = false;  // end the link once what was queued for it is written
    };
    RelayCore();
    void OnFrame(uint64_t link, const char* data, size_t length, std::vector<Out>& outs);
    void OnGone(uint64_t link, std::vector<Out>& outs);
    size_t LiveChannels() const { return m_channels.size(); }
    size_t KeepAlives() const { return m_keepAlives; }
    const std::set<uint32_t>& IdsHandedOut() const { return m_used; }
    // Draws channel ids; getrandom unless replaced (tests force collisions with it).
    std::function<uint32_t()> idSource;

private:
    struct Channel {
        uint64_t creator = 0;
        uint64_t joiner = 0;
        bool joined = false;
    };
    struct Link {
        uint32_t channel = 0;
    };
    void Refuse(uint64_t link, std::vector<Out>& outs);
    void End(uint32_t id, uint64_t leaving, std::vector<Out>& outs);

    std::map<uint32_t, Channel> m_channels;
    std::set<uint32_t> m_used;
    std::map<uint64_t, Link> m_links;
    size_t m_keepAlives = 0;
};

// Splits a link's byte stream into its validation header and frames.
class StreamReader {
public:
    // False when the stream breaks the framing (wrong header type, oversized header or frame).
    bool Feed(const char* data, size_t length, const std::function<void(const char*, size_t)>& frame);

private:
    // The units of data from pos on; pos ends at the first one not complete yet.
    bool Take(const char* data, size_t size, size_t& pos, const std::function<void(const char*, size_t)>& frame);
    std::string m_held;
    bool m_header = false;
};

class Relay {
public:
    // port 0 picks a free one on 127.0.0.1.
    explicit Relay(uint16_t port = 0);
    ~Relay();
    Relay(const Relay&) = delete;
    Relay& operator=(const Relay&) = delete;

    uint16_t Port() const;
    // The relay goes: the listener and every link are closed at once, nothing said.
    void Stop();
    size_t LiveChannels();
    size_t Links();
    std::set<uint32_t> IdsHandedOut();
    bool WaitLinks(size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Keep-alives answered so far.
    bool WaitKeepAlives(size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(5));
    bool WaitChannels(size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(5));
    void SetIdSource(std::function<uint32_t()> source);

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

}  // namespace datarelay
