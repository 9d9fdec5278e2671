#pragma once
// What the shell-command programs write with: "Setup" (the path of qz) from the
// registry, the process table, the boxes and the launcher.
#include <unistd.h>

#include "Boxes.h"
#include "qzbase/Registry.h"
#include "shellmenu/CommandChannel.h"
#include "shellmenu/StartCheck.h"
#include "shellmenu/Text.h"

namespace shellmenu {

class CRegistrySetup : public ISetupSource {
public:
    std::string SetupPath() override {
        std::u16string value;
        std::string path;
        if (!QZ_Base::RegGetString(QZ_Base::RegRoot::CurrentUser, u"Software\\QZ", u"Setup", value) ||
            !Utf16ToUtf8(value, path))
            return std::string();
        return path;
    }
};

struct CWriterParts {
    CCommandChannel channel;
    CProcTable processes{::getuid()};
    CBoxPrompter prompter;
    CSpawnLauncher launcher;
    CRegistrySetup setup;
    CStartCheck check{processes, prompter, launcher, setup};
};

}  // namespace shellmenu
