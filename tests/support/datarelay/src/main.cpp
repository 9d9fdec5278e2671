// qz_datarelayd [port]: runs the loopback data relay on 127.0.0.1 until standard input ends.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "datarelay/DataRelay.h"

int main(int argc, char** argv) {
    const long port = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 0;
    if (port < 0 || port > 65535) {
        std::fprintf(stderr, "usage: qz_datarelayd [port]\n");
        return 2;
    }
    datarelay::Relay relay(static_cast<uint16_t>(port));
    std::printf("%u\n", unsigned(relay.Port()));
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    return 0;
}
