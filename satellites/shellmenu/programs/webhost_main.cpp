// shellmenu-webhost: the browser extension's native-messaging host. The browser starts
// it and speaks to it over stdin and stdout only; nothing else can reach it.
#include <signal.h>
#include <unistd.h>

#include "Writers.h"
#include "shellmenu/WebHost.h"

using namespace shellmenu;

namespace {

void Reap(void* launcher) { static_cast<CSpawnLauncher*>(launcher)->Reap(); }

}  // namespace

int main() {
    ::signal(SIGPIPE, SIG_IGN);
    CWriterParts parts;
    CWebMenuExt ext(parts.channel, parts.check);
    const bool ok = RunWebHost(STDIN_FILENO, STDOUT_FILENO, ext, &Reap, &parts.launcher);
    return ok ? 0 : 1;
}
