// The side file of monitored, copied and excluded paths: the input is the file. Its readers
// take whatever loads; a writer either answers false and leaves the bytes as they were, or
// leaves a file that loads again with exactly the list it wrote.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "global/DBProcess.h"
#include "qzbase/QZPath.h"
#include "qzbase/QZText.h"

namespace {

const std::string& SideFile() {
    static std::string path = [] {
        char tmpl[] = "/tmp/fuzz_sidefile-XXXXXX";
        std::string dir = ::mkdtemp(tmpl);
        std::filesystem::create_directories(dir + "/conf/mpath");
        QZ_Base::SetUserFilesPath(QZ_Base::Utf8ToUnicode(dir));
        return dir + "/conf/mpath/mpathinfo.xml";
    }();
    return path;
}

std::string Bytes() {
    std::ifstream in(SideFile(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::ofstream(SideFile(), std::ios::binary | std::ios::trunc) << input;
    CDBProcess* store = CDBProcess::GetInstance(false);
    std::vector<std::u16string> paths;
    store->GetXMLMonitorPathInfo(paths);
    std::vector<stFCopyInfo> copies;
    store->GetXMLFCopyPathInfo(&copies);
    store->DBGetFiterPathInfo();

    const std::vector<stFiterInfo> written = {{u"/f/\u6587", 3}, {u"<&\">", -1}};
    if (!store->InsertFiterInfo2XML(written)) {
        if (Bytes() != input) std::abort();
        return 0;
    }
    std::vector<stFiterInfo> back;
    store->GetXMLFiterPathInfo(&back);
    if (back.size() != written.size()) std::abort();
    for (size_t i = 0; i < back.size(); ++i)
        if (back[i].Path != written[i].Path || back[i].FiterType != written[i].FiterType) std::abort();
    return 0;
}
