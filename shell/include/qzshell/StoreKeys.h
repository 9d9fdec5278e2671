#pragma once
// The store keys of the program's folders (qzbase/StoreKeys.h): one for the user-data
// folder, made at the first start, for the stores that open before anyone signs in (the
// knowledge library, pass.db); and one for each account's folder, made at the account's
// first sign-in, for its stores (the IM store, contact.db, noteinfo.db, the disk cache).
//
// Each key is 32 random bytes kept in the folder's store.key, sealed by the per-user data
// protection (the desktop's secret store). A key file that cannot be opened is never
// replaced: its folder's stores stay locked. Without a reachable secret store no key is made
// and the stores stay locked; they are never opened with a key anyone can know.
#include <QString>

#include <string>

class CStoreKeys {
public:
    enum Result { kReady = 0, kNoKeyStore, kUnreadable, kNoFolder };

    // Makes every store need its folder's key, makes the user-data folders private and gives
    // the user-data folder its key. Before the first store opens.
    static Result OpenUserData();
    // Gives the account's folder its key (made private first). Before the account's stores open.
    static Result OpenAccount(const std::u16string& folder);

    // What the person is told when a key cannot be had.
    static QString Message(Result result);

    static constexpr const char* kKeyFile = "store.key";
};
