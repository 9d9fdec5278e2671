#pragma once
// How a connection opens its file: keyed by the folder's store key (StoreKeys.h), by a key
// of its own or by the database key setting. Errors are CDBException.
#include <sqlite3.h>

#include <string>

namespace QZ_Base::detail {

// Opens the file keyed with `material` (see SqlWrapper.h), with the busy time-out set, and
// reads its schema, so that a wrong key fails here. The file is made 0600 first.
sqlite3* OpenWithKey(const std::string& utf8Path, const std::string& material, int busyTimeout);
// Opens a store for a connection without a key of its own.
sqlite3* OpenStore(const std::string& utf8Path, int busyTimeout);

// The open connections of the process by file, so that a store is never rekeyed under one.
void NoteOpen(sqlite3* db, const std::string& utf8Path);
void NoteClosed(sqlite3* db);

}  // namespace QZ_Base::detail
