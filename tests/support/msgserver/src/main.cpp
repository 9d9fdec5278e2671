// Runs a connection server and a messaging server on 127.0.0.1 until stdin closes. The
// connection server sends clients to the messaging server, which signs in the accounts of
// a small generated organisation (password "pw-<account>", token "tk-<account>"), relays
// chat lines and presence between them and records every other packet.
#include <cstdio>
#include <ctime>
#include <iostream>
#include <string>

#include "OrgFixture.h"
#include "msgserver/ChatRelay.h"
#include "msgserver/ImService.h"
#include "msgserver/MsgServer.h"

int main() {
    msgserver::Server messaging;
    msgserver::ConnectionServer c2n;
    c2n.SetAnswer("127.0.0.1", messaging.Port(), static_cast<uint32_t>(std::time(nullptr)));
    msgserver::ChatRelay relay(messaging);
    msgserver::ImService service(messaging, relay);
    const orgfixture::Org org = msgserver::SmallOrg();
    service.AddOrg(org);
    std::printf("connection server 127.0.0.1:%u\nmessaging server 127.0.0.1:%u\n", c2n.Port(), messaging.Port());
    for (size_t i = 0; i < 3 && i < org.users.size(); ++i)
        std::printf("account %s password pw-%s\n", org.users[i].info.account.c_str(), org.users[i].info.account.c_str());
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    return 0;
}
