#pragma once
// The address book's store over contact.db: contacts, groups and the synchronisation time
// stamps. One process-wide instance with its own lock; every value is a bound parameter.
#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "qzbase/CritSec.h"
#include "qzbase/DBBase.h"
#include "qzmodule/QZContactTypes.h"

class CContactDBManager {
public:
    CContactDBManager() = default;
    virtual ~CContactDBManager();
    CContactDBManager(const CContactDBManager&) = delete;
    CContactDBManager& operator=(const CContactDBManager&) = delete;

    static CContactDBManager* GetInstance();
    static void ReleaseInstance();

    // Opens contact.db at the UTF-8 path, creates the missing tables and rewrites group 0.
    bool Open(const std::string& utf8Path);

    bool ConnectDB(const char* path);
    bool CloseDB();
    bool Begin();
    bool Commit();
    bool IsExistsTable(const char* name);
    bool IsExistsColumn(const char* table, const char* column);
    bool IsExistsIndex(const char* name);
    bool IsTableEmpty(const char* name);
    bool InitContactDB();
    bool InitContactTypeDB();
    bool InitContactUpdateInfoTable();

    // Adds (id 0) or replaces a contact; with returnId the stored row's id, else 0.
    uint32_t InsertContactInfo(tagContactInfo* record, bool returnId);
    bool GetContactInfoByID(tagContactInfo* record, uint32_t id);
    bool GetContactInfoFromMobile(const std::string& mobile, tagContactInfo& record);
    // Appends new records (the caller frees them); 0xFFFFFFFF: every contact of an existing group.
    bool GetContactInfo(std::vector<tagContactInfo*>& list, uint32_t groupId);
    bool GetLimitContactInfo(std::vector<tagContactInfo*>& list, uint32_t& lastId, uint32_t groupId);
    bool FindContact(const std::string& key, std::list<tagContactInfo>& list);
    bool IsExist(const std::string& name, uint32_t& id);
    bool DeleteContactInfoByID(uint32_t id);
    bool ClearAllContactData();

    // Adds (typeid -1) or replaces a group; with returnId the stored row's id, else 0.
    uint32_t InsertContactType(tagContactTypeInfo* group, bool returnId);
    bool GetContactTypeInfo(std::vector<tagContactTypeInfo*>& list);
    bool GetContactTypeInfoByID(tagContactTypeInfo* group, uint32_t id);
    bool DeleteContactTypeInfoByID(uint32_t id);
    // The group's name in the language: 0 simplified, 1 traditional Chinese, else English.
    static std::u16string GetContactTypeName(const tagContactTypeInfo* group, int langSet);
    std::u16string GetContactTypeName(const tagContactTypeInfo* group);

    bool UpdateTimeStamp(uint32_t updateId, uint32_t updateTime);
    bool GetTimeStamp(uint32_t updateId, uint32_t& time);

private:
    bool SelectContacts(const char* where, const CDBParams& values, std::vector<tagContactInfo*>* list,
                        std::list<tagContactInfo>* values_out, tagContactInfo* one, uint32_t* lastId);

    CCritSec m_lock;
    CDBBase m_db;
    bool m_inTransaction = false;  // a Begin of this store holds m_lock
};
