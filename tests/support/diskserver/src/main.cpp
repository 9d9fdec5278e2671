// Runs the network-disk server on 127.0.0.1: "XNS_DISK" on a messaging server of its own (the
// demo messaging server relays its clients' disk packets here, one link per client) and the
// file server its transfer grants point at.
//   qz_diskserverd --org FILE --tree FILE [--store DIR] [--port-file FILE] [--until-signal]
// --org names the demo organisation (its accounts own the disks), --tree the demo disk of
// that organisation. Contents live in --store (a folder of its own under the temporary folder
// when not given, removed at the end). --port-file writes "messaging <port>" and "files <port>"
// lines to FILE once both servers listen. Every request is named on stdout. The servers run
// until stdin closes, or with --until-signal until SIGTERM or SIGINT.
#include <signal.h>
#include <stdlib.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "diskserver/DemoDisk.h"
#include "diskserver/DiskService.h"
#include "fileserver/FileServer.h"
#include "msgserver/DemoOrg.h"
#include "msgserver/MsgServer.h"

namespace {

int Usage() {
    std::fprintf(stderr, "usage: qz_diskserverd --org FILE --tree FILE [--store DIR] [--port-file FILE] [--until-signal]\n");
    return 2;
}

bool WritePorts(const std::string& path, uint16_t messaging, uint16_t files) {
    const std::string part = path + ".part";
    {
        std::ofstream f(part, std::ios::trunc);
        f << "messaging " << messaging << "\nfiles " << files << "\n";
        if (!f.flush()) return false;
    }
    return std::rename(part.c_str(), path.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string orgFile, treeFile, store, portFile;
    bool untilSignal = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--org" && i + 1 < argc) orgFile = argv[++i];
        else if (a == "--tree" && i + 1 < argc) treeFile = argv[++i];
        else if (a == "--store" && i + 1 < argc) store = argv[++i];
        else if (a == "--port-file" && i + 1 < argc) portFile = argv[++i];
        else if (a == "--until-signal") untilSignal = true;
        else return Usage();
    }
    if (orgFile.empty() || treeFile.empty()) return Usage();
    msgserver::DemoOrg demo;
    std::string error;
    if (!msgserver::LoadDemoOrg(orgFile, demo, error)) {
        std::fprintf(stderr, "qz_diskserverd: %s\n", error.c_str());
        return 1;
    }
    bool ownStore = false;
    if (store.empty()) {
        std::string pattern = (std::filesystem::temp_directory_path() / "qz-disk-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) {
            std::fprintf(stderr, "qz_diskserverd: no folder for the contents\n");
            return 1;
        }
        store = pattern;
        ownStore = true;
    }
    std::error_code ec;
    std::filesystem::create_directories(store, ec);
    std::filesystem::permissions(store, std::filesystem::perms::owner_all, ec);

    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    if (untilSignal) pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    int status = 0;
    {
        msgserver::Server::Options options;
        options.keepTraffic = false;  // runs for hours
        msgserver::Server messaging(options);
        fileserver::FileServer files(store, {}, false);
        diskserver::DiskService disk(messaging);
        disk.AttachFileServer(&files, store);
        disk.SetWallClock([] { return uint32_t(std::time(nullptr)); });
        disk.OnRequest([](const CCmdPacket& p) {
            std::printf("request %s from %u\n", p.GetCmd().c_str(), p.GetFromUID());
            std::fflush(stdout);
        });
        if (!diskserver::LoadDemoDisk(treeFile, demo, disk, error)) {
            std::fprintf(stderr, "qz_diskserverd: %s\n", error.c_str());
            status = 1;
        } else {
            std::printf("disk server 127.0.0.1:%u\nfile server 127.0.0.1:%u\n", messaging.Port(), files.Port());
            std::fflush(stdout);
            if (!portFile.empty() && !WritePorts(portFile, messaging.Port(), files.Port())) {
                std::fprintf(stderr, "qz_diskserverd: %s: cannot be written\n", portFile.c_str());
                status = 1;
            } else if (untilSignal) {
                int sig = 0;
                sigwait(&stop, &sig);
            } else {
                std::string line;
                while (std::getline(std::cin, line)) {
                }
            }
        }
        // No request reaches the service once it goes.
        messaging.Stop();
        files.Server().Stop();
    }
    if (ownStore) std::filesystem::remove_all(store, ec);
    return status;
}
