// Runs a connection server and a messaging server on 127.0.0.1. The connection server sends
// clients to the messaging server.
//   qz_msgserverd [--org FILE] [--relay XNS=HOST:PORT]... [--port-file FILE] [--until-signal]
// Without --org the messaging server signs in the accounts of a small generated organisation
// (password "pw-<account>", token "tk-<account>"), relays chat lines and presence between
// them and records every other packet. With --org it serves the demo organisation of FILE:
// its accounts and passwords, the organisation download, presence, chat relay and off-line
// lines, the intranet's web pages and the knowledge page's tabs, and names each sign-in,
// organisation download and loss of a link on stdout. --port-file writes "connection <port>"
// and "messaging <port>" lines (with --org also "web <port>", the intranet) to FILE once
// both servers listen. The servers run until stdin closes, or with --until-signal until
// SIGTERM or SIGINT. --relay carries the namespace's packets to the server at HOST:PORT and
// its answers back (the network disk's "XNS_DISK" to qz_diskserverd); with --org, a relayed
// "XNS_DISK" puts the network disk on the application bar of every sign-in.
#include <signal.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "OrgFixture.h"
#include "msgserver/ChatRelay.h"
#include "msgserver/DemoOrg.h"
#include "msgserver/ImService.h"
#include "msgserver/MsgServer.h"
#include "msgserver/NamespaceRelay.h"

namespace {

int Usage() {
    std::fprintf(stderr, "usage: qz_msgserverd [--org FILE] [--relay XNS=HOST:PORT]... [--port-file FILE] [--until-signal]\n");
    return 2;
}

struct Relay {
    std::string xns, host;
    uint16_t port = 0;
};

// XNS=HOST:PORT with a loopback or plain address.
bool ParseRelay(const std::string& text, Relay& out) {
    const size_t eq = text.find('='), colon = text.rfind(':');
    if (eq == std::string::npos || colon == std::string::npos || colon < eq) return false;
    out.xns = text.substr(0, eq);
    out.host = text.substr(eq + 1, colon - eq - 1);
    const std::string port = text.substr(colon + 1);
    if (out.xns.empty() || out.host.empty() || port.empty() || port.size() > 5 ||
        port.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const unsigned long p = std::stoul(port);
    if (p == 0 || p > 65535) return false;
    out.port = static_cast<uint16_t>(p);
    return true;
}

// Files, on-line files, short messages, remote help, groups, temporary groups, the disk and the
// web history as the client allows them by default, and video calls (the 36th right).
constexpr const char* kDemoPermission = "1110011001111111111111110000010010010";

bool WritePorts(const std::string& path, uint16_t c2n, uint16_t messaging, uint16_t web) {
    const std::string part = path + ".part";
    {
        std::ofstream f(part, std::ios::trunc);
        f << "connection " << c2n << "\nmessaging " << messaging << "\n";
        if (web) f << "web " << web << "\n";
        if (!f.flush()) return false;
    }
    return std::rename(part.c_str(), path.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string orgFile, portFile;
    bool untilSignal = false;
    std::vector<Relay> relays;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--org" && i + 1 < argc) orgFile = argv[++i];
        else if (a == "--relay" && i + 1 < argc) {
            Relay r;
            if (!ParseRelay(argv[++i], r)) return Usage();
            relays.push_back(r);
        }
        else if (a == "--port-file" && i + 1 < argc) portFile = argv[++i];
        else if (a == "--until-signal") untilSignal = true;
        else return Usage();
    }
    msgserver::DemoOrg demo;
    if (!orgFile.empty()) {
        std::string error;
        if (!msgserver::LoadDemoOrg(orgFile, demo, error)) {
            std::fprintf(stderr, "qz_msgserverd: %s\n", error.c_str());
            return 1;
        }
    }
    // The server threads inherit the mask: the signals reach sigwait below.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    if (untilSignal) pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    msgserver::Server::Options options;
    options.keepTraffic = orgFile.empty();  // a demo server runs for hours
    msgserver::Server messaging(options);
    msgserver::ConnectionServer c2n;
    // Each client learns the time of its own sign-in.
    c2n.SetAnswerWithClock("127.0.0.1", messaging.Port());
    std::unique_ptr<msgserver::DemoServices> demoServices;
    std::unique_ptr<msgserver::ChatRelay> relay;
    std::unique_ptr<msgserver::ImService> service;
    if (!orgFile.empty()) {
        demoServices = std::make_unique<msgserver::DemoServices>(messaging, demo, [](const std::string& line) {
            std::printf("%s\n", line.c_str());
            std::fflush(stdout);
        });
        // The demo is the whole product: the address book, the notes, and the network disk when
        // its server is relayed (below).
        demoServices->OfferAddressBook(true);
        demoServices->OfferNotes(true);
        // A person's demo: lines and sign-ins carry the real time.
        demoServices->Service().UseSystemClock(true);
        // The demo company's rights: the client's defaults, and video calls.
        demoServices->Service().SetPermission(kDemoPermission);
    } else {
        relay = std::make_unique<msgserver::ChatRelay>(messaging);
        service = std::make_unique<msgserver::ImService>(messaging, *relay);
        demo.org = msgserver::SmallOrg();
        service->AddOrg(demo.org);
        for (const auto& u : demo.org.users) demo.passwords[u.info.userid] = "pw-" + u.info.account;
    }
    std::vector<std::unique_ptr<msgserver::NamespaceRelay>> relayed;
    for (const Relay& r : relays) {
        relayed.push_back(std::make_unique<msgserver::NamespaceRelay>(messaging, r.xns, r.host, r.port));
        if (demoServices && r.xns == "XNS_DISK") demoServices->OfferDisk(true);
        std::printf("relay %s to %s:%u\n", r.xns.c_str(), r.host.c_str(), unsigned(r.port));
    }
    std::printf("connection server 127.0.0.1:%u\nmessaging server 127.0.0.1:%u\n", c2n.Port(), messaging.Port());
    for (size_t i = 0; i < 3 && i < demo.org.users.size(); ++i) {
        const tagUserInfo& u = demo.org.users[i].info;
        std::printf("account %s password %s\n", u.account.c_str(), demo.passwords[u.userid].c_str());
    }
    std::fflush(stdout);
    if (!portFile.empty() &&
        !WritePorts(portFile, c2n.Port(), messaging.Port(), demoServices ? demoServices->PortalPort() : 0)) {
        std::fprintf(stderr, "qz_msgserverd: %s: cannot be written\n", portFile.c_str());
        return 1;
    }
    if (untilSignal) {
        int sig = 0;
        sigwait(&stop, &sig);
    } else {
        std::string line;
        while (std::getline(std::cin, line)) {
        }
    }
    // The relays' handlers run on the server's thread.
    messaging.Stop();
    return 0;
}
