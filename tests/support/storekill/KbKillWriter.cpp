// The writer child of the knowledge library's kill test:
//     qz_kbkillwriter <user-data folder> <first>
// opens the library in <folder>/db (copies of the templates) and writes from number <first>
// on: for an even number a tag in qz.db ("C n <tag id>"), for an odd one a document's text in
// content.db ("C n text"), reporting as KillChild.h says.
#include <cstdio>
#include <string>

#include "KillChild.h"
#include "global/DBProcess.h"
#include "qzbase/QZPath.h"
#include "qzbase/QZText.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: qz_kbkillwriter <user-data folder> <first>\n");
        return 2;
    }
    QZ_Base::SetUserFilesPath(QZ_Base::Utf8ToUnicode(argv[1]));
    CDBProcess* store = CDBProcess::GetInstance(false);
    if (!store || !store->IsDatabaseOpen(CDBProcess::kQz) || !store->IsDatabaseOpen(CDBProcess::kContent)) return 3;
    const std::u16string type = QZ_Base::Utf8ToUnicode(std::to_string(store->GetOtherTagTypeID()));
    return killharness::WriteUntilKilled(uint32_t(std::stoul(argv[2])), [&](uint32_t n) -> std::string {
        const std::u16string number = QZ_Base::Utf8ToUnicode(std::to_string(n));
        if (n % 2 == 0) {
            std::u16string typeId = type;
            const int id = store->AddTag(u"tag " + number, typeId);
            return id > 0 ? std::to_string(id) : std::string();
        }
        return store->SaveDocContent(int(n) + 1, u"text " + number, u"md5-" + number) ? "text" : "";
    });
}
