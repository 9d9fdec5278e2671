#pragma once
// Rebuilds a damaged SQLite database: every row that can still be read is copied, with the
// schema, into a fresh database beside it (keyed from the start when the original is), the
// copy is verified and then atomically takes the original's place. On any failure the
// original stays byte-identical and the partial copy is removed. No plaintext is written.
#include <string>

class SqliteFixTool {
public:
    // Results of RepairDBForErrorKey.
    enum {
        kNothingDone = 0,     // empty file name or no such file
        kCannotRead = 1,      // the database cannot be opened or read (wrong key)
        kCannotRebuild = 2,   // the copy could not be written, verified or put in place
        kRepaired = 100,
    };

    // Backslashes in the path count as folder separators.
    explicit SqliteFixTool(const std::u16string& path);
    virtual ~SqliteFixTool() = default;

    bool RepairDB(bool encrypted, const std::u16string& key);
    int RepairDBForErrorKey(bool encrypted, const std::u16string& key);
    static bool CheckTheDBPath(const std::u16string& path);

    const std::u16string& GetFileName() const { return m_fileName; }
    const std::u16string& GetFolder() const { return m_folder; }

private:
    std::u16string m_fileName;
    std::u16string m_folder;  // ends with '/' unless empty (the current folder)
    std::u16string m_key;
};
