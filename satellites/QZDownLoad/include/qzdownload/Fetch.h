#pragma once
// One HTTP(S) download into a file with libcurl, directly or through an HTTP proxy.
#include <cstdint>
#include <functional>
#include <string>

namespace qzdl {

struct ProxySettings {
    bool http = false;  // "ProxyType" "1"
    std::string server, port, account, password;
};

struct FetchOptions {
    long connectTimeoutMs = 5000;
    int connectRetries = 2;
    long stallMs = 7000;  // no byte for this long fails the transfer
    std::string caFile;     // extra trust for tests; certificates are always checked
};

enum class FetchStatus {
    Ok,
    Failed,
    DiskFull,   // the user cancelled the disk-space question
    AuthNeeded, // 401 or 407 through the proxy
};

inline constexpr uint64_t kNoLimit = ~uint64_t{0};

struct FetchRequest {
    std::string url;
    std::string path;       // written new; removed on failure
    uint64_t maxBytes = kNoLimit;  // a body longer than this fails
    // Asked once the length is known (or, without one, with maxBytes): true to go on, false
    // when the user gave up for lack of room.
    std::function<bool(uint64_t length)> checkRoom;
    std::function<void(int percent)> progress;
};

struct FetchResult {
    FetchStatus status = FetchStatus::Failed;
    long httpCode = 0;
    uint64_t received = 0;
    std::string why;  // the log line of a failure
};

// Direct: only 200 counts. Through the proxy: agent "yrb", the login whole, 2xx counts.
// A declared length other than the bytes received fails.
FetchResult Fetch(const FetchRequest& request, const ProxySettings& proxy, const FetchOptions& options);

}  // namespace qzdl
