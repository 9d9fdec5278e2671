// Documents: files of library folders and site favourites in Document of qz.db.
#include "DBUnit.h"
#include "global/DBProcess.h"
#include "qzbase/QZText.h"

using namespace kbstore;

namespace {

// The query behind q must select DocID first and DocName second, and FolderID third when
// withFolder is true. Queries that select just two columns pass false, and FolderID then keeps
// what a new stDocInfo starts with. A change to the column order of a caller's SELECT has to be
// matched here.
stDocInfo DocRow(const CDBQuery& q, bool withFolder) {
    stDocInfo doc;
    doc.DocID = Text(q, 0);
    doc.DocName = Text(q, 1);
    if (withFolder) doc.FolderID = Text(q, 2);
    return doc;
}

// Name after the last '/' and the folder path up to and including it.
bool SplitFilePath(const std::u16string& path, std::u16string& name, std::u16string& folder) {
    // For "/home/u/a.txt" the last slash is at index 7, which gives the name "a.txt" and the
    // folder "/home/u/". A path that ends in '/' still succeeds, with an empty name, so a caller
    // that needs a file has to test the name itself.
    size_t slash = path.rfind(u'/');
    if (slash == std::u16string::npos) return false;
    name = path.substr(slash + 1);
    folder = path.substr(0, slash + 1);
    return true;
}

// Matches names such as "~$report.docx" and, whatever the ASCII case, names ending in ".tmp":
// "a.TMP" has five characters, its last four become ".tmp" and it counts as temporary. The length
// test comes first because size() - 4 on a shorter name would wrap round to a huge unsigned offset
// and substr would throw.
bool IsTemporaryName(const std::u16string& name) {
    return StartsWith(name, u"~$") || (name.size() >= 4 && ToLowerAscii(name.substr(name.size() - 4)) == u".tmp");
}

}  // namespace

// Resolves a full path in one query by joining the folder row with the document row. It answers
// u"0" both for a path that cannot be split and for a file that is not known, whereas
// GetDocIDByNameAndFolderID answers with an empty text; callers must test for the right one.
// Status is not part of the condition, so a document in the recycle state is found too.
std::u16string CDBProcess::GetDocIDFromURL(const std::u16string& path) {
    m_log.info(u"CDBProcess::GetDocIDFromURL(%s)", path.c_str());
    std::u16string name, folder, folderName, parent;
    if (!SplitFilePath(path, name, folder) || !SplitFolderPath(folder, folderName, parent)) return u"0";
    // Folder rows may hold their parent directory with or without the final slash, so both
    // spellings go into the IN list, for example "/home" and "/home/". For the root both are "/",
    // since adding another slash would give "//".
    std::u16string parentSlash = parent == u"/" ? parent : parent + u"/";
    auto id = ReadTextUnit(Db(kQz),
                           "SELECT d.DocID FROM Folder f JOIN Document d ON d.FolderID = f.FolderID "
                           "WHERE f.FolderName = ? AND f.FolderPath IN (?, ?) AND d.DocName = ? "
                           "ORDER BY f.FolderID LIMIT 1;",
                           {folderName, parent, parentSlash, name});
    return id.value_or(u"0");
}

// Looks in one folder by its id and gives an empty text when the id does not parse or no row
// matches. IsFileInDB and DeleteDocByDocNameAndFolderID rely on that empty result as their sign
// for "not there".
std::u16string CDBProcess::GetDocIDByNameAndFolderID(const std::u16string& name, const std::u16string& folderId) {
    m_log.info(u"CDBProcess::GetDocIDByNameAndFolderID(%s, %s)", name.c_str(), folderId.c_str());
    auto folder = ParseId(folderId);
    if (!folder) return {};
    auto id = ReadTextUnit(Db(kQz), "SELECT DocID FROM Document WHERE DocName = ? AND FolderID = ? LIMIT 1;",
                           {name, *folder});
    return id.value_or(u"");
}

// A recycled document still counts as present, because the lookup does not filter on Status.
bool CDBProcess::IsFileInDB(const std::u16string& name, const std::u16string& folderId) {
    m_log.info(u"CDBProcess::IsFileInDB(%s, %s)", name.c_str(), folderId.c_str());
    return !GetDocIDByNameAndFolderID(name, folderId).empty();
}

std::u16string CDBProcess::GetDocNameByID(const std::u16string& docId) {
    m_log.info(u"CDBProcess::GetDocNameByID(%s)", docId.c_str());
    auto id = ParseId(docId);
    if (!id) return {};
    auto name = ReadTextUnit(Db(kQz), "SELECT DocName FROM Document WHERE DocID = ?;", {*id});
    return name.value_or(u"");
}

// Empty means that the id did not parse or that the document is unknown. This differs from the
// folder lookups by path, which use u"0" for a miss.
std::u16string CDBProcess::GetFolderIDByDocID(const std::u16string& docId) {
    m_log.info(u"CDBProcess::GetFolderIDByDocID(%s)", docId.c_str());
    auto id = ParseId(docId);
    if (!id) return {};
    auto folder = ReadTextUnit(Db(kQz), "SELECT FolderID FROM Document WHERE DocID = ?;", {*id});
    return folder.value_or(u"");
}

// Zero stands for an id that does not parse as well as for a document without a row, so the caller
// cannot tell the two apart from the result.
int CDBProcess::GetAppIDByID(const std::u16string& docId) {
    m_log.info(u"CDBProcess::GetAppIDByID(%s)", docId.c_str());
    auto id = ParseId(docId);
    if (!id) return 0;
    auto app = ReadIntUnit(Db(kQz), "SELECT AppID FROM Document WHERE DocID = ?;", {*id});
    return static_cast<int>(app.value_or(0));
}

// The fields of info are written inside the row callback, so an unknown document leaves the
// structure exactly as the caller passed it. Set it to a known state beforehand if the result is
// to be tested. DocID is taken from the argument and is not read back.
void CDBProcess::GetDocInfoByDocID(const std::u16string& docId, stDocInfo* info) {
    m_log.info(u"CDBProcess::GetDocInfoByDocID(%s)", docId.c_str());
    auto id = ParseId(docId);
    if (!id || !info) return;
    EachRowUnit(Db(kQz), "SELECT DocName, FolderID FROM Document WHERE DocID = ?;", {*id}, [&](CDBQuery& q) {
        info->DocID = docId;
        info->DocName = Text(q, 0);
        info->FolderID = Text(q, 1);
    });
}

// Builds the path from two reads: the document row gives the folder id and the name, then
// GetFolderPathByID gives the directory. With the directory "/a/b" and the name "x.txt" the result
// is "/a/b/x.txt". An unknown document yields an empty text.
std::u16string CDBProcess::GetDocURLByDocID(const std::u16string& docId, bool beginFirst) {
    m_log.info(u"CDBProcess::GetDocURLByDocID(%s, %d)", docId.c_str(), beginFirst ? 1 : 0);
    auto id = ParseId(docId);
    if (!id) return {};
    // This unit spans both reads, so the folder id and the folder path come from the same state of
    // the database. GetFolderPathByID opens its own unit inside this one.
    CDBUnit unit(Db(kQz));
    if (!unit.Ok()) return {};
    std::u16string url;
    std::u16string folderId, name;
    bool found = false;
    ForEachRow(Db(kQz), "SELECT FolderID, DocName FROM Document WHERE DocID = ?;", {*id}, [&](CDBQuery& q) {
        folderId = Text(q, 0);
        name = Text(q, 1);
        found = true;
    });
    // The folder lookup waits until the row loop is over, so that no second query runs while the
    // first is still being stepped.
    if (found) {
        GetFolderPathByID(folderId, url, false);
        // GetFolderPathByID strips the final slash except for the root, so the slash has to be put
        // back before the name is added.
        url = WithSlash(url) + name;
    }
    unit.Finish(true);
    return url;
}

// The time comparison sits in the WHERE clause, so a returned row is itself the answer and its
// value is of no interest. An unknown document, or one where either time is NULL, gives no row and
// therefore false.
bool CDBProcess::IsDocModify(const std::u16string& docId, const std::u16string&) {
    m_log.info(u"CDBProcess::IsDocModify(%s)", docId.c_str());
    if (docId.empty() || docId == u"0") return false;
    auto id = ParseId(docId);
    if (!id) return false;
    return ReadTextUnit(Db(kQz), "SELECT 1 FROM Document WHERE DocID = ? AND ModifyTime > SegnTime;", {*id})
        .has_value();
}

// Appends one entry for each mark in the Mark table, not just for those the document carries. The
// third field holds the document id where the mark is set and is empty otherwise; the document's
// remark is repeated in every entry. With marks 1, 2 and 3 and document 7 carrying mark 2, the
// third fields are empty, 7 and empty. The list is not cleared first.
void CDBProcess::GetDocAttribInfobyDocID(const std::u16string& docId, std::vector<stDocAttribInfo>& marks) {
    m_log.info(u"CDBProcess::GetDocAttribInfobyDocID(%s)", docId.c_str());
    if (docId.empty() || docId == u"0") return;
    auto id = ParseId(docId);
    if (!id) return;
    // The test on dm.DocID belongs in the ON clause: moved to WHERE it would drop the marks the
    // document does not have. ?1 occurs twice in the statement but is one parameter, so a single
    // value is bound.
    EachRowUnit(Db(kQz),
                "SELECT DISTINCT m.MarkID, m.MarkName, IFNULL(dm.DocID, ''), "
                "IFNULL((SELECT Remark FROM Document WHERE DocID = ?1), '') "
                "FROM Mark m LEFT JOIN DocMark dm ON dm.MarkID = m.MarkID AND dm.DocID = ?1 ORDER BY m.MarkID;",
                {*id}, [&](CDBQuery& q) {
                    marks.push_back({Text(q, 0), Text(q, 1), Text(q, 2), Text(q, 3)});
                });
}

// Lists the documents that lie directly in the folder, have Status 0 and are not of file type 1;
// those of type 1 come from GetFolderNoCtrlDocInfo. The list is cleared before the id is checked,
// so a bad id gives an empty list and not the old one.
void CDBProcess::GetFolderDocInfo(const std::u16string& folderId, std::vector<stDocInfo>& docs) {
    m_log.info(u"CDBProcess::GetFolderDocInfo(%s)", folderId.c_str());
    docs.clear();
    auto folder = ParseId(folderId);
    if (!folder) return;
    EachRowUnit(Db(kQz),
                "SELECT DocID, DocName FROM Document WHERE FolderID = ? AND FileTypeID <> 1 AND Status = 0 "
                "ORDER BY DocName;",
                {*folder}, [&](CDBQuery& q) { docs.push_back(DocRow(q, false)); });
}

// Filters on the AttType of the document's file type, so several file types can match one value.
// The inner join leaves out a document whose FileTypeID has no row in FileType. Results are added
// to docs without clearing it, unlike in GetFolderDocInfo.
void CDBProcess::GetFolderTypeDocInfo(const std::u16string& folderId, const std::u16string& attType,
                                      std::vector<stDocInfo>& docs) {
    m_log.info(u"CDBProcess::GetFolderTypeDocInfo(%s, %s)", folderId.c_str(), attType.c_str());
    auto folder = ParseId(folderId), att = ParseId(attType);
    if (!folder || !att) return;
    EachRowUnit(Db(kQz),
                "SELECT d.DocID, d.DocName FROM Document d JOIN FileType t ON t.FileTypeID = d.FileTypeID "
                "WHERE d.FolderID = ? AND d.Status = 0 AND t.AttType = ? ORDER BY d.DocID;",
                {*folder, *att}, [&](CDBQuery& q) { docs.push_back(DocRow(q, false)); });
}

// The counterpart of GetFolderDocInfo for file type 1. It has no condition on Status, so recycled
// documents of that type are listed as well.
void CDBProcess::GetFolderNoCtrlDocInfo(const std::u16string& folderId, std::vector<stDocInfo>& docs) {
    m_log.info(u"CDBProcess::GetFolderNoCtrlDocInfo(%s)", folderId.c_str());
    docs.clear();
    auto folder = ParseId(folderId);
    if (!folder) return;
    EachRowUnit(Db(kQz), "SELECT DocID, DocName FROM Document WHERE FolderID = ? AND FileTypeID = 1 ORDER BY DocID;",
                {*folder}, [&](CDBQuery& q) {
                    stDocInfo doc = DocRow(q, false);
                    // The query does not select the folder, as it is the same for all rows; the
                    // caller's own text is filled in instead.
                    doc.FolderID = folderId;
                    docs.push_back(std::move(doc));
                });
}

// Picks from the folders listed by AllMonitorFolder and sorts by read time, with the higher DocID
// first where times are equal, which keeps the order stable between calls. Status <> 1 shuts out
// the recycled state and nothing else. Entries are appended to docs.
void CDBProcess::GetRecentOpenFile(std::vector<stDocInfo>& docs, int count) {
    m_log.info("CDBProcess::GetRecentOpenFile(%d)", count);
    // SQLite takes a negative LIMIT as no limit at all, so without this test a negative count
    // would return the whole set.
    if (count <= 0) return;
    EachRowUnit(Db(kQz),
                "SELECT DocID, DocName FROM Document WHERE FolderID IN (SELECT FolderID FROM AllMonitorFolder) "
                "AND Status <> 1 AND FileTypeID <> 1 ORDER BY ReadTime DESC, DocID DESC LIMIT ?;",
                {count}, [&](CDBQuery& q) { docs.push_back(DocRow(q, false)); });
}

// Uses the same selection as GetRecentOpenFile but sorts by ModifyTime. A change to which
// documents count as recent has to be made in both statements.
void CDBProcess::GetRecentEditFile(std::vector<stDocInfo>& docs, int count) {
    m_log.info("CDBProcess::GetRecentEditFile(%d)", count);
    if (count <= 0) return;
    EachRowUnit(Db(kQz),
                "SELECT DocID, DocName FROM Document WHERE FolderID IN (SELECT FolderID FROM AllMonitorFolder) "
                "AND Status <> 1 AND FileTypeID <> 1 ORDER BY ModifyTime DESC, DocID DESC LIMIT ?;",
                {count}, [&](CDBQuery& q) { docs.push_back(DocRow(q, false)); });
}

// Documents recycled one by one and those recycled along with their folder both carry Status 1 and
// are listed together. FolderID is selected as the third column, as DocRow expects when its flag
// is true, so the caller can tell where a document came from. Entries are appended.
void CDBProcess::GetRecycleDocInfo(std::vector<stDocInfo>& docs) {
    m_log.info("CDBProcess::GetRecycleDocInfo()");
    EachRowUnit(Db(kQz), "SELECT DocID, DocName, FolderID FROM Document WHERE Status = 1 ORDER BY DocID;", {},
                [&](CDBQuery& q) { docs.push_back(DocRow(q, true)); });
}

// The view's FolderPath ends in '/', so the name can be joined on directly: "/a/b/" and "x.txt"
// give "/a/b/x.txt". Documents in subfolders are not included; GetFolderDocID is the one that
// walks the tree.
void CDBProcess::GetFolderDocURL(const std::u16string& folderId, std::vector<std::u16string>& paths) {
    m_log.info(u"CDBProcess::GetFolderDocURL(%s)", folderId.c_str());
    paths.clear();
    auto folder = ParseId(folderId);
    if (!folder) return;
    EachRowUnit(Db(kQz),
                "SELECT v.FolderPath || d.DocName FROM Document d JOIN uv_FolderPath v ON v.FolderID = d.FolderID "
                "WHERE d.FolderID = ? AND d.Status = 0 ORDER BY d.DocID;",
                {*folder}, [&](CDBQuery& q) { paths.push_back(Text(q, 0)); });
}

// Returns ids from the folder and everything below it. In the query, p is the path of the
// requested folder and v the path of the folder that holds the document. For "/a/b/" a document in
// "/a/b/c/" matches and one in "/a/bb/" does not. Comparing with substr and not LIKE keeps '%' and
// '_' in folder names from acting as wildcards.
void CDBProcess::GetFolderDocID(const std::u16string& folderId, std::vector<std::u16string>& docIds) {
    m_log.info(u"CDBProcess::GetFolderDocID(%s)", folderId.c_str());
    docIds.clear();
    auto folder = ParseId(folderId);
    if (!folder) return;
    // The folder's own path ends in '/': an exact prefix takes in its tree and nothing else.
    EachRowUnit(Db(kQz),
                "SELECT d.DocID FROM Document d JOIN uv_FolderPath v ON v.FolderID = d.FolderID "
                "JOIN uv_FolderPath p ON p.FolderID = ? "
                "WHERE d.Status = 0 AND substr(v.FolderPath, 1, length(p.FolderPath)) = p.FolderPath "
                "ORDER BY d.DocID;",
                {*folder}, [&](CDBQuery& q) { docIds.push_back(Text(q, 0)); });
}

// Appends document ids, not paths, and at most two per call: those with Status 0 in monitored
// folders whose SegnTime lies before their SyncTime, lowest SegnTime first. Each id is followed by
// the separator, the last one too, so ids 12 and 15 add "12$^$^15$^$^". Text already in the
// argument stays in front.
void CDBProcess::GetAllFilePath(std::u16string& text, bool) {
    m_log.info("CDBProcess::GetAllFilePath()");
    EachRowUnit(Db(kQz),
                "SELECT DocID FROM Document WHERE FolderID IN (SELECT FolderID FROM AllMonitorFolder) "
                "AND Status = 0 AND SegnTime < SyncTime ORDER BY SegnTime, SyncTime, ModifyTime LIMIT 2;",
                {}, [&](CDBQuery& q) { text += Text(q, 0) + u"$^$^"; });
}

int CDBProcess::InsertFileToDB(const std::u16string& docName, const std::u16string& qzpDocName,
                               const std::u16string& fileTypeId, const std::u16string& folderId,
                               const std::u16string& createTime, const std::u16string& modifyTime,
                               const std::u16string& readTime, const std::u16string& appId,
                               const std::u16string& originId, const std::u16string& status) {
    m_log.info(u"CDBProcess::InsertFileToDB(%s, %s, %s,%s,%s,%s, %s, %s, %s, %s)", docName.c_str(), qzpDocName.c_str(),
               fileTypeId.c_str(), folderId.c_str(), createTime.c_str(), modifyTime.c_str(), readTime.c_str(),
               appId.c_str(), originId.c_str(), status.c_str());
    // Temporary files are turned away here, so this holds for every caller of the method and not
    // just for the path-based one.
    if (docName.empty() || IsTemporaryName(docName)) return 0;
    auto type = ParseId(fileTypeId), folder = ParseId(folderId), app = ParseId(appId), origin = ParseId(originId),
         state = ParseId(status);
    if (!type || !folder || !app || !origin || !state) return 0;
    const std::u16string syncTime = NowText();
    CDBBase& db = Db(kQz);
    int64_t docId = 0;
    {
        CDBUnit unit(db);
        if (!unit.Ok()) return 0;
        // Another copy of the same file elsewhere in the library lends its attributes.
        auto other = ReadInt(db,
                             "SELECT DocID FROM Document WHERE DocName = ? AND ModifyTime = ? AND FolderID <> ? "
                             "AND AppID = ? ORDER BY DocID LIMIT 1;",
                             {docName, modifyTime, *folder, *app});
        // The insert and the copy stand or fall together.
        bool ok = !(other && *other != 0) || unit.Protect();
        // OR IGNORE passes over a row that breaks a uniqueness rule without reporting an error.
        // The statement's success therefore does not prove that a row was added, and the id is
        // read back by name, folder and AppID in the next step.
        ok = ok && Exec(db,
                        "INSERT OR IGNORE INTO Document (AppID, DocName, qzpDocName, FileTypeID, FolderID, OriginID, "
                        "Status, CreateTime, ModifyTime, ReadTime, SyncTime, SegnTime) "
                        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, '');",
                        {*app, docName, qzpDocName, *type, *folder, *origin, *state, createTime, modifyTime, readTime,
                         syncTime});
        std::u16string storedModify;
        if (ok)
            ForEachRow(db,
                       "SELECT DocID, ModifyTime FROM Document WHERE DocName = ? AND FolderID = ? AND AppID = ? "
                       "LIMIT 1;",
                       {docName, *folder, *app}, [&](CDBQuery& q) {
                           docId = q.GetIntField(0);
                           storedModify = Text(q, 1);
                       });
        // Without a row there is no target for the attributes. In that case docId stays 0, the
        // unit still ends normally and the method returns 0.
        if (ok && docId > 0) {
            m_log.info(u"Old ModifyTime : %s; New ModifyTime : %s", modifyTime.c_str(), storedModify.c_str());
            if (!other) {
                m_log.error("未查找到相关数据");
            } else if (*other != 0) {
                m_log.info("得到的文件编号为:%d", static_cast<int>(*other));
                // Values are listed per statement: each of the three takes its own pair of target
                // and source, which is why the pair is repeated three times. Tags and marks the
                // target already has are kept by OR IGNORE, while Remark is replaced by the one of
                // the source.
                ok = Exec(db,
                          "INSERT OR IGNORE INTO DocTag (DocID, AppTypeID, TagID, DateTime) "
                          "SELECT ?1, AppTypeID, TagID, DateTime FROM DocTag WHERE DocID = ?2;"
                          "INSERT OR IGNORE INTO DocMark (DocID, MarkID, CurrTime) "
                          "SELECT ?1, MarkID, CurrTime FROM DocMark WHERE DocID = ?2;"
                          "UPDATE Document SET Remark = (SELECT Remark FROM Document WHERE DocID = ?2) "
                          "WHERE DocID = ?1;",
                          {docId, *other, docId, *other, docId, *other});
            }
        }
        if (!unit.Finish(ok)) return 0;
    }
    // This runs after the block has closed the qz.db unit, so a failed insert leaves no name
    // behind in content.db and starts no analysis.
    if (docId > 0) {
        SaveContentName(docId, docName);
        AnalyseNewDocuments();
    }
    return static_cast<int>(docId);
}

// Converts the path from the ANSI form and passes it to the UTF-16 overload, which does the work.
// A null pointer is dropped here, before the conversion.
void CDBProcess::InsertOrUpdateDocByUrl(const char* ansiPath) {
    if (!ansiPath) return;
    InsertOrUpdateDocByUrl(QZ_Base::AnsiToUnicode(ansiPath));
}

// Brings the database in line with a file on disk. A path with no document is inserted, provided
// its folder is known; a known document gets fresh times and Status 0, which also takes it out of
// the recycle state. If the file times cannot be read, no document row is written or changed.
void CDBProcess::InsertOrUpdateDocByUrl(const std::u16string& path) {
    m_log.info(u"CDBProcess::InsertOrUpdateDocByUrl(%s)", path.c_str());
    std::u16string docId = GetDocIDFromURL(path);
    std::u16string created, written, accessed;
    // GetDocIDFromURL reports a miss as u"0", and a text that does not parse is turned into 0 as
    // well, so both lead to the insert branch.
    if (ParseId(docId).value_or(0) < 1) {
        std::u16string name, folderPath;
        if (!SplitFilePath(path, name, folderPath) || name.empty()) return;
        std::u16string folderId = GetFolderIDFromURL(folderPath);
        // Any name starting with '~' is refused here, which is broader than the "~$" test in
        // IsTemporaryName. Names ending in ".tmp" get past this line and are refused in
        // InsertFileToDB.
        if (folderId.empty() || folderId == u"0" || StartsWith(name, u"~")) return;
        // Only a file of the library registers its extension.
        std::u16string type = GetFileTypeIDEX(name);
        if (!GetFileTimes(path, created, written, accessed)) return;
        InsertFileToDB(name, u"Noqz", type, folderId, created, written, accessed, u"1", u"1", u"0");
        return;
    }
    if (GetFileTimes(path, created, written, accessed)) UpdateDocStatusAndTime(docId, u"0", created, written, accessed);
}

// Opening a document does not change its text, so no analysis is started here, in contrast to
// UpdateDocModifyTime.
bool CDBProcess::UpdateDocReadTime(const std::u16string& docId, const std::u16string& readTime) {
    m_log.info(u"CDBProcess::UpdateDocReadTime(%s, %s)", docId.c_str(), readTime.c_str());
    auto id = ParseId(docId);
    if (!id) return false;
    return WriteUnit(Db(kQz), "UPDATE Document SET ReadTime = ? WHERE DocID = ?;", {readTime, *id});
}

// Analysis starts after the write has succeeded; a failed update returns earlier and leaves it
// alone.
bool CDBProcess::UpdateDocModifyTime(const std::u16string& docId, const std::u16string& modifyTime) {
    m_log.info(u"CDBProcess::UpdateDocModifyTime(%s, %s)", docId.c_str(), modifyTime.c_str());
    auto id = ParseId(docId);
    if (!id) return false;
    if (!WriteUnit(Db(kQz), "UPDATE Document SET ModifyTime = ? WHERE DocID = ?;", {modifyTime, *id})) return false;
    // A changed text is analysed again.
    AnalyseNewDocuments();
    return true;
}

// Status and the three times go into one statement, so a reader cannot see a new status next to
// old times.
bool CDBProcess::UpdateDocStatusAndTime(const std::u16string& docId, const std::u16string& status,
                                        const std::u16string& createTime, const std::u16string& modifyTime,
                                        const std::u16string& readTime) {
    m_log.info(u"CDBProcess::UpdateDocStatusAndTime(%s, %s, %s, %s, %s)", docId.c_str(), status.c_str(),
               createTime.c_str(), modifyTime.c_str(), readTime.c_str());
    auto id = ParseId(docId), state = ParseId(status);
    if (!id || !state) return false;
    return WriteUnit(Db(kQz),
                     "UPDATE Document SET Status = ?, CreateTime = ?, ModifyTime = ?, ReadTime = ? "
                     "WHERE DocID = ?;",
                     {*state, createTime, modifyTime, readTime, *id});
}

// Changing FolderID is enough to move the document in the database, because GetDocURLByDocID and
// the folder queries derive its path from the folder. The file on disk is not moved here.
bool CDBProcess::UpdateOneFileFolderID(const std::u16string& docId, const std::u16string& folderId) {
    m_log.info(u"CDBProcess::UpdateOneFileFolderID(%s, %s)", docId.c_str(), folderId.c_str());
    auto id = ParseId(docId), folder = ParseId(folderId);
    if (!id || !folder) return false;
    return WriteUnit(Db(kQz), "UPDATE Document SET FolderID = ? WHERE DocID = ?;", {*folder, *id});
}

// Renames in qz.db first and in content.db afterwards. An empty name is refused, as in
// InsertFileToDB.
bool CDBProcess::UpdateDocNameByDocID(const std::u16string& docId, const std::u16string& name) {
    m_log.info(u"CDBProcess::UpdateDocNameByDocID(%s, %s)", docId.c_str(), name.c_str());
    auto id = ParseId(docId);
    if (!id || name.empty()) return false;
    int changes = 0;
    {
        CDBUnit unit(Db(kQz));
        if (!unit.Ok()) return false;
        bool ok = Exec(Db(kQz), "UPDATE Document SET DocName = ? WHERE DocID = ?;", {name, *id}, &changes);
        // An UPDATE that matches nothing is still a successful statement, so the number of changed
        // rows is checked too. For an unknown DocID it is 0 and the method returns false;
        // otherwise SaveContentName would add a content row for a document that does not exist.
        if (!unit.Finish(ok && changes == 1)) return false;
    }
    SaveContentName(*id, name);
    return true;
}

// Writes whatever status it is given. Within the recycle methods 1 puts a document in the bin and
// 0 brings it back.
bool CDBProcess::SetOneFileDeleteState(const std::u16string& docId, int status) {
    m_log.info(u"CDBProcess::SetOneFileDeleteState(%s, %d)", docId.c_str(), status);
    auto id = ParseId(docId);
    if (!id) return false;
    return WriteUnit(Db(kQz), "UPDATE Document SET Status = ? WHERE DocID = ?;", {status, *id});
}

// Just the status changes: the row, its tags, its marks and its text stay, so RestoreDocByDocID
// has nothing else to rebuild. DeleteOneDocByDocID is the final removal.
void CDBProcess::MoveDocToRecycleByDocID(const std::u16string& docId) {
    m_log.info(u"CDBProcess::MoveDocToRecycleByDocID(%s)", docId.c_str());
    SetOneFileDeleteState(docId, 1);
}

void CDBProcess::RestoreDocByDocID(const std::u16string& docId) {
    m_log.info(u"CDBProcess::RestoreDocByDocID(%s)", docId.c_str());
    SetOneFileDeleteState(docId, 0);
}

// Removes the document with its tags and marks in one unit of qz.db, then its text from
// content.db. The status is not looked at, so the document need not have been recycled before. The
// file on disk is left as it is.
void CDBProcess::DeleteOneDocByDocID(const std::u16string& docId) {
    m_log.info(u"CDBProcess::DeleteOneDocByDocID(%s)", docId.c_str());
    auto id = ParseId(docId);
    if (!id) return;
    {
        CDBUnit unit(Db(kQz), true);
        if (!unit.Ok()) return;
        // Numbered parameters start again with each statement, so the id is passed three times,
        // once for each DELETE.
        bool ok = Exec(Db(kQz),
                       "DELETE FROM Document WHERE DocID = ?1;"
                       "DELETE FROM DocTag WHERE DocID = ?1;"
                       "DELETE FROM DocMark WHERE DocID = ?1;",
                       {*id, *id, *id});
        // If the deletion in qz.db fails, the text in content.db must stay, since the document
        // still exists and can still be searched.
        if (!unit.Finish(ok)) return;
    }
    // The search reads content.db: the document's text goes with it.
    CDBUnit content(Db(kContent));
    if (content.Ok()) content.Finish(Exec(Db(kContent), "DELETE FROM DocContent WHERE DocID = ?;", {*id}));
}

void CDBProcess::DeleteDocByDocIDUpdate(const std::u16string& docId, bool update) {
    m_log.info(u"CDBProcess::DeleteDocByDocIDUpdate(%s, %d)", docId.c_str(), update ? 1 : 0);
    if (!docId.empty()) DeleteOneDocByDocID(docId);
}

// Removes at most one document per call and does nothing when the folder has no document of that
// name.
void CDBProcess::DeleteDocByDocNameAndFolderID(const std::u16string& name, const std::u16string& folderId) {
    m_log.info(u"CDBProcess::DeleteDocByDocNameAndFolderID(%s, %s)", name.c_str(), folderId.c_str());
    std::u16string docId = GetDocIDByNameAndFolderID(name, folderId);
    if (!docId.empty()) DeleteOneDocByDocID(docId);
}

// Keeps the name in content.db in step with qz.db after an insert or a rename. A rename changes
// DocName alone, so Content and Md5 of an existing row survive. The check and the write share one
// unit, so both see the same state of the table.
void CDBProcess::SaveContentName(int64_t docId, const std::u16string& name) {
    CDBUnit unit(Db(kContent));
    if (!unit.Ok()) return;
    // One write: a new row, or the name of the existing one.
    bool exists = ReadText(Db(kContent), "SELECT 1 FROM DocContent WHERE DocID = ?;", {docId}).has_value();
    unit.Finish(exists
                    ? Exec(Db(kContent), "UPDATE DocContent SET DocName = ? WHERE DocID = ?;", {name, docId})
                    : Exec(Db(kContent), "INSERT INTO DocContent (DocID, DocName, Content, Md5) VALUES (?, ?, '', '');",
                           {docId, name}));
}
