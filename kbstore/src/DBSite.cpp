// Site favourites (Document rows with AppID 2) and site types (Folder rows with an empty
// FolderPath).
#include <algorithm>

#include "DBUnit.h"
#include "global/DBProcess.h"
#include "qzbase/IniFile.h"
#include "qzbase/QZText.h"

using namespace kbstore;

namespace {

// The two forms of a URL, the one with a trailing '/' first.
std::pair<std::u16string, std::u16string> UrlForms(const std::u16string& url) {
    // "x/y" and "x/y/" both give {"x/y/", "x/y"}. The order matters: the queries below bind the
    // first form as ?1 and prefer the row that matches it.
    if (EndsWith(url, u"/")) return {url, url.substr(0, url.size() - 1)};
    return {url + u"/", url};
}

bool NoId(const std::u16string& id) {
    return id.empty() || id == u"0";
}

// Sets the column order for each site query here: id, name, URL, type id. A query that does not
// deliver the URL or the type has to select a constant in that place, or the later columns shift.
stSiteInfo SiteRow(CDBQuery& q) {
    return {q.GetIntField(0), Text(q, 1), Text(q, 2), q.GetIntField(3)};
}

}  // namespace

// Answers the new DocID as text, or "0" for an empty title or URL. With checkUrl 1 a site that
// already has the URL, in either form, wins: its id comes back and its title and type stay as they
// are.
std::u16string CDBProcess::AddSite(const std::u16string& title, const std::u16string& url,
                                   const std::u16string& typeId, int originId, int status, int checkUrl) {
    m_log.info(u"CDBProcess::AddSite(%s, %s, %s, %d, %d, %d)", title.c_str(), url.c_str(), typeId.c_str(), originId,
               status, checkUrl);
    if (title.empty() || url.empty()) return u"0";
    std::u16string now = NowText();
    if (checkUrl == 1) {
        int existing = IsExistsSiteByUrl(url);
        if (existing > 0) return IdText(existing);
    }
    int id = InsertFileToDB(title, url, u"0", typeId, now, now, now, u"2", IdText(originId), IdText(status));
    return IdText(id);
}

// Writes all four fields at once. An empty typeId or status counts as 0 and is stored as such, so
// a caller who wants to keep the present value has to pass it. Text that is no number in any of
// the three ids ends the call before anything is written. The row is found by DocID alone, so
// siteId has to be that of a site.
int CDBProcess::EditSite(const std::u16string& siteId, const std::u16string& title, const std::u16string& url,
                         const std::u16string& typeId, const std::u16string& status) {
    m_log.info(u"CDBProcess::EditSite(%s, %s, %s, %s, %s)", siteId.c_str(), title.c_str(), url.c_str(),
               typeId.c_str(), status.c_str());
    if (NoId(siteId)) return 0;
    auto id = ParseId(siteId);
    auto type = ParseId(typeId.empty() ? u"0" : typeId);
    auto state = ParseId(status.empty() ? u"0" : status);
    if (!id || !type || !state) return 0;
    if (!WriteUnit(Db(kQz), "UPDATE Document SET DocName = ?, qzpDocName = ?, FolderID = ?, Status = ? WHERE DocID = ?;",
                   {title, url, *type, *state, *id}))
        return 0;
    // Only the name: the captured page text stays.
    SaveContentName(*id, title);
    return 1;
}

// The name is kept twice, in Document of qz.db and in content.db. qz.db is written first, and when
// that fails content.db is not touched. The result reports only the write to qz.db.
int CDBProcess::RenameSite(const std::u16string& siteId, const std::u16string& title) {
    m_log.info(u"CDBProcess::RenameSite(%s, %s)", siteId.c_str(), title.c_str());
    if (NoId(siteId)) return 0;
    auto id = ParseId(siteId);
    if (!id || !WriteUnit(Db(kQz), "UPDATE Document SET DocName = ? WHERE DocID = ?;", {title, *id})) return 0;
    // Only the name: the captured page text stays.
    SaveContentName(*id, title);
    return 1;
}

// Moves the site by changing FolderID alone; name, URL and Status stay.
int CDBProcess::SetSiteSiteTypeID(const std::u16string& siteId, const std::u16string& typeId) {
    m_log.info(u"CDBProcess::SetSiteSiteTypeID(%s, %s)", siteId.c_str(), typeId.c_str());
    if (NoId(siteId)) return 0;
    auto id = ParseId(siteId);
    auto type = ParseId(typeId);
    if (!id || !type) return 0;
    return WriteUnit(Db(kQz), "UPDATE Document SET FolderID = ? WHERE DocID = ?;", {*type, *id}) ? 1 : 0;
}

// The three deletes on qz.db form one write, so a site does not lose its tags while its own row
// stays. Each statement takes its values from the list in turn, which is why the id is passed
// three times for a parameter that is ?1 in each.
int CDBProcess::DeleteSiteBySiteID(const std::u16string& siteId) {
    m_log.info(u"CDBProcess::DeleteSiteBySiteID(%s)", siteId.c_str());
    if (NoId(siteId)) return 0;
    auto id = ParseId(siteId);
    if (!id) return 0;
    // The site's links and text go with it: counts and the search would keep them.
    if (!WriteUnit(Db(kQz),
                   "DELETE FROM Document WHERE DocID = ?1; DELETE FROM DocTag WHERE DocID = ?1;"
                   "DELETE FROM DocMark WHERE DocID = ?1;",
                   {*id, *id, *id}, true))
        return 0;
    // content.db is a separate database and gets a write of its own, after the rows in qz.db are
    // gone. Its outcome does not change the answer.
    WriteUnit(Db(kContent), "DELETE FROM DocContent WHERE DocID = ?;", {*id});
    return 1;
}

// Answers the lowest matching DocID, or 0 when there is none or the title is empty. Status is not
// tested, so a site that GetSiteInfo leaves out still counts as existing.
int CDBProcess::IsExistsSiteName(const std::u16string& title, int typeId) {
    m_log.info(u"CDBProcess::IsExistsSiteName(%s, %d)", title.c_str(), typeId);
    if (title.empty()) return 0;
    return static_cast<int>(ReadIntUnit(Db(kQz),
                                        "SELECT DocID FROM Document WHERE AppID = 2 AND DocName = ? AND FolderID = ? "
                                        "ORDER BY DocID LIMIT 1;",
                                        {title, typeId})
                                .value_or(0));
}

// Both forms of the URL match, the one with the slash first: the comparison in ORDER BY yields 1
// or 0, and DESC puts the 1 on top. With site 3 stored as "x" and site 7 as "x/", the answer is 7;
// with both stored as "x/" it is 3, the lower DocID.
int CDBProcess::IsExistsSiteByUrl(const std::u16string& url) {
    m_log.info(u"CDBProcess::IsExistsSiteByUrl(%s)", url.c_str());
    if (url.empty()) return 0;
    auto forms = UrlForms(url);
    return static_cast<int>(ReadIntUnit(Db(kQz),
                                        "SELECT DocID FROM Document WHERE AppID = 2 AND qzpDocName IN (?1, ?2) "
                                        "ORDER BY qzpDocName = ?1 DESC, DocID LIMIT 1;",
                                        {forms.first, forms.second})
                                .value_or(0));
}

// Stricter than IsExistsSiteByUrl: title and type have to match as well. The parameters are
// numbered because the first URL form appears twice in the statement but is bound once.
int CDBProcess::IsExistsSite(const std::u16string& title, const std::u16string& url, int typeId) {
    m_log.info(u"CDBProcess::IsExistsSite(%s, %s, %d)", title.c_str(), url.c_str(), typeId);
    if (title.empty() || url.empty()) return 0;
    auto forms = UrlForms(url);
    return static_cast<int>(ReadIntUnit(Db(kQz),
                                        "SELECT DocID FROM Document WHERE AppID = 2 AND DocName = ?3 AND FolderID = ?4 "
                                        "AND qzpDocName IN (?1, ?2) ORDER BY qzpDocName = ?1 DESC, DocID LIMIT 1;",
                                        {forms.first, forms.second, title, typeId})
                                .value_or(0));
}

// With create set, a miss goes to AddSite with the URL check on, so the answer may be a site with
// another title or type. If site 12 holds URL u as "A" and the call asks for "B" with u,
// IsExistsSite gives 0, AddSite finds 12 by its URL, and 12 is returned without a new row. An
// empty title or URL gives 0 either way.
int CDBProcess::GetSiteIDByRec(const std::u16string& title, const std::u16string& url, int typeId, int create) {
    m_log.info(u"CDBProcess::GetSiteIDByRec(%s, %s, %d, %d)", title.c_str(), url.c_str(), typeId, create);
    int id = IsExistsSite(title, url, typeId);
    if (id == 0 && create) id = static_cast<int>(ParseId(AddSite(title, url, IdText(typeId), 3, 0, 1)).value_or(0));
    return id;
}

// When the id does not parse or no site has it, `site` keeps what the caller put in, so it should
// be set to a recognisable empty value beforehand.
void CDBProcess::GetSiteRecByID(const std::u16string& siteId, stSiteInfo& site) {
    m_log.info(u"CDBProcess::GetSiteRecByID(%s)", siteId.c_str());
    auto id = ParseId(siteId);
    if (!id) return;
    EachRowUnit(Db(kQz), "SELECT DocID, DocName, qzpDocName, FolderID FROM Document WHERE DocID = ? AND AppID = 2;",
                {*id}, [&](CDBQuery& q) { site = SiteRow(q); });
}

// Prefers the form with the slash like IsExistsSiteByUrl, so both pick the same site. Without a
// match `site` is left unchanged.
void CDBProcess::GetSiteRecByURL(const std::u16string& url, stSiteInfo& site) {
    m_log.info(u"CDBProcess::GetSiteRecByURL(%s)", url.c_str());
    if (url.empty()) return;
    auto forms = UrlForms(url);
    EachRowUnit(Db(kQz),
                "SELECT DocID, DocName, qzpDocName, FolderID FROM Document WHERE AppID = 2 AND qzpDocName IN (?1, ?2) "
                "ORDER BY qzpDocName = ?1 DESC, DocID LIMIT 1;",
                {forms.first, forms.second}, [&](CDBQuery& q) { site = SiteRow(q); });
}

// Lists only sites with Status 0, in the order of their ids.
void CDBProcess::GetSiteInfo(std::vector<stSiteInfo>& sites, int) {
    m_log.info("CDBProcess::GetSiteInfo()");
    sites.clear();
    EachRowUnit(Db(kQz),
                "SELECT DocID, DocName, qzpDocName, FolderID FROM Document WHERE AppID = 2 AND Status = 0 ORDER BY DocID;",
                {}, [&](CDBQuery& q) { sites.push_back(SiteRow(q)); });
}

// The type is given as a constant 0, so a caller who needs it has to ask GetSiteRecByID. Sites of
// any Status are listed.
void CDBProcess::GetTagRelatedSiteInfo(int tagId, std::vector<stSiteInfo>& sites) {
    m_log.info("CDBProcess::GetTagRelatedSiteInfo(%d)", tagId);
    sites.clear();
    EachRowUnit(Db(kQz),
                "SELECT d.DocID, d.DocName, d.qzpDocName, 0 FROM Document d JOIN DocTag t ON t.DocID = d.DocID "
                "WHERE d.AppID = 2 AND t.TagID = ? ORDER BY d.DocID;",
                {tagId}, [&](CDBQuery& q) { sites.push_back(SiteRow(q)); });
}

// These entries carry neither URL nor type, only constants that keep SiteRow's columns in place.
// The list is emptied before the id is parsed, so a malformed id yields no sites instead of the
// previous ones.
void CDBProcess::GetLabelSiteInfo(const std::u16string& markId, std::vector<stSiteInfo>& sites) {
    m_log.info(u"CDBProcess::GetLabelSiteInfo(%s)", markId.c_str());
    sites.clear();
    auto mark = ParseId(markId);
    if (!mark) return;
    EachRowUnit(Db(kQz),
                "SELECT d.DocID, d.DocName, '', 0 FROM Document d JOIN DocMark m ON m.DocID = d.DocID "
                "WHERE d.AppID = 2 AND d.Status <> 1 AND m.MarkID = ? ORDER BY d.DocID;",
                {*mark}, [&](CDBQuery& q) { sites.push_back(SiteRow(q)); });
}

// The meaning of `key` depends on the mode. In mode 0 it is a site whose relatives are ranked, in
// mode 1 a mark whose sites are listed. In mode 2 it only has to be a number, and the sites must
// carry all the given tags and marks. An empty or malformed key or limit gives an empty list in
// each mode.
void CDBProcess::GetRelatedSiteInfo(short mode, const std::u16string& key, const std::u16string& tagIds,
                                    const std::u16string& markIds, const std::u16string& limit,
                                    std::vector<stSiteInfo>& sites) {
    m_log.info(u"CDBProcess::GetRelatedSiteInfo(%d, %s, %s, %s, %s)", int(mode), key.c_str(), tagIds.c_str(),
               markIds.c_str(), limit.c_str());
    sites.clear();
    if (key.empty()) return;
    auto id = ParseId(key);
    // Parsed for all modes but checked only where used: a malformed tag list ends modes 0 and 2,
    // yet does not matter to mode 1.
    auto tags = ParseIdList(tagIds, false);
    auto marks = ParseIdList(markIds, false);
    auto count = ParseId(limit);
    if (!id || !count) return;
    const char* sql = nullptr;
    CDBParams values;
    if (mode == 0) {
        if (!tags) return;
        // Each shared tag scores 2 and lying in the same type as site ?2 scores 1. A site with two
        // of the tags in the same type gets 4 + 1 = 5 and comes before one with two tags
        // elsewhere, which gets 4. The halves are joined with UNION ALL and summed per DocID, so a
        // site found by both appears once. The site itself is left out.
        sql = "SELECT DocID, DocName, qzpDocName, 0 FROM ("
              "SELECT d.DocID, d.DocName, d.qzpDocName, 2 * COUNT(*) AS Score FROM Document d "
              "JOIN DocTag t ON t.DocID = d.DocID WHERE d.AppID = 2 AND t.TagID IN " KB_IDS(1) " GROUP BY d.DocID "
              "UNION ALL SELECT d.DocID, d.DocName, d.qzpDocName, 1 FROM Document d WHERE d.AppID = 2 "
              "AND d.Status = 0 AND d.FolderID = (SELECT FolderID FROM Document WHERE DocID = ?2)) "
              "WHERE DocID <> ?2 GROUP BY DocID ORDER BY SUM(Score) DESC, DocName, qzpDocName LIMIT ?3;";
        values = {IdArray(*tags), *id, *count};
    } else if (mode == 1) {
        // DISTINCT keeps a site from showing twice if it is linked to the mark more than once.
        // There is no ORDER BY, so callers must not rely on which sites a small limit lets
        // through.
        sql = "SELECT DISTINCT d.DocID, d.DocName, d.qzpDocName, 0 FROM Document d JOIN DocMark m "
              "ON m.DocID = d.DocID WHERE d.AppID = 2 AND m.MarkID = ?1 LIMIT ?2;";
        values = {*id, *count};
    } else if (mode == 2) {
        // With both lists empty, ?2 = 0 and ?4 = 0 would both hold and the query would match each
        // site there is.
        if (!tags || !marks || (tags->empty() && marks->empty())) return;
        // Every row found has all the tags and marks, so one score fits them all: three tags and
        // one mark give 2 * 3 + 1 = 7. It travels as text in the URL column.
        int64_t score = 2 * int64_t(tags->size()) + int64_t(marks->size());
        // A site qualifies when its number of distinct matching tags equals the size of the list,
        // and likewise for marks. The lists must hold no id twice: {4, 4} has size 2, but at most
        // one distinct tag could match. A list of size 0 sets no condition.
        sql = "SELECT d.DocID, d.DocName, ?6, 0 FROM Document d WHERE d.AppID = 2 "
              "AND (?2 = 0 OR d.DocID IN (SELECT DocID FROM DocTag WHERE TagID IN " KB_IDS(1) " "
              "GROUP BY DocID HAVING COUNT(DISTINCT TagID) = ?2)) "
              "AND (?4 = 0 OR d.DocID IN (SELECT DocID FROM DocMark WHERE MarkID IN " KB_IDS(3) " "
              "GROUP BY DocID HAVING COUNT(DISTINCT MarkID) = ?4)) "
              "ORDER BY d.DocName, d.DocID LIMIT ?5;";
        values = {IdArray(*tags), int64_t(tags->size()), IdArray(*marks), int64_t(marks->size()), *count,
                  IdText(score)};
    } else {
        return;
    }
    EachRowUnit(Db(kQz), sql, values, [&](CDBQuery& q) { sites.push_back(SiteRow(q)); });
}

// ---- site types

std::u16string CDBProcess::AddSiteType(const std::u16string& name, const std::u16string& parentId) {
    m_log.info(u"CDBProcess::AddSiteType(%s, %s)", name.c_str(), parentId.c_str());
    // The new row needs an empty FolderPath, because the other site type queries here recognise a
    // type by it.
    return InsertFolder(name, parentId, u"0", u"", u"0", u"0", u"");
}

// Looks only at direct children of parentId, so the same name may exist under different parents.
// With several matches the lowest id is answered, otherwise 0.
int CDBProcess::IsExistsSiteTypeName(const std::u16string& name, int parentId) {
    m_log.info(u"CDBProcess::IsExistsSiteTypeName(%s, %d)", name.c_str(), parentId);
    if (name.empty()) return 0;
    return static_cast<int>(ReadIntUnit(Db(kQz),
                                        "SELECT FolderID FROM Folder WHERE FolderName = ? AND ParentFolderID = ? "
                                        "AND FolderPath = '' ORDER BY FolderID LIMIT 1;",
                                        {name, parentId})
                                .value_or(0));
}

// Answers 0 when the type does not exist and either create is 0 or adding it failed.
int CDBProcess::GetSiteTypeIDByName(const std::u16string& name, int parentId, int create) {
    m_log.info(u"CDBProcess::GetSiteTypeIDByName(%s, %d, %d)", name.c_str(), parentId, create);
    int id = IsExistsSiteTypeName(name, parentId);
    if (id == 0 && create) id = static_cast<int>(ParseId(AddSiteType(name, IdText(parentId))).value_or(0));
    return id;
}

// The test on FolderPath keeps a library folder from being renamed when its id is passed by
// mistake.
int CDBProcess::RenameSiteType(const std::u16string& typeId, const std::u16string& name) {
    m_log.info(u"CDBProcess::RenameSiteType(%s, %s)", typeId.c_str(), name.c_str());
    if (NoId(typeId)) return 0;
    auto id = ParseId(typeId);
    if (!id) return 0;
    return WriteUnit(Db(kQz), "UPDATE Folder SET FolderName = ? WHERE FolderID = ? AND FolderPath = '';", {name, *id})
               ? 1
               : 0;
}

int CDBProcess::SetSiteTypeSiteTypeID(const std::u16string& typeId, const std::u16string& parentId) {
    m_log.info(u"CDBProcess::SetSiteTypeSiteTypeID(%s, %s)", typeId.c_str(), parentId.c_str());
    if (NoId(typeId)) return 0;
    auto id = ParseId(typeId);
    auto parent = ParseId(parentId);
    if (id && parent)
        WriteUnit(Db(kQz), "UPDATE Folder SET ParentFolderID = ? WHERE FolderID = ? AND FolderPath = '';",
                  {*parent, *id});
    return 0;
}

// Without a matching site type, `type` keeps its earlier content. The fourth field is left empty
// here.
void CDBProcess::GetSiteTypeRecByID(const std::u16string& typeId, stSiteTypeInfo& type) {
    m_log.info(u"CDBProcess::GetSiteTypeRecByID(%s)", typeId.c_str());
    auto id = ParseId(typeId);
    if (!id) return;
    EachRowUnit(Db(kQz), "SELECT FolderID, FolderName, ParentFolderID FROM Folder WHERE FolderID = ? AND FolderPath = '';",
                {*id}, [&](CDBQuery& q) { type = {q.GetIntField(0), Text(q, 1), q.GetIntField(2), u""}; });
}

// Ordered by id, not by depth: a type moved below a newer one comes before its parent. Code that
// builds a tree from the list must not expect parents first.
void CDBProcess::GetSiteTypeInfo(std::vector<stSiteTypeInfo>& types) {
    m_log.info("CDBProcess::GetSiteTypeInfo()");
    types.clear();
    EachRowUnit(Db(kQz), "SELECT FolderID, FolderName, ParentFolderID FROM Folder WHERE FolderPath = '' ORDER BY FolderID;",
                {}, [&](CDBQuery& q) { types.push_back({q.GetIntField(0), Text(q, 1), q.GetIntField(2), u""}); });
}

// Goes down one level only. The children come back in the bracketed form that `ids` accepts, so
// the result can be passed in again for the next level, as DeleteSiteTypeBySiteTypeID does.
int CDBProcess::GetChildSiteType(const std::u16string& ids, std::u16string& children) {
    m_log.info(u"CDBProcess::GetChildSiteType(%s)", ids.c_str());
    children.clear();
    auto parents = ParseIdList(ids, true);
    if (!parents || parents->empty()) return 0;
    int count = 0;
    EachRowUnit(Db(kQz),
                "SELECT FolderID FROM Folder WHERE FolderPath = '' AND ParentFolderID IN " KB_IDS(1) " ORDER BY FolderID;",
                {IdArray(*parents)}, [&](CDBQuery& q) {
                    // The first row opens the bracket and later rows add a comma: children 3, 5
                    // and 8 become "(3,5,8)". Without rows the string stays empty, with no "()".
                    children += count++ ? u"," : u"(";
                    children += Text(q, 0);
                });
    if (count) children += u")";
    return count;
}

// Removes the type, all types below it and their sites. The tree is collected level by level
// first, then the rows go in one unit on qz.db, and the page texts in content.db follow once that
// has succeeded.
int CDBProcess::DeleteSiteTypeBySiteTypeID(const std::u16string& typeId) {
    m_log.info(u"CDBProcess::DeleteSiteTypeBySiteTypeID(%s)", typeId.c_str());
    if (NoId(typeId)) return 0;
    auto id = ParseId(typeId);
    if (!id) return 0;
    // Starts with the type itself, so that it is deleted with the rest and a cycle leading back to
    // it is noticed.
    std::vector<int64_t> tree = {*id};
    // Declared outside the block because the delete in content.db still needs the ids after the
    // unit on qz.db has ended.
    std::vector<int64_t> sites;
    {
        CDBUnit unit(Db(kQz), true);
        if (!unit.Ok()) return 0;
        // Only a site type: a library folder is no part of the site tree.
        if (!ReadText(Db(kQz), "SELECT 1 FROM Folder WHERE FolderID = ? AND FolderPath = '';", {*id})) return 0;
        // With 6 and 7 below 4, and 9 below 7, the levels run "(4)", "(6,7)", "(9)". The next
        // query finds nothing, and tree ends as {4, 6, 7, 9}.
        std::u16string level = u"(" + IdText(*id) + u")";
        std::u16string next;
        while (GetChildSiteType(level, next) > 0) {
            // Each type once, also when parents form a cycle.
            std::u16string fresh;
            for (int64_t child : ParseIdList(next, true).value_or(std::vector<int64_t>{})) {
                if (std::find(tree.begin(), tree.end(), child) != tree.end()) continue;
                tree.push_back(child);
                fresh += (fresh.empty() ? u"" : u",") + IdText(child);
            }
            // Only types seen before were found: with 4 and 6 as each other's parent, level "(6)"
            // yields 4 again. Without this exit the loop would not end.
            if (fresh.empty()) break;
            level = u"(" + fresh + u")";
        }
        std::string types = IdArray(tree);
        // The sites are read before anything is deleted, since their FolderID is the only link to
        // the types. Other documents are not collected and so not deleted.
        ForEachRow(Db(kQz), "SELECT DocID FROM Document WHERE AppID = 2 AND FolderID IN " KB_IDS(1) ";", {types},
                   [&](CDBQuery& q) { sites.push_back(q.GetIntField(0)); });
        std::string docs = IdArray(sites);
        bool ok = Exec(Db(kQz),
                       "DELETE FROM DocTag WHERE DocID IN " KB_IDS(1) ";"
                       "DELETE FROM DocMark WHERE DocID IN " KB_IDS(1) ";"
                       "DELETE FROM Document WHERE DocID IN " KB_IDS(1) ";"
                       "DELETE FROM Folder WHERE FolderPath = '' AND FolderID IN " KB_IDS(1) ";",
                       {docs, docs, docs, types});
        if (!unit.Finish(ok)) return 0;
    }
    WriteUnit(Db(kContent), "DELETE FROM DocContent WHERE DocID IN " KB_IDS(1) ";", {IdArray(sites)});
    return 1;
}

// ---- Favorites import

namespace {

// Creates the site types of the folder components of `relative` ("a/b/" or "a/b/file.url")
// and answers the innermost one; `rest` keeps what follows the last '/'. 0 on failure.
int SyncTypes(CDBProcess* store, std::u16string relative, std::u16string& rest) {
    // 0 stands for the top level and also for failure. A path without '/' gives 0 with the whole
    // name in `rest`, so callers have to tell the two apart.
    int parent = 0;
    size_t slash;
    while ((slash = relative.find(u'/')) != std::u16string::npos) {
        std::u16string name = relative.substr(0, slash);
        relative.erase(0, slash + 1);
        // Doubled slashes are skipped: "a//b/" leads to the same types as "a/b/".
        if (name.empty()) continue;
        int id = store->IsExistsSiteTypeName(name, parent);
        // A type that exists is reused, so a second run over the same path adds nothing. Types
        // made before a failure stay.
        if (id < 1) id = static_cast<int>(ParseId(store->AddSiteType(name, IdText(parent))).value_or(0));
        if (id < 1) return 0;
        parent = id;
    }
    rest = relative;
    return parent;
}

// The path below the Favorites folder; false when the path is not inside it.
bool Relative(const std::u16string& path, const std::u16string& favoritesPath, std::u16string& relative) {
    // The closing slash keeps a neighbour out: with root "fav", the path "fav2/x" would pass a
    // bare prefix test, but it does not start with "fav/".
    std::u16string root = WithSlash(favoritesPath);
    if (!StartsWith(path, root) || path.size() == root.size()) return false;
    relative = path.substr(root.size());
    return true;
}

}  // namespace

void CDBProcess::SyncFavSiteType(const std::u16string& folderPath, const std::u16string& favoritesPath) {
    m_log.info(u"CDBProcess::SyncFavSiteType(%s, %s)", folderPath.c_str(), favoritesPath.c_str());
    std::u16string relative, rest;
    // The added slash makes the last component count as a folder: "fav/a" becomes "a/", whereas
    // without it SyncTypes would take "a" for a file name.
    if (!Relative(WithSlash(folderPath), favoritesPath, relative)) return;
    SyncTypes(this, relative, rest);
}

void CDBProcess::SyncFavSite(const std::u16string& filePath, const std::u16string& favoritesPath) {
    m_log.info(u"CDBProcess::SyncFavSite(%s, %s)", filePath.c_str(), favoritesPath.c_str());
    std::u16string relative, fileName;
    if (!Relative(filePath, favoritesPath, relative)) return;
    int parent = SyncTypes(this, relative, fileName);
    // `relative` was passed by value and is still whole. For "x.url" parent 0 is right, as the
    // file lies at the top level. For "a/x.url" it means that the type could not be made, and the
    // site would end up at the wrong level.
    if (parent == 0 && relative.find(u'/') != std::u16string::npos) return;
    // Only the last extension goes: "a.b.url" gives the title "a.b". A name without a dot leaves
    // the title empty and the file is passed over.
    size_t dot = fileName.rfind(u'.');
    std::u16string title = dot == std::u16string::npos ? std::u16string() : fileName.substr(0, dot);
    // The whole URL: shortcuts hold longer ones than any fixed buffer.
    std::u16string url = CIniFile(filePath).GetWholeStringKeyValue(u"URL", u"InternetShortcut");
    if (title.empty() || url.empty()) return;
    // One title per type: a shortcut imported before is skipped, even if its URL has changed
    // since. AddSite then checks the URL too, so a page saved under another title or type is not
    // added twice.
    if (IsExistsSiteName(title, parent) > 0) return;
    AddSite(title, url, IdText(parent), 2, 0, 1);
}
