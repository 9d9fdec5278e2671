/*
 * Starts a local origin server and a local proxy for a test and resets the process-wide HTTP state
 * before and after it, so that one test's state does not reach the next. Tests fetch through
 * Request, and call UseProxy first to go through the proxy.
 */
#pragma once
// A loopback origin server, a loopback proxy and a clean process-wide HTTP state per test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "HttpRequestInternal.h"
#include "httppeers/HttpPeers.h"
#include "qzbase/HttpRequest.h"
#include "qzbase/QZText.h"

class HttpFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // The environment's proxy settings stand for the system's; tests go direct.
        for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                                 "ALL_PROXY", "no_proxy", "NO_PROXY"})
            unsetenv(name);
        QZ_Base::detail::ResetHttpRequestState();
        // Bounded waits that no passing test comes near.
        tagHttpTimeouts timeouts;
        timeouts.connectMs = 3000;
        timeouts.sendMs = 3000;
        timeouts.receiveMs = 3000;
        QZ_Base::SetHttpTimeouts(timeouts);
        ASSERT_TRUE(server.Start());
        ASSERT_TRUE(proxy.Start());
    }

    void TearDown() override {
        server.Stop();
        proxy.Stop();
        QZ_Base::detail::ResetHttpRequestState();
    }

    // Port() is asked here, so it needs the proxy that SetUp started. The setting holds for the
    // whole process, not for one request.
    void UseProxy(int type, std::u16string account = {}, std::u16string password = {}) {
        tagProxyParam p;
        p.type = type;
        p.server = u"127.0.0.1";
        p.port = QZ_Base::Utf8ToUnicode(std::to_string(proxy.Port()));
        p.account = std::move(account);
        p.password = std::move(password);
        QZ_Base::SetGlobalProxyParam(p);
    }

    int Request(const std::string& url, const std::string& body = {}, bool post = false,
                const std::string& cookieName = {}) {
        // The cookie of an earlier call is dropped first, so a test sees just what this request
        // set.
        cookie.clear();
        return QZ_Base::HttpRequestData(url, body, response, cookieName, cookie, post);
    }

    qz::testpeers::LoopbackHttpServer server;
    qz::testpeers::LoopbackProxy proxy;
    std::string response;
    std::string cookie;
};
