// CaptureDoc LINK: the handler of velmora links, started by the desktop for every link.
// It logs nothing. The link may carry a sign-on token, so the arguments are copied and
// overwritten at once: /proc/<pid>/cmdline no longer shows it. The boxes' application
// object gets only the program name.
#include <limits.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "Writers.h"
#include "capturedoc/CaptureDoc.h"
#include "qzbase/QZPath.h"
#include "qzbase/QZText.h"

using namespace capturedoc;

namespace {

std::string ProgramFolder() {
    char buf[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    std::string path(buf, size_t(n));
    return path.substr(0, path.rfind('/'));
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        args.emplace_back(argv[i]);
        std::memset(argv[i], 0, std::strlen(argv[i]));
    }
    std::u16string text = CommandText(args);
    for (auto& a : args) std::fill(a.begin(), a.end(), '\0');
    args.clear();

    shellmenu::CCommandChannel channel;
    shellmenu::CProcTable processes(::getuid());
    shellmenu::CBoxPrompter prompter;
    shellmenu::CRegistrySetup setup;
    CSpawnStarter starter;
    CSocketHandOver handOver(HostSocketPath());
    CShmAreaReader areas;
    CSleepClock clock;
    CBaseCvtDecoder decoder(ProgramFolder() + "/basecvt.so");
    Env env{processes, prompter, starter, handOver, channel, areas, clock, decoder, setup.SetupPath(),
            QZ_Base::UnicodeToUtf8(QZ_Base::GetUserFilesPath()) + "/capture"};
    Run(text, env);
    return 0;
}
