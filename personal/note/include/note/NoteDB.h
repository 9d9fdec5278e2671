#pragma once
// The notes' store over noteinfo.db in the account's folder. Every note statement runs
// under the instance's lock; every value is a bound parameter. Several instances may be
// open on one file: the connection's busy time-out arbitrates between them.
#include <cstdint>
#include <list>
#include <string>

#include "note/NoteInfo.h"
#include "qzbase/CritSec.h"
#include "qzbase/DBBase.h"

class CNoteDBManager {
public:
    // Opens noteinfo.db in the folder the host names for the account (query 1033).
    CNoteDBManager();
    virtual ~CNoteDBManager();
    CNoteDBManager(const CNoteDBManager&) = delete;
    CNoteDBManager& operator=(const CNoteDBManager&) = delete;

    static CNoteDBManager* GetInstance();
    static void ReleaseInstance();

    // Connects to the file (UTF-8 path) and creates the missing tables.
    bool InitNoteDB(const std::string& utf8Path);
    void CloseDB();
    bool IsOpen() const { return m_db.IsOpen(); }

    bool SaveNoteInfo(const stNoteInfo* note);
    bool GetNoteInfoByID(stNoteInfo* note, const std::u16string& id);
    bool DeleteNoteInfoByID(const std::u16string& id);
    bool ClearAllNoteData();
    // Append to the list (not emptied first), in the table's order.
    bool GetNoteInfo(std::list<stNoteInfo>* notes);
    // Every note but those deleted here and not yet confirmed.
    bool GetNoteShow(std::list<stNoteInfo>* notes);

    bool UpdateTimeStamp(uint32_t id, uint32_t time);
    bool GetTimeStamp(uint32_t id, uint32_t* time);

private:
    bool Select(const char* where, std::list<stNoteInfo>* notes);

    CDBBase m_db;
    CCritSec m_lock;
};
