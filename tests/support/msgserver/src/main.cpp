// Runs a connection server and a messaging server on 127.0.0.1 until stdin closes. The
// connection server sends clients to the messaging server, which echoes every packet back.
#include <cstdio>
#include <ctime>
#include <iostream>
#include <string>

#include "msgserver/MsgServer.h"

int main() {
    msgserver::Server messaging;
    msgserver::ConnectionServer c2n;
    c2n.SetAnswer("127.0.0.1", messaging.Port(), static_cast<uint32_t>(std::time(nullptr)));
    messaging.OnOther([](msgserver::Session& s, const CCmdPacket& p) { s.Reply(p); });
    std::printf("connection server 127.0.0.1:%u\nmessaging server 127.0.0.1:%u\n", c2n.Port(), messaging.Port());
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    return 0;
}
