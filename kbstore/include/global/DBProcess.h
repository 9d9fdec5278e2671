#pragma once
// The knowledge-library store: one object per process over the three databases qz.db,
// content.db and Freq.db in the folder "db" of the user-data folder.
//
// Every operation is one unit: it runs inside a transaction of its own, or inside a
// savepoint when the calling thread already holds one on that database (a CTransaction).
// A unit holds the connection's lock from its start to its end, so the threads that use
// the store (the UI thread, the counter worker, the tagging thread) take turns per unit.
// Identifiers are decimal texts; a text that is not decimal matches nothing.
// Paths use '/'; the root folder is "/". Paths and names compare exactly.
// A thread that holds units on several databases takes qz.db first.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "global/DBRecords.h"
#include "global/RvNamePipe.h"
#include "global/SsoInfo.h"
#include "qzbase/AppLog.h"
#include "qzbase/DBBase.h"

namespace pugi {
class xml_document;
}

class CDBProcess {
public:
    enum Database { kQz = 0, kFreq = 1, kContent = 2 };

    // Makes the calls of the calling thread on one database one unit until Commit; ends
    // with a rollback when destroyed without Commit. Nested transactions are savepoints.
    class CTransaction {
    public:
        explicit CTransaction(CDBProcess* store, Database db = kQz);
        ~CTransaction();
        CTransaction(const CTransaction&) = delete;
        CTransaction& operator=(const CTransaction&) = delete;
        bool IsOpen() const;
        bool Commit();
        void Rollback();

    private:
        struct Impl;
        std::unique_ptr<Impl> m_impl;
    };

    // The store, created by the first call on any thread. True marks the main program.
    static CDBProcess* GetInstance(bool isMainProgram);
    // Destroys the store and empties the extension map (tests); the next GetInstance
    // creates a new store.
    static void ReleaseInstance();
    // First use of a user folder: copies the template databases and the monitor side file
    // from the program folder where the user folder has none; files there are kept. False
    // when one is missing and could not be copied.
    static bool CopyTemplates();

    ~CDBProcess();
    CDBProcess(const CDBProcess&) = delete;
    CDBProcess& operator=(const CDBProcess&) = delete;

    bool IsMainProgram() const { return m_mainProgram.load(); }
    const std::string& LogCategory() const { return m_logCategory; }
    bool IsDatabaseOpen(Database db) const;

    // Opens the databases that exist; a missing file stays missing (its calls find nothing).
    void InitDatabase(int);
    // Rebuilds AllMonitorFolder from uv_AllMonitorFolder in one unit.
    bool GenMonitorFolder();

    // ---- folders
    std::u16string GetFolderNameByID(const std::u16string& folderId);
    std::u16string GetFolderIDFromURL(const std::u16string& folderPath);
    std::u16string GetFolderIDByFolerNameAndPath(const std::u16string& name, const std::u16string& path);
    std::u16string GetFolderIDByFolderNameAndParentFolderID(const std::u16string& name, const std::u16string& parentId);
    bool IsCanUsedByFolderName(const std::u16string& name, const std::u16string& parentId);
    void GetFolderPathByID(const std::u16string& folderId, std::u16string& path, bool beginFirst);
    void GetFolderInfoFromFolderID(const std::u16string& folderId, stFolderInfo* info);
    int IsFolderInRecycle(const std::u16string& folderId);
    bool IsFolderHasOneTypeFile(const std::u16string& attType, const std::u16string& folderId);
    bool IsFolderAndSubHasOneTypeFile(const std::u16string& attType, const std::u16string& folderPath);
    int FindDropFolderOrFileFolderID(const std::u16string& path, std::u16string& folderPath);
    int GetFolderType(const std::u16string&) { return 3; }

    void GetFolderInfoFromParentFolderID(const std::u16string& parentId, std::vector<stFolderInfo>& folders);
    void GetRecycleFolderInfo(std::vector<stFolderInfo>& folders);

    std::u16string InsertFolder(const std::u16string& name, const std::u16string& parentId,
                                const std::u16string& isOpen, const std::u16string& folderPath,
                                const std::u16string& monitorStatus, const std::u16string& status,
                                const std::u16string& remark);
    std::u16string InsertFolder(const std::u16string& name, const std::u16string& parentId);
    bool UpdateOneFolderNameByFolderID(const std::u16string& folderId, const std::u16string& name);
    bool UpdateFolderParentFolderID(const std::u16string& folderId, const std::u16string& parentId);
    bool UpdateFolderParentFolderIDAndPath(const std::u16string& folderId, const std::u16string& parentId);
    bool UpdateFolderPathByParentFolderID(const std::u16string& folderPath, const std::u16string& parentId);
    // One folder's own FolderPath (a trailing '/' dropped, the root kept).
    bool UpdateFolderPathByFolderID(const std::u16string& folderId, const std::u16string& folderPath);
    bool UpdateFolderPathOfSubFolderOne(const std::u16string& folderId, const std::u16string& newPath);
    bool UpdateFolderPathOfNoSubFolderOne(const std::u16string& oldPath, const std::u16string& newPath);
    int CloseOneFolderToRecycleByID(const std::u16string& folderId);
    void RestoreFolderByFolderID(const std::u16string& folderId);
    void RestoreFolderFileByFolderID(const std::u16string& folderId);
    void DeleteFolderByFolderID(const std::u16string& folderId);
    int DeleteDBFolderAndDiskFolderByFolderID(const std::u16string& folderId);

    // ---- monitored, copied and excluded paths
    // The side file conf/mpath/mpathinfo.xml of the user-data folder (never created here)
    // holds the lists /pathinfo/MonitorPath, /pathinfo/FCopyPath and /pathinfo/FiterPath.
    // Each write loads the file, replaces one list and saves it once, to a temporary file
    // renamed over it, under a lock shared by threads and processes. A file that does not
    // load, or lacks the list, is left as it is and the writer answers false.
    bool InsertMonitorPath2XML(const std::vector<std::u16string>& paths);
    bool InsertFCopyInfo2XML(const std::vector<stFCopyInfo>& copies);
    bool InsertFiterInfo2XML(const std::vector<stFiterInfo>& filters);
    // On a document loaded from the side file: empties the list element, or appends an
    // element with one attribute to the parent; then saves the document over the file.
    bool DeleteNodeFromXML(const std::string& xpath, int, pugi::xml_document* doc);
    bool InsertNode2XML(const std::string& name, const std::string& parentXPath, const std::string& attribute,
                        const std::u16string& value, pugi::xml_document* doc);
    // Readers; nothing happens when the file does not load. The monitor list is appended to,
    // the other two are emptied first.
    void GetXMLMonitorPathInfo(std::vector<std::u16string>& paths);
    void GetXMLFCopyPathInfo(std::vector<stFCopyInfo>* copies);
    void GetXMLFiterPathInfo(std::vector<stFiterInfo>* filters);
    // Refills m_FiterInfo from the side file.
    void DBGetFiterPathInfo();
    std::vector<stFiterInfo> m_FiterInfo;

    // Registers the folder with MonitorStatus 2 (an existing row of that name and path is
    // kept as it is), asks for a counter pass and rewrites the monitor list; the FolderID,
    // 0 when the insert failed.
    int InsertMonitorFolder(const std::u16string& parentId, const std::u16string& name, const std::u16string& path,
                            const std::u16string& remark);
    bool SetOneFolderMonitorStatus(const std::u16string& folderId, const std::u16string& status);
    // Full paths of the MonitorStatus 2 folders without their trailing '/' ("/" for the root).
    void GetAllMonitorFolderPath(std::vector<std::u16string>* paths);
    void GetMonitorFolderInfo(std::vector<stFolderInfo>& folders);
    int GetMonitorFolderIDFromFolderPathAndFolderName(const std::u16string& path, const std::u16string& name);
    int GetFolderPathMonitorStatus(const std::u16string& folderPath);
    bool IsFolderInMonitorPath(const std::u16string& folderPath);

    bool IsPathInFilter(const std::u16string& path);
    void AddFiterPathToDB(const std::u16string& path);
    void DeleteFiterPathFromDB(const std::u16string& path);
    void GetFilterPathFromDB(std::vector<std::u16string>* paths);
    bool IsPathInFCopy(const std::u16string& path, int* docId);
    void FCopyDelete(const std::u16string& path);
    // Replaces the FCopyPath list with the one pair.
    void FCopyAdd(const std::u16string& newPath, const std::u16string& oldPath);

    // ---- documents
    std::u16string GetDocIDFromURL(const std::u16string& path);
    std::u16string GetDocIDByNameAndFolderID(const std::u16string& name, const std::u16string& folderId);
    bool IsFileInDB(const std::u16string& name, const std::u16string& folderId);
    std::u16string GetDocNameByID(const std::u16string& docId);
    std::u16string GetFolderIDByDocID(const std::u16string& docId);
    int GetAppIDByID(const std::u16string& docId);
    void GetDocInfoByDocID(const std::u16string& docId, stDocInfo* info);
    std::u16string GetDocURLByDocID(const std::u16string& docId, bool beginFirst);
    bool IsDocModify(const std::u16string& docId, const std::u16string&);
    void GetDocAttribInfobyDocID(const std::u16string& docId, std::vector<stDocAttribInfo>& marks);

    void GetFolderDocInfo(const std::u16string& folderId, std::vector<stDocInfo>& docs);
    void GetFolderTypeDocInfo(const std::u16string& folderId, const std::u16string& attType,
                              std::vector<stDocInfo>& docs);
    void GetFolderNoCtrlDocInfo(const std::u16string& folderId, std::vector<stDocInfo>& docs);
    void GetRecentOpenFile(std::vector<stDocInfo>& docs, int count);
    void GetRecentEditFile(std::vector<stDocInfo>& docs, int count);
    void GetRecycleDocInfo(std::vector<stDocInfo>& docs);
    void GetFolderDocURL(const std::u16string& folderId, std::vector<std::u16string>& paths);
    void GetFolderDocID(const std::u16string& folderId, std::vector<std::u16string>& docIds);
    void GetAllFilePath(std::u16string& text, bool);

    int InsertFileToDB(const std::u16string& docName, const std::u16string& qzpDocName,
                       const std::u16string& fileTypeId, const std::u16string& folderId,
                       const std::u16string& createTime, const std::u16string& modifyTime,
                       const std::u16string& readTime, const std::u16string& appId, const std::u16string& originId,
                       const std::u16string& status);
    void InsertOrUpdateDocByUrl(const char* ansiPath);
    void InsertOrUpdateDocByUrl(const std::u16string& path);
    bool UpdateDocReadTime(const std::u16string& docId, const std::u16string& readTime);
    bool UpdateDocModifyTime(const std::u16string& docId, const std::u16string& modifyTime);
    bool UpdateDocStatusAndTime(const std::u16string& docId, const std::u16string& status,
                                const std::u16string& createTime, const std::u16string& modifyTime,
                                const std::u16string& readTime);
    bool UpdateOneFileFolderID(const std::u16string& docId, const std::u16string& folderId);
    // The document's DocName and its content row's name; false when the folder has that
    // name already.
    bool UpdateDocNameByDocID(const std::u16string& docId, const std::u16string& name);
    bool SetOneFileDeleteState(const std::u16string& docId, int status);
    void MoveDocToRecycleByDocID(const std::u16string& docId);
    void RestoreDocByDocID(const std::u16string& docId);
    // Deletes the document with its tag, mark and content rows.
    void DeleteOneDocByDocID(const std::u16string& docId);
    void DeleteDocByDocIDUpdate(const std::u16string& docId, bool);
    void DeleteDocByDocNameAndFolderID(const std::u16string& name, const std::u16string& folderId);

    // ---- content and search
    // Stores the text of a document of the library (by path or id) in its one content row.
    bool SaveDocContent(const std::u16string& path, const std::u16string& content, const std::u16string& md5);
    bool SaveDocContent(int docId, const std::u16string& content, const std::u16string& md5);
    // Gives a document (id of 1 or more) its content row under its current name, with an
    // empty text and MD5.
    void AddWordFileInfoToDB(int docId);
    bool DeleteDocContent(const std::u16string& docId);
    bool SaveDocSegnStatus(const std::u16string& docId);
    // Every document whose name, text, tag list and remark hold each blank-separated word
    // (LIKE, so '%' and '_' are wildcards); all documents for a blank text; by name.
    void SearchChar(const std::u16string& text, std::vector<stSearchRst>& hits);
    void GetRelatedDocInfo(short mode, const std::u16string& id, const std::u16string& tagIds,
                           const std::u16string& markIds, const std::u16string& limit, std::vector<stDocInfo>& docs);
    void GetTagRelatedDocInfo(int tagId, std::vector<stDocInfo>& docs);

    // ---- tags and tag types
    // Answers the new tag's own id; 0 when nothing was inserted (also for an empty name).
    int AddTag(const std::u16string& name, std::u16string& typeId);
    std::u16string GetTagIDByName(const std::u16string& name);
    std::u16string GetTagNameByID(const std::u16string& tagId);
    bool ResetTagName(const std::u16string& tagId, const std::u16string& name);
    bool SetTagTagTypeID(const std::u16string& tagId, const std::u16string& typeId);
    // Removes the tag with its document links.
    int DeleteTagByTagID(const std::u16string& tagId);
    int GetTagNum();
    int GetTagDocNum(const std::u16string& tagId);
    void WriteTagReadLog(int tagId);

    int AddTagType(const std::u16string& name);
    bool ResetTagTypeName(const std::u16string& typeId, const std::u16string& name);
    std::u16string GetTagTypeSortID(const std::u16string& typeId);
    bool SetTagTypeSortID(const std::u16string& typeId, const std::u16string& sortId);
    int GetOtherTagTypeID();
    // Moves the type's tags to the "other" type and deletes it; refused (0) for the "other"
    // type itself and when there is none.
    int DeleteTagTypeByTagTypeID(const std::u16string& typeId);
    int IsTagOrTagTypeNameCanUse(const std::u16string& kind, const std::u16string& name);

    void GetTagTypeInfo(std::vector<stTagTypeInfo>& types);
    void GetTypeAllTagInfo(std::vector<stTagInfo>& tags, int typeId);
    void GetTypeTagInfo(std::vector<stTagInfo>& tags, const std::u16string& typeId);
    std::u16string GetNewestTags(int mode, int limit);
    void GetTagCloudTagInfo(int useDays, int newDays, int limit, std::vector<stTagCloudTagInfo>& tags);
    bool IsTagTypeRelatetoTagID(int typeId, int tagId);
    void GetRelationTagsOfTag(int tagId, const std::u16string& tagName, int heatLevels, int assocLevels,
                              std::vector<TagList>& nodes, const std::u16string& limit,
                              const std::u16string& typeFilter);
    void AddRelationOfTags(int firstTagId, int secondTagId, const std::vector<TagList>& nodes,
                           std::vector<TagRelation>& edges, const std::u16string& typeFilter);

    // ---- document tags, marks, authors and remarks
    // Links the tag of that name (made in the default type when new) once per document;
    // 1 when the link stands, 0 on bad input or failure.
    int SaveDocTag(const std::u16string& docId, const std::u16string& tagName, std::u16string& typeId,
                   const std::u16string& time);
    int IsTagInDoc(const std::u16string& docId, const std::u16string& tagName);
    int DeleteDocTagByDocID(const std::u16string& docId);
    void GetDocTagInfo(const std::u16string& docId, std::vector<stTagInfo>& tags);
    std::u16string GetDocAllTagName(const std::u16string& docId);
    void GetTagDocInfo(int tagId, std::vector<stDocInfo>& docs);
    int GetDocListByTagID(int tagId, std::u16string& docIds);
    void InsertDuplicateDocTag(const std::u16string& sourceId, const std::u16string& targetId);
    void AddFCopyTagLabel(const std::u16string& copyPath, const std::u16string& sourceId);

    // The tag-list text of content.db: each name between '"' ('"' inside a name as U+FF02).
    bool InsertDocTagList(const std::u16string& docId, const std::u16string& tagName);
    bool DeleteDocTagListByDocID(const std::u16string& docId);
    int UpdateDocTagListByDocID(const std::u16string& docId);
    bool DeleteDocTagListByTagID(const std::u16string& tagId);

    bool InsertMark(const std::u16string& name, const std::u16string& imageId);
    bool SetMarkInfoByMarkID(int markId, const std::u16string& name, const std::u16string& imageId);
    bool DeleteMarkByMarkID(int markId);
    void GetMarkAllInfo(std::vector<stMarkAllInfo>& marks);
    void GetDocMarkInfo(const std::u16string& docId, std::vector<stMarkInfo>& marks);
    void GetMarkCountInfo(int appId, std::vector<stMarkCountInfo>& counts);
    void GetLabelDocInfo(const std::u16string& markId, std::vector<stDocInfo>& docs);
    // Mark lists are ids joined by "," ("(1,3)" for UpdateDocMark); a list that does not
    // parse is refused and changes nothing.
    bool SaveMarkInfo(const std::u16string& docId, const std::u16string& markIds, const std::u16string& remark);
    bool UpdateDocMark(const std::u16string& docId, const std::u16string& markIds);
    bool DeleteDocMarkByDocID(const std::u16string& docId);
    bool InsertDuplicateDocMark(const std::u16string& sourceId, const std::u16string& targetId);

    // Answers the new author's own id; 0 when nothing was inserted.
    int InsertAuthor(const std::u16string& name);
    std::u16string GetAuthorIDbyAuthorName(const std::u16string& name);
    bool SaveAuthorToDoc(const std::u16string& docId, int authorId);
    void GetDocAuthorInfo(const std::u16string& docId, std::vector<stAuthorInfo>& authors);

    bool UpdateDocRemark(const std::u16string& remark, const std::u16string& docId);
    bool UpdateDocContentRemarkByDocID(const std::u16string& docId, const std::u16string& remark);
    std::u16string GetRemarkByDocID(const std::u16string& docId);

    // ---- keywords of tags
    int SaveWord(const std::u16string& word, int special, int wantId, int useTransaction);
    int GetWordIDByName(const std::u16string& word, int = 0);
    // Appends the word's line to db/dict.txt of the user-data folder; 0 when it cannot.
    int WriteWordToDict(const std::u16string& word);
    bool SaveStatistics(bool insert, STStatistics record, int keyStatus);

    // ---- word statistics and tag learning
    // Limits of the learning pass (Sys parameters, with their defaults).
    struct stSemaAnal {
        int DocLimit = 5;
        float KeyMatchRateLimit = 0.8f;
        float KeyOccurRateLimit = 0.5f;
        int LimitCount = -1;  // negative: no limit
    };
    bool DelWord(int wordId);
    // 1 when a keyword of any tag (status 0 or 1) is the word, ASCII case ignored.
    int IsExistsKeyWord(const std::u16string& word, int useTransaction);
    // Sets the rate of a known word in the document; false for a word not in the dictionary.
    bool SaveDocWord(const std::u16string& docId, const std::u16string& word, float rate, int);
    bool SaveDocWord(const std::u16string& docId, int wordId, float rate);
    bool DelDocWordByDocID(const std::u16string& docId);
    // The document's words by word id; true when there was one at least.
    bool LoadDocWordInfo(const std::u16string& docId, std::map<int, CDocWord>& words);
    bool UnloadDocWordInfo(std::map<int, CDocWord>& words);
    bool DelStatistics(int tagId);
    bool DelStatistics(int tagId, int keyId);
    // The tag's keywords of that status by match rate, at most 25 (the vector emptied first).
    void GetStatisticsInfo(std::vector<STStatistics>& keys, int tagId, int keyStatus);
    // Promotes the tag's candidates with both rates at their minimums, the best `limit` by
    // the product of the rates (all for a negative limit).
    bool UpdateKeyStatusByTagID(int tagId, float matchMin, float occurMin, int limit);
    bool IsTagIDHasDocIDMatch(int tagId, int docMin);
    int GetAnalFreq();
    bool LoadSemaParam(stSemaAnal& limits);
    // The learning pass over every tag: candidates, rates and promotion, one unit per tag
    // with a pause after each tag's steps, outside the unit.
    void DoSemaAnal();
    // Every tag's model with its active keywords (the vector emptied first); false when
    // there is no tag.
    bool LoadTagInfo(std::vector<CSmartTagInfo>& tags);
    bool UnloadTagInfo(std::vector<CSmartTagInfo>& tags);
    // Hands the document to the smart plug-in's analysis (the main program only logs the
    // request for the pipe).
    void DoFileAnalysis(const std::u16string& docId);
    // The main program analyses the library's documents itself (their text for the search,
    // their words for the tagging): one pass on a worker over every document not analysed
    // since it entered the library or changed. Asked for when the main program first takes
    // the store and whenever a file enters it; nothing in other programs.
    void AnalyseNewDocuments();
    // Waits until no analysis pass is asked for or running.
    void WaitAnalysis();
    // Replaces the learning pass's pause after each step (20 ms; tests set 0).
    static void SetLearningPause(int milliseconds);

    // Replaces the clock behind every "now" of the store (seconds since the epoch); an
    // empty function restores the system clock.
    static void SetClock(std::function<int64_t()> now);

    // ---- site favourites and site types (Folder rows with an empty FolderPath)
    std::u16string AddSite(const std::u16string& title, const std::u16string& url, const std::u16string& typeId,
                           int originId, int status, int checkUrl);
    int EditSite(const std::u16string& siteId, const std::u16string& title, const std::u16string& url,
                 const std::u16string& typeId, const std::u16string& status);
    int RenameSite(const std::u16string& siteId, const std::u16string& title);
    int SetSiteSiteTypeID(const std::u16string& siteId, const std::u16string& typeId);
    // Deletes the site with its tag, mark and content rows.
    int DeleteSiteBySiteID(const std::u16string& siteId);
    int IsExistsSiteName(const std::u16string& title, int typeId);
    int IsExistsSiteByUrl(const std::u16string& url);
    int IsExistsSite(const std::u16string& title, const std::u16string& url, int typeId);
    int GetSiteIDByRec(const std::u16string& title, const std::u16string& url, int typeId, int create);
    void GetSiteRecByID(const std::u16string& siteId, stSiteInfo& site);
    void GetSiteRecByURL(const std::u16string& url, stSiteInfo& site);
    void GetSiteInfo(std::vector<stSiteInfo>& sites, int);
    void GetTagRelatedSiteInfo(int tagId, std::vector<stSiteInfo>& sites);
    void GetLabelSiteInfo(const std::u16string& markId, std::vector<stSiteInfo>& sites);
    void GetRelatedSiteInfo(short mode, const std::u16string& key, const std::u16string& tagIds,
                            const std::u16string& markIds, const std::u16string& limit, std::vector<stSiteInfo>& sites);

    std::u16string AddSiteType(const std::u16string& name, const std::u16string& parentId);
    int IsExistsSiteTypeName(const std::u16string& name, int parentId);
    int GetSiteTypeIDByName(const std::u16string& name, int parentId, int create);
    int RenameSiteType(const std::u16string& typeId, const std::u16string& name);
    int SetSiteTypeSiteTypeID(const std::u16string& typeId, const std::u16string& parentId);
    void GetSiteTypeRecByID(const std::u16string& typeId, stSiteTypeInfo& type);
    void GetSiteTypeInfo(std::vector<stSiteTypeInfo>& types);
    // The site types whose parent is in the list "(1,3)", as such a list; their number.
    int GetChildSiteType(const std::u16string& ids, std::u16string& children);
    // Deletes the type, its descendant types and all their sites as one unit.
    int DeleteSiteTypeBySiteTypeID(const std::u16string& typeId);

    // Favorites import: the site types that mirror a folder below the Favorites folder, and
    // a site from an Internet-shortcut file there.
    void SyncFavSiteType(const std::u16string& folderPath, const std::u16string& favoritesPath);
    void SyncFavSite(const std::u16string& filePath, const std::u16string& favoritesPath);

    // ---- system parameters, file types and counters
    bool SaveSysParam(const std::u16string& paramType, const std::u16string& name, const std::u16string& value,
                      const std::u16string& paramId);
    void LoadSysParam(const std::u16string& name, std::u16string& value, const std::u16string& defaultValue);
    void GetUserInfo(std::vector<stUserInfo>& users);
    void GetUserAllInfo(std::vector<stUserInfo>& users);
    // Fills the process-wide extension map; also done on the first lookup.
    void LoadFileType();
    std::u16string GetFileTypeIDEX(const std::u16string& fileName);
    int IsFileCanOpenByQZ(const std::u16string& path);
    void GetTypeFileCountInfo(std::vector<stTypeFileCountInfo>& counts);
    void GetDocCountByTypeID(const std::u16string& attType, std::u16string& count);
    int GetCtrlFileNumNewFunc();
    void SaveMonitorDocCountData();
    void SaveFileAttDocCount();
    // Asks the counter worker for a pass; requests that arrive while one is pending
    // share it. Returns at once.
    void UpdateTotalFileData();
    // One counter pass (monitored folders, library count, counts per kind) as one unit.
    static uint32_t StartUpdateTotal(CDBProcess* store);
    // Returns when no counter pass is pending or running.
    void WaitUpdateTotal();
    void LoadData();

    // ---- file-system change intake: paths in the ANSI code page, as a watcher reports them;
    // each call is one unit.
    void FSWDBFileCreate(const char* path);
    void FSWDBFileChange(const char* path);
    void FSWDBFileRename(const char* oldPath, const char* newPath);
    // kind -1 either, 0 file, 1 folder: the item goes to the recycle bin.
    void FSWDBDelete(const char* path, int kind);
    // kind 0 file, 1 folder: the item keeps its name in its new folder.
    void FSWDBCut(const char* oldPath, const char* newPath, int kind);
    void FSWDBFolderCreate(const char* path);
    void FSWDBFolderRename(const char* oldPath, const char* newPath);
    // Brings one library folder in line with its directory (files and direct subfolders).
    void UpdateOneFolderDiskToDBData(const std::u16string& folderId);

    // ---- pipe hooks: present for the callers, without effect
    bool QZSendPipeString(const std::u16string& text);
    void QZProcessPipeData(const std::u16string& text);
    void RVSendPipeString(const std::u16string& text);
    bool CreateRVReadPipe();
    void QZConnectRVPipe();
    void QZReConnectRVPipe();
    void QZNotifyRV(int state);
    void ChangeRVDBState(bool state);
    CRvNamePipe& RvPipe() { return m_rvPipe; }
    void SetSsoPanram(CSsoInfo* sso);
    int AutoSsoTran(const std::u16string& url, const std::u16string& target);

protected:
    CDBProcess();

private:
    // The connection, opened at its first use.
    CDBBase& Db(Database db) {
        std::call_once(m_dbOpened[db], [this, db] { OpenDatabase(db); });
        return m_db[db];
    }
    void OpenDatabase(Database db);
    void SaveContentName(int64_t docId, const std::u16string& name);
    void CounterWork();
    void StopCounter();
    void AnalysisWork();
    void AnalysisPass();
    void StopAnalysis();

    CSsoInfo* m_sso = nullptr;
    std::mutex m_ssoLock;
    // Connections in the order qz.db, Freq.db, content.db.
    CDBBase m_db[3];
    std::once_flag m_dbOpened[3];
    std::u16string m_appPath;
    std::atomic<bool> m_mainProgram{false};
    std::string m_logCategory;
    CAppLog m_log;
    CRvNamePipe m_rvPipe;  // opened by nobody

    // Counter worker.
    std::mutex m_counterLock;
    std::condition_variable m_counterCond;
    std::thread m_counterThread;
    bool m_counterRequested = false;
    bool m_counterRunning = false;
    bool m_counterStop = false;

    // Analysis worker, the same way.
    std::mutex m_analysisLock;
    std::condition_variable m_analysisCond;
    std::thread m_analysisThread;
    bool m_analysisRequested = false;
    bool m_analysisRunning = false;
    std::atomic<bool> m_analysisStop{false};
};
