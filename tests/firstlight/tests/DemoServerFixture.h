#pragma once
// The demo organisation served in the test's process: the connection server names the
// messaging server, which answers with the demo services.
#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <string>

#include "msgserver/DemoOrg.h"
#include "msgserver/ImService.h"
#include "msgserver/MsgServer.h"

class DemoServerFixture : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(msgserver::LoadDemoOrg(QZ_DEMO_ORG_FILE, demo, error)) << error;
        c2n.SetAnswer("127.0.0.1", messaging.Port(), static_cast<uint32_t>(std::time(nullptr)));
        services = std::make_unique<msgserver::DemoServices>(messaging, demo);
    }

    msgserver::DemoOrg demo;
    // Declared before the servers so that it goes after them: the server thread calls the
    // services' handlers until it is joined.
    std::unique_ptr<msgserver::DemoServices> services;
    msgserver::Server messaging;
    msgserver::ConnectionServer c2n;
};
