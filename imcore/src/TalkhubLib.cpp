#include "talkhub/TalkhubLib.h"

#include <QString>

#include "mcuchan/LocalMcuManager.h"
#include "qzbase/AppLog.h"
#include "qzui/QZSkin.h"
#include "srvlink/DBManager.h"
#include "srvlink/LocalMcu.h"
#include "talkhub/ImModuleWindow.h"
#include "talkhub/TalkhubModule.h"

namespace talkhub {

void AttachLibrary() {
    TalkhubLog();
    CDBManager::SetTextResolver([](const std::string& key) -> std::string {
        CQZSkin* skin = CQZSkin::GetInstance();
        return skin ? skin->GetLangTextInfo(QString::fromStdString(key)).toStdString() : std::string();
    });
    // Every server link runs the client's local relay.
    srvlink::SetLocalMcuFactory(&CreateLocalMcuMgr);
    // The module's window is the contacts pane over the IM core.
    SetModuleWindowFactory([](QWidget*) -> std::unique_ptr<IModuleWindow> {
        return std::make_unique<ModuleWindow>(*ModuleInstance(nullptr));
    });
}

}  // namespace talkhub
