// The child of the rekey's kill test:
//     qz_rekeychild <store> <key in hex> <hold step, or ->
// gives the store's folder the key and opens the store, which rekeys it from the former key.
// It reports "S <step>" at each step of the rekey and waits at the hold step to be killed;
// once the store is open it reports "C <rows of table t>" and ends.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "KillChild.h"
#include "qzbase/DBBase.h"
#include "qzbase/QZText.h"
#include "qzbase/StoreKeys.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: qz_rekeychild <store> <key in hex> <hold step, or ->\n");
        return 2;
    }
    const std::string store = argv[1], hex = argv[2], hold = argv[3];
    std::string key;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) key += char(std::stoi(hex.substr(i, 2), nullptr, 16));
    QZ_Base::SetFolderStoreKey(QZ_Base::Utf8ToUnicode(std::filesystem::path(store).parent_path().string()), key);
    QZ_Base::RequireStoreKeys(true);
    QZ_Base::SetStoreRekeyObserver([&](const char* step) {
        killharness::Report(std::string("S ") + step);
        if (hold == step)
            for (;;) ::pause();
    });
    CDBBase db;
    if (!db.Connect(store.c_str())) return 3;
    CDBQuery q;
    if (!db.SelectSql("SELECT count(*) FROM t;", q) || q.Eof()) return 3;
    killharness::Report("C " + std::to_string(q.GetIntField(0)));
    return 0;
}
