// The writer child of the IM store's kill test:
//     imstore_killwriter <folder> <key> <first>
// opens <folder>/im_msg.db and <folder>/structural.db with the key and writes, from number
// <first> on, chat lines and, every fourth number, an organisation download (a batch of
// users and its time stamp in one download). Before write n it reports "B n"; after the
// store has returned from it, "C line n <uid>" or "C org n". Every other line goes to the
// store's writer as a received line does: it reports "Q line n" once queued and "A line n"
// once the store says it is on disk (when the line would be acknowledged to the server). It
// runs until it is killed (or for 100000 writes); a failed write reports "E n" and ends it
// with status 3.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "KillChild.h"
#include "qzbase/DBBase.h"
#include "srvlink/DBManager.h"

namespace {

using killharness::Report;

// Users per organisation download.
constexpr uint32_t kBatchUsers = 40;

bool WriteBatch(CDBManager& store, uint32_t n) {
    if (!store.BeginStruct()) return false;
    for (uint32_t j = 0; j < kBatchUsers; ++j) {
        tagUserInfo user;
        user.userid = n * 100 + 1000 + j;
        user.account = "U" + std::to_string(n) + "_" + std::to_string(j);
        user.realname = "User " + std::to_string(n) + "/" + std::to_string(j);
        user.updatetime = n;
        store.UpdateUserItem(user);
    }
    store.UpdateTimeStamp(n, 7, n);
    return store.CommitStruct();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: imstore_killwriter <folder> <key> <first>\n");
        return 2;
    }
    const std::string folder = argv[1];
    QZ_Base::SetDatabaseKey(argv[2]);
    const uint32_t first = static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10));
    CDBManager& store = *CDBManager::GetInstance();
    if (!store.ConnectProDb(folder + "/im_msg.db") || !store.ConnectStructDb(folder + "/structural.db")) return 3;
    tagUserInfo me;
    me.userid = 1;
    store.SetLocalUserInfo(me);
    for (uint32_t n = first; n < first + 100000; ++n) {
        Report("B " + std::to_string(n));
        if (n % 4 == 3) {
            if (!WriteBatch(store, n)) {
                Report("E " + std::to_string(n));
                return 3;
            }
            Report("C org " + std::to_string(n));
        } else if (n % 2 == 1) {
            store.InsertMsgItem(tagCmdPacketKey(1u), tagCmdPacketKey(2u), "2026-12-19 08:00:00",
                                "line " + std::to_string(n), 1, "", 10, 0, 0, false);
            store.WhenDurable([n](bool durable) {
                if (!durable) {
                    Report("E " + std::to_string(n));
                    std::_Exit(3);
                }
                Report("A line " + std::to_string(n));
            });
            Report("Q line " + std::to_string(n));
        } else {
            const uint32_t uid = store.InsertMsgItem(tagCmdPacketKey(1u), tagCmdPacketKey(2u), "2026-12-19 08:00:00",
                                                     "line " + std::to_string(n), 1, "", 10, 0, 0, true);
            if (uid == 0) {
                Report("E " + std::to_string(n));
                return 3;
            }
            Report("C line " + std::to_string(n) + " " + std::to_string(uid));
        }
    }
    return 0;
}
