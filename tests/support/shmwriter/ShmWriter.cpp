// Writes shared-memory command areas as the file-manager extension does:
//   qz_shmwriter NAME=TEXT [NAME=TEXT ...]
// Each area is created (or opened) with QZ_Base::CreateShareMem and gets TEXT (UTF-8 on the
// command line) as NUL-terminated UTF-16 at its start, in the order given. Exit status 1 when
// an area cannot be written.
#include <cstdio>
#include <cstring>
#include <string>

#include "qzbase/QZSystem.h"
#include "qzbase/QZText.h"

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const char* eq = std::strchr(argv[i], '=');
        if (!eq || eq == argv[i]) {
            std::fprintf(stderr, "qz_shmwriter: NAME=TEXT expected, got %s\n", argv[i]);
            return 1;
        }
        const std::u16string name = QZ_Base::Utf8ToUnicode(std::string(argv[i], size_t(eq - argv[i])));
        const std::u16string text = QZ_Base::Utf8ToUnicode(eq + 1);
        if ((text.size() + 1) * 2 > QZ_Base::kShareMemSize) {
            std::fprintf(stderr, "qz_shmwriter: text too long for %s\n", argv[i]);
            return 1;
        }
        void* view = nullptr;
        if (!QZ_Base::CreateShareMem(name, &view) || !view) {
            std::fprintf(stderr, "qz_shmwriter: cannot write %s\n", argv[i]);
            return 1;
        }
        auto* bytes = static_cast<unsigned char*>(view);
        size_t at = 0;
        for (char16_t c : text) {
            bytes[at++] = static_cast<unsigned char>(c & 0xFF);
            bytes[at++] = static_cast<unsigned char>(c >> 8);
        }
        bytes[at++] = 0;
        bytes[at] = 0;
    }
    return 0;
}
