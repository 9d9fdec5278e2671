// Document content in content.db, the search over it, and the related-document rankings.
#include <map>

#include "DBUnit.h"
#include "global/DBProcess.h"
#include "qzbase/QZText.h"

using namespace kbstore;

namespace {

// The part of a path after its last '/'. A text without one comes back whole, and a path that ends
// in '/' gives an empty name.
std::u16string AfterLastSlash(const std::u16string& path) {
    size_t slash = path.rfind(u'/');
    return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

// Ids looked up per statement when hits are completed.
constexpr size_t kIdBatch = 500;

// Folder paths by folder id, each read once.
class FolderPaths {
public:
    explicit FolderPaths(CDBProcess* store) : m_store(store) {}
    // Asks the store at the first request for a folder and answers from the map afterwards. An
    // empty path is kept too, so a folder without a result is not looked up twice. The returned
    // reference stays valid as long as this object lives, because std::map does not move its
    // entries when others are added.
    const std::u16string& Get(const std::u16string& folderId) {
        auto found = m_paths.find(folderId);
        if (found == m_paths.end()) {
            std::u16string path;
            m_store->GetFolderPathByID(folderId, path, false);
            found = m_paths.emplace(folderId, path).first;
        }
        return found->second;
    }

private:
    CDBProcess* m_store;
    std::map<std::u16string, std::u16string> m_paths;
};

// The search words: split at the first ASCII space after the first character, else at the
// first ideographic space after it; the rest trimmed each time.
std::vector<std::u16string> SearchWords(const std::u16string& text) {
    std::vector<std::u16string> words;
    std::u16string rest = Trim(text);
    while (true) {
        // Searching from index 1 puts every cut at 1 or later, so the word before it is not empty
        // and the rest gets shorter with each pass, which ends the loop. "red blue" is cut at 3
        // into "red" and "blue"; "blue" holds no further space and is added after the loop. An
        // ASCII space wins over an ideographic one, even one that stands earlier.
        size_t cut = rest.size() > 1 ? rest.find(u' ', 1) : std::u16string::npos;
        if (cut == std::u16string::npos && rest.size() > 1) cut = rest.find(char16_t(0x3000), 1);
        if (cut == std::u16string::npos) break;
        words.push_back(rest.substr(0, cut));
        rest = Trim(rest.substr(cut));
    }
    words.push_back(rest);
    return words;
}

}  // namespace

// Finds the document by its path and stores its text under that id. An id text that does not parse
// counts as 0 and is refused like other ids below 1. The log gets the length of the content, not
// the content itself.
bool CDBProcess::SaveDocContent(const std::u16string& path, const std::u16string& content,
                                const std::u16string& md5) {
    m_log.info(u"CDBProcess::SaveDocContent(%s, <%d characters>, %s)", path.c_str(), int(content.size()),
               md5.c_str());
    int64_t id = ParseId(GetDocIDFromURL(path)).value_or(0);
    if (id < 1) return false;
    std::u16string name = AfterLastSlash(path);
    // One of the two statements takes effect: the update when the document has a row, the insert
    // when it has none. Updating in place keeps the TagList and Remark that other methods have
    // written to the row. Placeholder numbers start again at ?1 in each statement, so the four
    // values are passed twice.
    return WriteUnit(Db(kContent),
                     "UPDATE DocContent SET Md5 = ?2, DocName = ?3, Content = ?4 WHERE DocID = ?1;"
                     "INSERT INTO DocContent (DocID, Md5, DocName, Content, TagList, Remark) "
                     "SELECT ?1, ?2, ?3, ?4, '', '' WHERE NOT EXISTS (SELECT 1 FROM DocContent WHERE DocID = ?1);",
                     {id, md5, name, content, id, md5, name, content}, true);
}

// As above for a known id, but the name has to be found first, by a way that depends on the
// application id. An id that is neither 1 nor 2 leaves the name empty, and the row is written all
// the same. A new row gets no TagList or Remark here, one reason why readers of these columns wrap
// them in COALESCE.
bool CDBProcess::SaveDocContent(int docId, const std::u16string& content, const std::u16string& md5) {
    m_log.info(u"CDBProcess::SaveDocContent(%d, <%d characters>, %s)", docId, int(content.size()), md5.c_str());
    if (docId < 1) return false;
    std::u16string idText = IdText(docId);
    std::u16string name;
    int app = GetAppIDByID(idText);
    if (app == 1)
        name = AfterLastSlash(GetDocURLByDocID(idText, true));
    else if (app == 2)
        name = ReadTextUnit(Db(kQz), "SELECT DocName FROM Document WHERE DocID = ?;", {docId}).value_or(u"");
    return WriteUnit(Db(kContent),
                     "UPDATE DocContent SET Md5 = ?2, DocName = ?3, Content = ?4 WHERE DocID = ?1;"
                     "INSERT INTO DocContent (DocID, Md5, DocName, Content) "
                     "SELECT ?1, ?2, ?3, ?4 WHERE NOT EXISTS (SELECT 1 FROM DocContent WHERE DocID = ?1);",
                     {docId, md5, name, content, docId, md5, name, content}, true);
}

// Makes sure the document has a content row that tags and remarks can be mirrored into, since
// those writers only update. A row that exists already has its Content and Md5 emptied.
void CDBProcess::AddWordFileInfoToDB(int docId) {
    m_log.info("CDBProcess::AddWordFileInfoToDB(%d)", docId);
    if (docId < 1) return;
    SaveDocContent(docId, u"", u"");
}

// Removes the content row together with the mirrored tag list and remark it holds; the Document
// row is not touched.
bool CDBProcess::DeleteDocContent(const std::u16string& docId) {
    m_log.info(u"CDBProcess::DeleteDocContent(%s)", docId.c_str());
    auto id = ParseId(docId);
    if (!id) return false;
    return WriteUnit(Db(kContent), "DELETE FROM DocContent WHERE DocID = ?;", {*id});
}

bool CDBProcess::SaveDocSegnStatus(const std::u16string& docId) {
    m_log.info(u"CDBProcess::SaveDocSegnStatus(%s)", docId.c_str());
    auto id = ParseId(docId);
    if (!id) return false;
    return WriteUnit(Db(kQz), "UPDATE Document SET SegnTime = ? WHERE DocID = ?;", {NowText(), *id});
}

// Finds the documents whose name, content, tag list and remark together contain every search word,
// then completes the hits from the other database. A text that is empty after trimming sets no
// condition and returns all content rows.
void CDBProcess::SearchChar(const std::u16string& text, std::vector<stSearchRst>& hits) {
    m_log.info(u"CDBProcess::SearchChar(%s)", text.c_str());
    hits.clear();
    std::u16string trimmed = Trim(text);
    std::string sql = "SELECT DISTINCT DocID, DocName FROM DocContent";
    CDBParams values;
    if (!trimmed.empty()) {
        // The statement text depends on the number of words only; the words are bound.
        const char* all =
            "(COALESCE(DocName, '') || COALESCE(Content, '') || COALESCE(TagList, '') || COALESCE(Remark, ''))";
        // The first word opens the WHERE and the others are joined with AND, so "red blue" needs
        // both words, in whatever order or column. The COALESCE calls matter because in SQLite a
        // single NULL would make the whole joined text NULL, and the row could not match.
        for (const std::u16string& word : SearchWords(trimmed)) {
            sql += values.empty() ? " WHERE " : " AND ";
            sql += all;
            sql += " LIKE ?";
            values.emplace_back(u"%" + word + u"%");
        }
    }
    sql += " ORDER BY DocName;";
    EachRowUnit(Db(kContent), sql.c_str(), values,
                [&](CDBQuery& q) { hits.push_back({0, Text(q, 0), Text(q, 1), u""}); });
    if (hits.empty()) return;

    // Application ids and folders of the hits, a batch of ids per statement.
    struct Row {
        int app = 0;
        std::u16string folder, name;
    };
    std::map<int64_t, Row> rows;
    // The hits are looked up in slices: 1,200 of them take three statements with 500, 500 and 200
    // ids. The ids of a slice are bound as one value, so the statement text stays the same.
    for (size_t start = 0; start < hits.size(); start += kIdBatch) {
        std::vector<int64_t> ids;
        for (size_t i = start; i < hits.size() && i < start + kIdBatch; ++i)
            if (auto id = ParseId(hits[i].DocID)) ids.push_back(*id);
        EachRowUnit(Db(kQz), "SELECT DocID, AppID, FolderID, DocName FROM Document WHERE DocID IN " KB_IDS(1) ";",
                    {IdArray(ids)}, [&](CDBQuery& q) {
                        rows[q.GetIntField(0)] = {q.GetIntField(1), Text(q, 2), Text(q, 3)};
                    });
    }
    FolderPaths folders(this);
    for (stSearchRst& hit : hits) {
        // A hit without a Document row keeps application id 0 and an empty path. Paths are built
        // for application 1 alone, and not when the folder path is empty.
        auto row = rows.find(ParseId(hit.DocID).value_or(0));
        if (row == rows.end()) continue;
        hit.AppID = row->second.app;
        if (hit.AppID != 1) continue;
        const std::u16string& folder = folders.Get(row->second.folder);
        if (!folder.empty()) hit.Path = WithSlash(folder) + row->second.name;
    }
}

// What id means depends on the mode: a document in mode 0, a mark in mode 1. Mode 2 works from the
// two lists, but id must still parse. A limit that does not parse, or another mode, leaves docs
// empty.
void CDBProcess::GetRelatedDocInfo(short mode, const std::u16string& id, const std::u16string& tagIds,
                                   const std::u16string& markIds, const std::u16string& limit,
                                   std::vector<stDocInfo>& docs) {
    m_log.info(u"CDBProcess::GetRelatedDocInfo(%d, %s, %s, %s, %s)", int(mode), id.c_str(), tagIds.c_str(),
               markIds.c_str(), limit.c_str());
    docs.clear();
    if (id.empty()) return;
    auto key = ParseId(id);
    auto tags = ParseIdList(tagIds, false);
    auto marks = ParseIdList(markIds, false);
    auto count = ParseId(limit);
    if (!key || !count) return;
    const char* sql = nullptr;
    CDBParams values;
    if (mode == 0) {
        if (!tags) return;
        // Each matching tag gives 2 points and sharing the folder of document ?2 gives 1. A
        // document in that folder with three of the tags scores 2 * 3 + 1 = 7 and comes before one
        // elsewhere with the same tags, which scores 6. The outer query adds up both parts per
        // document and leaves out ?2 itself.
        sql = "SELECT DocID, DocName FROM ("
              "SELECT d.DocID, d.DocName, 2 * COUNT(*) AS Score FROM Document d JOIN DocTag t ON t.DocID = d.DocID "
              "WHERE d.AppID = 1 AND d.Status = 0 AND d.FileTypeID <> 1 "
              "AND d.FolderID IN (SELECT FolderID FROM AllMonitorFolder) AND t.TagID IN " KB_IDS(1) " "
              "GROUP BY d.DocID "
              "UNION ALL SELECT d.DocID, d.DocName, 1 FROM Document d WHERE d.AppID = 1 "
              "AND d.FolderID = (SELECT FolderID FROM Document WHERE DocID = ?2)) "
              "WHERE DocID <> ?2 GROUP BY DocID ORDER BY SUM(Score) DESC, DocName LIMIT ?3;";
        values = {IdArray(*tags), *key, *count};
    } else if (mode == 1) {
        sql = "SELECT DISTINCT d.DocID, d.DocName FROM Document d JOIN DocMark m ON m.DocID = d.DocID "
              "WHERE m.MarkID = ?1 AND d.AppID = 1 AND d.Status = 0 AND d.FileTypeID <> 1 "
              "AND d.FolderID IN (SELECT FolderID FROM AllMonitorFolder) LIMIT ?2;";
        values = {*key, *count};
    } else if (mode == 2) {
        // A list counts its distinct ids; every document carrying all of them has the same score.
        if (!tags || !marks || (tags->empty() && marks->empty())) return;
        // A count of 0 switches its condition off. With tags 3 and 5 and no marks, ?2 is 2 and ?4
        // is 0: a document linked to both tags passes, one linked to tag 3 alone counts 1 and
        // drops out. The count passed must therefore be that of the distinct ids in the list.
        sql = "SELECT d.DocID, d.DocName FROM Document d WHERE d.AppID = 1 "
              "AND (?2 = 0 OR d.DocID IN (SELECT DocID FROM DocTag WHERE TagID IN " KB_IDS(1) " "
              "GROUP BY DocID HAVING COUNT(DISTINCT TagID) = ?2)) "
              "AND (?4 = 0 OR d.DocID IN (SELECT DocID FROM DocMark WHERE MarkID IN " KB_IDS(3) " "
              "GROUP BY DocID HAVING COUNT(DISTINCT MarkID) = ?4)) "
              "ORDER BY d.DocName, d.DocID LIMIT ?5;";
        values = {IdArray(*tags), int64_t(tags->size()), IdArray(*marks), int64_t(marks->size()), *count};
    } else {
        return;
    }
    EachRowUnit(Db(kQz), sql, values, [&](CDBQuery& q) { docs.push_back({Text(q, 0), Text(q, 1), u"", u""}); });
    for (stDocInfo& doc : docs) doc.DocPath = GetDocURLByDocID(doc.DocID, false);
}

// Adds to docs without clearing it, unlike GetRelatedDocInfo. The rows are read completely before
// the folder paths are looked up, so the store is not called again from inside the row callback.
void CDBProcess::GetTagRelatedDocInfo(int tagId, std::vector<stDocInfo>& docs) {
    m_log.info("CDBProcess::GetTagRelatedDocInfo(%d)", tagId);
    struct Row {
        std::u16string id, name, folder;
    };
    std::vector<Row> rows;
    EachRowUnit(Db(kQz),
                "SELECT d.DocID, d.DocName, d.FolderID FROM Document d WHERE d.AppID = 1 "
                "AND d.DocID IN (SELECT DocID FROM DocTag WHERE TagID = ?) ORDER BY d.DocID;",
                {tagId}, [&](CDBQuery& q) { rows.push_back({Text(q, 0), Text(q, 1), Text(q, 2)}); });
    FolderPaths folders(this);
    for (const Row& row : rows) docs.push_back({row.id, row.name, WithSlash(folders.Get(row.folder)) + row.name, u""});
}
