#pragma once
// The keys of the stores. A folder may have a store key: 32 random bytes that every
// database a connection without a key of its own opens in that folder is keyed with, given
// to SQLCipher as a raw key (no passphrase derivation at each open).
//
// A store there that is still keyed with the former built-in key is rekeyed when it is first
// opened: a copy is rekeyed, checked and renamed over it, so that a kill at any moment leaves
// either the old store or the rekeyed one, whole. While another connection of the process has
// it open, or when the rekey fails, it opens under the former key and is rekeyed at a later
// open.
//
// Database files that connections open or create are made 0600, whatever the umask.
#include <cstddef>
#include <functional>
#include <string>

namespace QZ_Base {

constexpr size_t kStoreKeySize = 32;

enum class StoreKeyScope {
    Tree,        // the folder and every folder below it that has no key of its own
    FolderOnly,  // the files directly in the folder; a folder below needs a key of its own
};

// Gives `folder` its key (kStoreKeySize bytes). An empty key locks the folder: no store of it
// opens (no key can be had for them). Replaces what the folder had.
void SetFolderStoreKey(const std::u16string& folder, const std::string& key,
                       StoreKeyScope scope = StoreKeyScope::Tree);
// Whether `folder` itself was given a key or locked (a folder below a keyed one was not).
bool HasOwnStoreKey(const std::u16string& folder);
// Renames a folder, its key (and those of the folders below it) going with it; false, with
// nothing changed, when the rename fails.
bool RenameKeyedFolder(const std::u16string& from, const std::u16string& to);
// While on, a store outside every folder that has a key does not open, rather than opening
// with the database key setting.
void RequireStoreKeys(bool on);
bool StoreKeysRequired();
// Forgets every folder's key (wiping it) and ends RequireStoreKeys.
void ForgetStoreKeys();

// Makes the store `target` from the template database `templateDb` when it is missing; true
// when the store is there at the end. Where the target's folder has a key and the script the
// template is built from lies beside it (the same name ending in ".sql"), the store is built
// from the script under that key at once, so its first open needs no rekey (and no
// passphrase derivation of the former key); a kill meanwhile leaves no store. Otherwise the
// template is copied, to be rekeyed at its first open.
bool MakeStoreFromTemplate(const std::u16string& templateDb, const std::u16string& target);

// Makes the folder and the missing folders above it, each new one 0700, and the folder
// itself 0700 when it exists already. False when it is not a folder at the end.
bool MakePrivateFolder(const std::u16string& folder);

// For tests: called on the opening thread at each step of a rekey ("locked", "copied",
// "rekeying", "rekeyed", "checked", "renamed"); empty for none.
void SetStoreRekeyObserver(std::function<void(const char* step)> observer);

}  // namespace QZ_Base
