// shellmenu-webhost: the browser extension's native-messaging host. The browser starts
// it and speaks to it over stdin and stdout only; nothing else can reach it.
#include <signal.h>
#include <unistd.h>

#include "Boxes.h"
#include "Setup.h"
#include "shellmenu/WebHost.h"

using namespace shellmenu;

namespace {

void Reap(void* launcher) { static_cast<CSpawnLauncher*>(launcher)->Reap(); }

}  // namespace

int main() {
    ::signal(SIGPIPE, SIG_IGN);
    CCommandChannel channel;
    CProcTable processes(::getuid());
    CBoxPrompter prompter;
    CSpawnLauncher launcher;
    CRegistrySetup setup;
    CStartCheck check(processes, prompter, launcher, setup);
    CWebMenuExt ext(channel, check);
    const bool ok = RunWebHost(STDIN_FILENO, STDOUT_FILENO, ext, &Reap, &launcher);
    return ok ? 0 : 1;
}
