#pragma once
// "Setup" (the path of qz) from the registry, for the shell-command programs.
#include "qzbase/Registry.h"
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

}  // namespace shellmenu
