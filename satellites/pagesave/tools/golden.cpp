// Writes the golden archives of the fixed pages into the folder named on the command line.
#include <cstdio>
#include <fstream>
#include <string>

#include "GoldenSite.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <golden folder>\n", argv[0]);
        return 2;
    }
    pagesave_golden::GoldenSite site;
    if (!site.Start()) return 1;
    const std::string folder = argv[1];
    for (const char* page : pagesave_golden::kPages) {
        const std::string path = folder + "/" + page + ".mht";
        const std::string archive = pagesave_golden::GoldenArchive(site, page, path + ".scratch");
        std::remove((path + ".scratch").c_str());
        if (archive.empty()) {
            std::fprintf(stderr, "saving %s failed\n", page);
            return 1;
        }
        std::ofstream(path, std::ios::binary) << archive;
        std::printf("%s\n", path.c_str());
    }
    return 0;
}
