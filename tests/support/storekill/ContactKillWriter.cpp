// The writer child of the address book's kill test:
//     qz_contactkillwriter <folder> <first>
// opens <folder>/contact.db and writes from number <first> on: a contact ("C n <id>"), and for
// every fourth number a synchronisation batch, ten contacts and the time stamp n in one
// transaction ("C n batch"), reporting as KillChild.h says.
#include <cstdio>
#include <string>

#include "KillChild.h"
#include "contact/ContactDB.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: qz_contactkillwriter <folder> <first>\n");
        return 2;
    }
    CContactDBManager store;
    if (!store.Open(std::string(argv[1]) + "/contact.db")) return 3;
    return killharness::WriteUntilKilled(uint32_t(std::stoul(argv[2])), [&](uint32_t n) -> std::string {
        if (n % 4 == 3) {
            if (!store.Begin()) return {};
            bool ok = true;
            for (int j = 0; j < 10; ++j) {
                tagContactInfo contact;
                contact.realname = "batch " + std::to_string(n) + "/" + std::to_string(j);
                ok = store.InsertContactInfo(&contact, true) != 0 && ok;
            }
            ok = store.UpdateTimeStamp(n, n) && ok;
            return store.Commit() && ok ? "batch" : "";
        }
        tagContactInfo contact;
        contact.realname = "contact " + std::to_string(n);
        const uint32_t id = store.InsertContactInfo(&contact, true);
        return id ? std::to_string(id) : std::string();
    });
}
