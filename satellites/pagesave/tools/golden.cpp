// Writes the golden archives of the fixed pages into each folder named on the command line.
#include <stdlib.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "GoldenSite.h"

// Every page is saved once and those same bytes are written to each folder, so the copies cannot
// differ. The first failure ends the run, leaving files already written in place.
int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <folder>...\n", argv[0]);
        return 2;
    }
    // Proxy settings inherited from the environment are dropped before the site starts, so code in
    // this process that honours them cannot route page loads through a proxy.
    for (const char* v : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) unsetenv(v);
    pagesave_golden::GoldenSite site;
    if (!site.Start()) return 1;
    for (const char* page : pagesave_golden::kPages) {
        const std::string scratch = std::string(argv[1]) + "/" + page + ".scratch";
        const std::string archive = pagesave_golden::GoldenArchive(site, page, scratch);
        // Removed before the result is checked, so a failed save leaves no scratch file behind
        // either.
        std::remove(scratch.c_str());
        if (archive.empty()) {
            std::fprintf(stderr, "saving %s failed\n", page);
            return 1;
        }
        for (int i = 1; i < argc; ++i) {
            const std::string path = std::string(argv[i]) + "/" + page + ".mht";
            std::ofstream out(path, std::ios::binary);
            if (!(out << archive)) {
                std::fprintf(stderr, "cannot write %s\n", path.c_str());
                return 1;
            }
            std::printf("%s\n", path.c_str());
        }
    }
    return 0;
}
