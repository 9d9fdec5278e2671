/*
 * Downloads one address into one file with libcurl, directly or through an HTTP proxy. Fetch makes
 * a new handle and a new Transfer for each attempt; while curl_easy_perform runs, OnData takes the
 * body and OnProgress watches for a stall, both working on that Transfer. OnData can stop a
 * transfer only through its return value, so it leaves the reason in a flag. Afterwards Fetch
 * turns the flags, the HTTP status and the curl result into one FetchStatus, and a transfer that
 * failed has its file deleted.
 */
#include "qzdownload/Fetch.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>

namespace qzdl {

namespace {

// State of one attempt, shared by Fetch and the two callbacks on the same thread.
struct Transfer {
    const FetchRequest* request = nullptr;
    int fd = -1;
    uint64_t received = 0;
    // Body length announced by the server; -1 means that it gave none.
    curl_off_t declared = -1;
    bool started = false;
    bool tooLong = false;
    bool noRoom = false;
    bool writeError = false;
    bool badStatus = false;
    bool direct = true;
    CURL* curl = nullptr;
    // Starts with the attempt, so the time spent connecting counts towards the stall limit too.
    std::chrono::steady_clock::time_point lastByte = std::chrono::steady_clock::now();
    curl_off_t lastCount = 0;
    long stallMs = 7000;
};

// Called by libcurl again and again, even when no data arrives. A changed byte count restarts the
// clock; a non-zero return aborts the transfer. With 7000 ms, a count that has stood still for
// 7001 ms ends it.
int OnProgress(void* user, curl_off_t, curl_off_t now, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    const auto clock = std::chrono::steady_clock::now();
    if (now != t->lastCount) {
        t->lastCount = now;
        t->lastByte = clock;
        return 0;
    }
    return clock - t->lastByte > std::chrono::milliseconds(t->stallMs) ? 1 : 0;
}

// A direct transfer needs exactly 200, while one through the proxy may have any 2xx status.
bool StatusAccepted(long code, bool direct) { return direct ? code == 200 : (code >= 200 && code <= 299); }

// Must return n to go on; any other value makes libcurl stop with a write error. The first block
// of the body triggers all the checks, in order: status, announced length, disk room, and only
// then is the file opened.
size_t OnData(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    if (!t->started) {
        t->started = true;
        long code = 0;
        curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &code);
        if (!StatusAccepted(code, t->direct)) {
            t->badStatus = true;
            return 0;
        }
        curl_easy_getinfo(t->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &t->declared);
        const uint64_t max = t->request->maxBytes;
        if (t->declared >= 0 && static_cast<uint64_t>(t->declared) > max) {
            t->tooLong = true;
            return 0;
        }
        // Without an announced length the caller's limit stands in for it, and with no limit
        // either the room check is asked for 0 bytes.
        const uint64_t need = t->declared >= 0 ? static_cast<uint64_t>(t->declared) : (max == kNoLimit ? 0 : max);
        if (t->request->checkRoom && !t->request->checkRoom(need)) {
            t->noRoom = true;
            return 0;
        }
        t->fd = ::open(t->request->path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (t->fd < 0) {
            t->writeError = true;
            return 0;
        }
    }
    // Written as a subtraction so that the sum cannot overflow; received never exceeds maxBytes,
    // so it cannot go below zero. With a limit of 1000 and 900 received, a block of 150 is refused
    // because only 100 are left.
    if (n > t->request->maxBytes - t->received) {
        t->tooLong = true;
        return 0;
    }
    size_t done = 0;
    // write may take only part of the block, so the rest is offered again.
    while (done < n) {
        const ssize_t w = ::write(t->fd, data + done, n - done);
        if (w <= 0) {
            t->writeError = true;
            return 0;
        }
        done += static_cast<size_t>(w);
    }
    t->received += n;
    const uint64_t total = t->declared > 0 ? static_cast<uint64_t>(t->declared)
                         : (t->request->maxBytes == kNoLimit ? 0 : t->request->maxBytes);
    // With 460 of 1000 bytes this reports 46. When neither a length nor a limit is known the total
    // is 0 and nothing is reported, which also avoids a division by zero.
    if (t->request->progress && total) t->request->progress(static_cast<int>(std::min<uint64_t>(100, t->received * 100 / total)));
    return n;
}

// libcurl's global setup must run once before any handle is made; call_once keeps that true if
// several threads fetch.
void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

FetchResult Fetch(const FetchRequest& request, const ProxySettings& proxy, const FetchOptions& options) {
    GlobalInit();
    FetchResult result;
    // Only proxy connections are repeated: connectRetries of 2 gives three attempts, a direct
    // transfer has one.
    const int attempts = proxy.http ? 1 + options.connectRetries : 1;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), &curl_easy_cleanup);
        if (!curl) {
            result.why = "连接网络失败，下载更新失败";
            return result;
        }
        Transfer t;
        t.request = &request;
        t.curl = curl.get();
        t.direct = !proxy.http;
        CURL* c = curl.get();
        curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
        curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
        // A redirect is not followed, so its 3xx status reaches the status check and fails there.
        curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
        // Keeps libcurl from using signals for its timeouts, which does not suit a program with
        // several threads.
        curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
        // Without a file of its own the transfer uses libcurl's default certificate store.
        if (!options.caFile.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, options.caFile.c_str());
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &OnData);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
        curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, options.connectTimeoutMs);
        t.stallMs = options.stallMs;
        curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &OnProgress);
        curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
        std::string proxyName;
        if (proxy.http) {
            proxyName = "http://" + proxy.server + ":" + proxy.port;
            curl_easy_setopt(c, CURLOPT_PROXY, proxyName.c_str());
            curl_easy_setopt(c, CURLOPT_USERAGENT, "yrb");
            if (!proxy.account.empty()) {
                curl_easy_setopt(c, CURLOPT_PROXYUSERNAME, proxy.account.c_str());
                curl_easy_setopt(c, CURLOPT_PROXYPASSWORD, proxy.password.c_str());
                curl_easy_setopt(c, CURLOPT_PROXYAUTH, CURLAUTH_BASIC);
            }
        } else {
            curl_easy_setopt(c, CURLOPT_PROXY, "");
        }
        const CURLcode rc = curl_easy_perform(c);
        long code = 0;
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code);
        if (t.fd >= 0) ::close(t.fd);
        result.httpCode = code;
        result.received = t.received;
        // An empty body with an accepted status still makes a file (and then fails below
        // unless the length says 0).
        if (rc == CURLE_OK && !t.started && StatusAccepted(code, t.direct)) {
            t.fd = ::open(request.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
            if (t.fd >= 0) ::close(t.fd);
            curl_easy_getinfo(c, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &t.declared);
            t.started = t.fd >= 0;
        }
        // Deletes the file before reporting, so that no partial body is left behind for the
        // caller.
        auto fail = [&](FetchStatus status, const char* why) {
            ::unlink(request.path.c_str());
            result.status = status;
            result.why = why;
            return result;
        };
        // Tries again only if no connection was made or no status arrived in time. On the last
        // attempt the condition is false and the failure is reported below.
        if ((rc == CURLE_COULDNT_CONNECT || (rc == CURLE_OPERATION_TIMEDOUT && code == 0)) && attempt + 1 < attempts)
            continue;
        // The flags are read before rc, because a stop by OnData reaches rc only as a general
        // write error.
        if (t.noRoom) return fail(FetchStatus::DiskFull, "磁盘空间不足，请先清理磁盘");
        // Has to come before the general status check, which would turn 401 and 407 into a plain
        // failure and the login would not be asked for.
        if (proxy.http && (code == 401 || code == 407)) return fail(FetchStatus::AuthNeeded, "代理服务器要求登录");
        if (t.badStatus || (code != 0 && !StatusAccepted(code, t.direct)))
            return fail(FetchStatus::Failed, "http请求失败，下载更新失败");
        if (t.tooLong) return fail(FetchStatus::Failed, "数据长度超过更新包大小，下载失败");
        if (t.writeError) return fail(FetchStatus::Failed, "写入更新包文件失败");
        if (rc != CURLE_OK) {
            // A code of 0 means that no HTTP response was received, so this is a connection
            // failure and not a broken download.
            if (code == 0) return fail(FetchStatus::Failed, proxy.http ? "连接代理服务器失败,下载更新失败" : "连接下载地址失败，下载更新失败");
            return fail(FetchStatus::Failed, "下载中断");
        }
        // A body that differs from the announced length is refused. With no announced length (-1)
        // there is nothing to compare.
        if (t.declared >= 0 && static_cast<uint64_t>(t.declared) != t.received)
            return fail(FetchStatus::Failed, "读数据长度小平文件大小，下载失败");
        result.status = FetchStatus::Ok;
        return result;
    }
    // Reached only if a negative connectRetries leaves no attempt to make, since the last attempt
    // always returns from inside the loop.
    return result;
}

}  // namespace qzdl
