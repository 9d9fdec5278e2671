// The writer child of the password store's kill test (on the secret store of its bus):
//     qz_passkillwriter <folder> <first>
// opens <folder>/pass.db and saves from number <first> on the password "pw <n>" of the
// account "user <n>" ("C n pass"), reporting as KillChild.h says.
#include <QCoreApplication>

#include <cstdio>
#include <string>

#include "KillChild.h"
#include "qzbase/QZText.h"
#include "qzshell/QZDBManager.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: qz_passkillwriter <folder> <first>\n");
        return 2;
    }
    QCoreApplication app(argc, argv);  // the secret store's client needs one
    CQZDBManager store;
    if (!store.Open(QZ_Base::Utf8ToUnicode(std::string(argv[1]) + "/pass.db"))) return 3;
    return killharness::WriteUntilKilled(uint32_t(std::stoul(argv[2])), [&](uint32_t n) -> std::string {
        const std::u16string number = QZ_Base::Utf8ToUnicode(std::to_string(n));
        return store.SavePassword(u"user " + number, u"pw " + number, u"d") ? "pass" : "";
    });
}
