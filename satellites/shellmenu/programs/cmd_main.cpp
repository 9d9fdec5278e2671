// shellmenu-cmd WORD PATH: one context-menu command of the file manager. WORD is one of
// the menus' command words, PATH the absolute path of the one item it was picked for.
// Exit status: 0 written (or qz started instead), 1 not written, 2 bad arguments.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string_view>

#include "Writers.h"
#include "shellmenu/MenuModels.h"
#include "shellmenu/Text.h"

using namespace shellmenu;

int main(int argc, char** argv) {
    std::u16string path;
    struct stat st {};
    if (argc != 3 || argv[2][0] != '/' || !Utf8ToUtf16(argv[2], path) || ::stat(argv[2], &st) != 0) {
        std::fprintf(stderr, "usage: shellmenu-cmd QZATTRIB|SMARTASS|SMARTTAG|ADDMONITOR <absolute path of an item>\n");
        return 2;
    }
    CWriterParts parts;
    CQZAttrib fileMenu(parts.channel, parts.check);
    CFolderMonitor folderMenu(parts.channel, parts.check);
    CContextMenuModel& menu = S_ISDIR(st.st_mode) ? static_cast<CContextMenuModel&>(folderMenu) : fileMenu;
    menu.Initialize({path});
    for (const MenuEntry& e : menu.Table()) {
        if (e.word != std::string_view(argv[1])) continue;
        const InvokeResult r = menu.InvokeCommand(e.offset);
        return r == InvokeResult::Written || r == InvokeResult::Started ? 0 : 1;
    }
    std::fprintf(stderr, "shellmenu-cmd: %s is not a command for this item\n", argv[1]);
    return 2;
}
