// Tags, marks, author and remark of a document, the mirrors of the tag list and the remark
// in content.db, and the keywords that tag names register.
#include <cstdio>

#include "DBUnit.h"
#include "global/DBProcess.h"
#include "qzbase/QZPath.h"
#include "qzbase/QZText.h"

using namespace kbstore;

namespace {

// A tag name between quotes; a quote inside the name becomes U+FF02 so the list stays
// readable and a removal cuts no neighbour.
std::u16string Quoted(const std::u16string& name) {
    // The tag red becomes "red" with its quotes, and a list of red and blue reads "red""blue".
    // Because the quotes belong to the entry, removing red leaves an entry such as "redder" whole.
    std::u16string text = u"\"";
    for (char16_t c : name) text.push_back(c == u'"' ? char16_t(0xFF02) : c);
    text.push_back(u'"');
    return text;
}

// Stricter than a successful parse: the id must also be above 0. The methods that add links for a
// document use this test, while several reads and deletes accept whatever parses.
bool ValidDoc(const std::optional<int64_t>& id) {
    return id && *id > 0;
}

}  // namespace

// Links a tag to a document and creates the tag first when its name is new. Returns 1 also when
// the link was there before. typeId is an output, set when a tag is created; time stamps the new
// tag, while the link gets the current time. The tag list in content.db is not changed here, so a
// caller that needs it current must also call InsertDocTagList or UpdateDocTagListByDocID.
int CDBProcess::SaveDocTag(const std::u16string& docId, const std::u16string& tagName, std::u16string& typeId,
                           const std::u16string& time) {
    m_log.info(u"CDBProcess::SaveDocTag(%s, %s, %s, %s)", docId.c_str(), tagName.c_str(), typeId.c_str(),
               time.c_str());
    auto doc = ParseId(docId);
    if (!ValidDoc(doc) || tagName.empty()) return 0;
    int64_t tagId = 0;
    bool created = false;
    {
        // Lookup, tag and link share one unit. Inside it the plain helpers Exec, ReadText and
        // ReadInt are used; the variants ending in Unit serve the methods that have not opened
        // one. The block closes the unit before the keyword is registered in the other database.
        CDBUnit unit(Db(kQz), true);
        if (!unit.Ok()) return 0;
        CDBQuery q;
        if (!Db(kQz).SelectSql("SELECT TagID FROM Tag WHERE TagName = ? ORDER BY TagID LIMIT 1;", {tagName}, q))
            return 0;
        if (!q.Eof()) {
            tagId = q.GetIntField(0);
        } else {
            // A new tag gets the default type with the lowest RecID, or type 1 when none is marked
            // as default.
            auto type = ReadText(Db(kQz), "SELECT RecID FROM TagType WHERE IsDefault = 1 ORDER BY RecID LIMIT 1;", {});
            std::u16string newType = type ? *type : u"1";
            std::u16string stamp = time.empty() ? NowText() : time;
            if (!Exec(Db(kQz),
                      "INSERT INTO Tag (TagName, TagTypeID, Remark, CreateTime, ModifyTime) "
                      "VALUES (?, ?, 'Default TagType', ?, ?);",
                      {tagName, ParseId(newType).value_or(1), stamp, stamp}))
                return 0;
            // Must follow the tag insert directly: last_insert_rowid gives the latest insert of
            // the connection, so after the DocTag insert below it would no longer be the tag's id.
            tagId = ReadInt(Db(kQz), "SELECT last_insert_rowid();", {}).value_or(0);
            if (tagId < 1) return 0;
            typeId = newType;
            created = true;
        }
        // The lookup is released before the link is written and the unit finished; tagId has been
        // copied out of it by now.
        q.Free();
        // One link per document and tag.
        if (!Exec(Db(kQz),
                  "INSERT INTO DocTag (DocID, TagID, DateTime) SELECT ?1, ?2, ?3 "
                  "WHERE NOT EXISTS (SELECT 1 FROM DocTag WHERE DocID = ?1 AND TagID = ?2);",
                  {*doc, tagId, NowText()}))
            return 0;
        if (!unit.Finish(true)) return 0;
    }
    // A name that is new as a tag also becomes a keyword. KeyID is left alone because
    // SaveStatistics gets it from SaveWord. The result is not read: the 1 returned below speaks
    // for the tag and the link, not for the keyword.
    if (created) {
        STStatistics keyword;
        keyword.TagID = static_cast<int>(tagId);
        keyword.Key = tagName;
        SaveStatistics(true, keyword, 0);
    }
    return 1;
}

// Only the presence of a row counts, not its value. An id that does not parse and a failed read
// give 0 just like a missing tag.
int CDBProcess::IsTagInDoc(const std::u16string& docId, const std::u16string& tagName) {
    m_log.info(u"CDBProcess::IsTagInDoc(%s, %s)", docId.c_str(), tagName.c_str());
    if (docId.empty() || docId == u"0") return 0;
    auto doc = ParseId(docId);
    if (!doc) return 0;
    return ReadTextUnit(Db(kQz),
                        "SELECT 1 FROM DocTag d JOIN Tag t ON t.TagID = d.TagID "
                        "WHERE d.DocID = ? AND t.TagName = ? LIMIT 1;",
                        {*doc, tagName})
               ? 1
               : 0;
}

// Removes the links alone. The mirrored list in content.db keeps its names until
// DeleteDocTagListByDocID or UpdateDocTagListByDocID is called.
int CDBProcess::DeleteDocTagByDocID(const std::u16string& docId) {
    m_log.info(u"CDBProcess::DeleteDocTagByDocID(%s)", docId.c_str());
    auto doc = ParseId(docId);
    if (!doc) return 0;
    return WriteUnit(Db(kQz), "DELETE FROM DocTag WHERE DocID = ?;", {*doc}) ? 1 : 0;
}

// Adds to tags without clearing it, and leaves it as it is when the id does not parse. The order
// by DocTagID is also the order of the names in GetDocAllTagName and in the mirrored list.
void CDBProcess::GetDocTagInfo(const std::u16string& docId, std::vector<stTagInfo>& tags) {
    m_log.info(u"CDBProcess::GetDocTagInfo(%s)", docId.c_str());
    auto doc = ParseId(docId);
    if (!doc) return;
    EachRowUnit(Db(kQz),
                "SELECT t.TagID, t.TagName FROM DocTag d JOIN Tag t ON t.TagID = d.TagID WHERE d.DocID = ? "
                "ORDER BY d.DocTagID;",
                {*doc}, [&](CDBQuery& q) { tags.push_back({q.GetIntField(0), Text(q, 1)}); });
}

// Each name is followed by a space, so red and blue give "red blue " with a space at the end. No
// tags give a single space, so testing the result for empty does not tell whether there are tags.
std::u16string CDBProcess::GetDocAllTagName(const std::u16string& docId) {
    m_log.info(u"CDBProcess::GetDocAllTagName(%s)", docId.c_str());
    std::vector<stTagInfo> tags;
    GetDocTagInfo(docId, tags);
    if (tags.empty()) return u" ";
    std::u16string text;
    for (const stTagInfo& t : tags) text += t.TagName + u" ";
    return text;
}

void CDBProcess::GetTagDocInfo(int tagId, std::vector<stDocInfo>& docs) {
    m_log.info("CDBProcess::GetTagDocInfo(%d)", tagId);
    docs.clear();
    EachRowUnit(Db(kQz),
                "SELECT d.DocID, d.DocName FROM Document d WHERE d.AppID = 1 AND d.Status = 0 "
                "AND d.DocID IN (SELECT DocID FROM DocTag WHERE TagID = ?) ORDER BY d.DocID;",
                {tagId}, [&](CDBQuery& q) { docs.push_back({Text(q, 0), Text(q, 1), u"", u""}); });
}

// Returns the number of documents and their ids as text: documents 4, 7 and 9 give 3 and "4,7,9".
// A tag id of 0 or less gives 0 and an empty text.
int CDBProcess::GetDocListByTagID(int tagId, std::u16string& docIds) {
    docIds.clear();
    if (tagId <= 0) return 0;
    int count = 0;
    EachRowUnit(Db(kQz), "SELECT DISTINCT DocID FROM DocTag WHERE TagID = ? ORDER BY DocID;", {tagId},
                [&](CDBQuery& q) {
                    // The count is still 0 at the first row, which therefore gets no comma before
                    // it.
                    if (count++) docIds += u',';
                    docIds += Text(q, 0);
                });
    return count;
}

// Gives the target the tags of the source that it lacks: with tags 1 and 2 on the source and 2 on
// the target, only 1 is added. GROUP BY keeps one row per tag even where the source holds a tag
// more than once with different AppTypeID values.
void CDBProcess::InsertDuplicateDocTag(const std::u16string& sourceId, const std::u16string& targetId) {
    m_log.info(u"CDBProcess::InsertDuplicateDocTag(%s, %s)", sourceId.c_str(), targetId.c_str());
    auto source = ParseId(sourceId);
    auto target = ParseId(targetId);
    if (!ValidDoc(source) || !ValidDoc(target) || *source == *target) return;
    WriteUnit(Db(kQz),
              "INSERT INTO DocTag (DocID, TagID, DateTime, AppTypeID) "
              "SELECT ?2, s.TagID, ?3, s.AppTypeID FROM DocTag s WHERE s.DocID = ?1 "
              "AND NOT EXISTS (SELECT 1 FROM DocTag e WHERE e.DocID = ?2 AND e.TagID = s.TagID) GROUP BY s.TagID;",
              {*source, *target, NowText()});
    // Rebuilds the mirror from the links as they now stand, so tags the target already had stay in
    // it.
    UpdateDocTagListByDocID(targetId);
}

// Carries tags and marks over to a copied file. The copy is found by its path, so it must have its
// id in the store before this is called. The remark is not copied.
void CDBProcess::AddFCopyTagLabel(const std::u16string& copyPath, const std::u16string& sourceId) {
    m_log.info(u"CDBProcess::AddFCopyTagLabel(%s, %s)", copyPath.c_str(), sourceId.c_str());
    std::u16string targetId = GetDocIDFromURL(copyPath);
    auto source = ParseId(sourceId);
    auto target = ParseId(targetId);
    if (!ValidDoc(source) || !ValidDoc(target) || *source == *target) return;
    std::u16string now = NowText();
    // Both inserts go in one call, and the three values are passed once per statement. DISTINCT is
    // enough for the marks because MarkID is the only column that differs between the source rows.
    WriteUnit(Db(kQz),
              "INSERT INTO DocTag (DocID, TagID, DateTime, AppTypeID) "
              "SELECT ?2, s.TagID, ?3, s.AppTypeID FROM DocTag s WHERE s.DocID = ?1 "
              "AND NOT EXISTS (SELECT 1 FROM DocTag e WHERE e.DocID = ?2 AND e.TagID = s.TagID) GROUP BY s.TagID;"
              "INSERT INTO DocMark (DocID, MarkID, CurrTime) "
              "SELECT DISTINCT ?2, s.MarkID, ?3 FROM DocMark s WHERE s.DocID = ?1 "
              "AND NOT EXISTS (SELECT 1 FROM DocMark e WHERE e.DocID = ?2 AND e.MarkID = s.MarkID);",
              {*source, *target, now, *source, *target, now}, true);
    UpdateDocTagListByDocID(targetId);
}

// Adds one entry to the end of the mirrored list without looking whether the name is in it
// already. In SQLite NULL joined to a text stays NULL, so COALESCE is what lets a row without a
// list take its first tag.
bool CDBProcess::InsertDocTagList(const std::u16string& docId, const std::u16string& tagName) {
    auto doc = ParseId(docId);
    if (!doc || tagName.empty()) return false;
    return WriteUnit(Db(kContent), "UPDATE DocContent SET TagList = COALESCE(TagList, '') || ? WHERE DocID = ?;",
                     {Quoted(tagName), *doc});
}

bool CDBProcess::DeleteDocTagListByDocID(const std::u16string& docId) {
    m_log.info(u"CDBProcess::DeleteDocTagListByDocID(%s)", docId.c_str());
    auto doc = ParseId(docId);
    if (!doc) return false;
    return WriteUnit(Db(kContent), "UPDATE DocContent SET TagList = '' WHERE DocID = ?;", {*doc});
}

// Builds the list anew from the links in DocTag, which makes it the way to bring the mirror in
// line after they have changed. A document without tags gets an empty list. Only an existing
// content row is updated.
int CDBProcess::UpdateDocTagListByDocID(const std::u16string& docId) {
    m_log.info(u"CDBProcess::UpdateDocTagListByDocID(%s)", docId.c_str());
    auto doc = ParseId(docId);
    if (!doc) return 0;
    std::vector<stTagInfo> tags;
    GetDocTagInfo(docId, tags);
    std::u16string list;
    for (const stTagInfo& t : tags) list += Quoted(t.TagName);
    // The whole text in one write: the list is never seen half built.
    return WriteUnit(Db(kContent), "UPDATE DocContent SET TagList = ? WHERE DocID = ?;", {list, *doc}) ? 1 : 0;
}

// Takes one tag out of the lists of all documents. The entry is found by the tag's current name,
// so call this before the tag is deleted or renamed; without a name it returns false and changes
// nothing.
bool CDBProcess::DeleteDocTagListByTagID(const std::u16string& tagId) {
    m_log.info(u"CDBProcess::DeleteDocTagListByTagID(%s)", tagId.c_str());
    std::u16string name = GetTagNameByID(tagId);
    if (name.empty()) return false;
    // Quoted must build the text here exactly as it did when the list was written, including the
    // replaced quotes, or the entry would not be found.
    std::u16string quoted = Quoted(name);
    return WriteUnit(Db(kContent),
                     "UPDATE DocContent SET TagList = replace(TagList, ?1, '') WHERE instr(TagList, ?1) > 0;",
                     {quoted});
}

// ---- marks

bool CDBProcess::InsertMark(const std::u16string& name, const std::u16string& imageId) {
    m_log.info(u"CDBProcess::InsertMark(%s, %s)", name.c_str(), imageId.c_str());
    auto image = ParseId(imageId);
    if (!image) return false;
    return WriteUnit(Db(kQz), "INSERT INTO Mark (MarkName, MarkImgID) VALUES (?, ?);", {name, *image});
}

bool CDBProcess::SetMarkInfoByMarkID(int markId, const std::u16string& name, const std::u16string& imageId) {
    m_log.info(u"CDBProcess::SetMarkInfoByMarkID(%d, %s, %s)", markId, name.c_str(), imageId.c_str());
    auto image = ParseId(imageId);
    if (!image) return false;
    return WriteUnit(Db(kQz), "UPDATE Mark SET MarkName = ?, MarkImgID = ? WHERE MarkID = ?;", {name, *image, markId});
}

bool CDBProcess::DeleteMarkByMarkID(int markId) {
    m_log.info("CDBProcess::DeleteMarkByMarkID(%d)", markId);
    return WriteUnit(Db(kQz), "DELETE FROM Mark WHERE MarkID = ?;", {markId});
}

void CDBProcess::GetMarkAllInfo(std::vector<stMarkAllInfo>& marks) {
    m_log.info("CDBProcess::GetMarkAllInfo()");
    EachRowUnit(Db(kQz), "SELECT MarkID, MarkName, MarkImgID FROM Mark ORDER BY MarkID;", {},
                [&](CDBQuery& q) { marks.push_back({Text(q, 0), Text(q, 1), Text(q, 2)}); });
}

// Returns every mark there is, not just those of the document: the last field is 1 for a mark the
// document carries and 0 otherwise. The remark belongs to the document and is repeated on each
// carried mark. The list is added to, not cleared.
void CDBProcess::GetDocMarkInfo(const std::u16string& docId, std::vector<stMarkInfo>& marks) {
    m_log.info(u"CDBProcess::GetDocMarkInfo(%s)", docId.c_str());
    auto doc = ParseId(docId);
    if (!doc) return;
    EachRowUnit(Db(kQz),
                "SELECT m.MarkID, m.MarkName, "
                "EXISTS (SELECT 1 FROM DocMark x WHERE x.DocID = ?1 AND x.MarkID = m.MarkID), "
                "COALESCE((SELECT Remark FROM Document WHERE DocID = ?1), '') FROM Mark m ORDER BY m.MarkID;",
                {*doc}, [&](CDBQuery& q) {
                    bool carried = q.GetIntField(2) != 0;
                    marks.push_back({Text(q, 0), Text(q, 1), carried ? Text(q, 3) : u"", uint8_t(carried ? 1 : 0)});
                });
}

// Counts, for each mark, the documents of one application that lie in monitored folders. A mark
// without such documents is still listed, with an empty text in place of 0.
void CDBProcess::GetMarkCountInfo(int appId, std::vector<stMarkCountInfo>& counts) {
    m_log.info("CDBProcess::GetMarkCountInfo(%d)", appId);
    EachRowUnit(Db(kQz),
                "SELECT m.MarkName, m.MarkID, (SELECT COUNT(*) FROM DocMark x JOIN Document d ON d.DocID = x.DocID "
                "WHERE x.MarkID = m.MarkID AND d.AppID = ? AND d.FolderID IN (SELECT FolderID FROM AllMonitorFolder)) "
                "FROM Mark m ORDER BY m.MarkID;",
                {appId}, [&](CDBQuery& q) {
                    int n = q.GetIntField(2);
                    counts.push_back({Text(q, 0), Text(q, 1), n > 0 ? IdText(n) : u""});
                });
}

// Status <> 1 also lets through values other than 0, which GetTagDocInfo leaves out. Documents
// must lie in a monitored folder, and docs is added to, not cleared.
void CDBProcess::GetLabelDocInfo(const std::u16string& markId, std::vector<stDocInfo>& docs) {
    m_log.info(u"CDBProcess::GetLabelDocInfo(%s)", markId.c_str());
    auto mark = ParseId(markId);
    if (!mark) return;
    EachRowUnit(Db(kQz),
                "SELECT d.DocID, d.DocName FROM Document d WHERE d.AppID = 1 AND d.Status <> 1 "
                "AND d.FolderID IN (SELECT FolderID FROM AllMonitorFolder) "
                "AND d.DocID IN (SELECT DocID FROM DocMark WHERE MarkID = ?) ORDER BY d.DocID;",
                {*mark}, [&](CDBQuery& q) { docs.push_back({Text(q, 0), Text(q, 1), u"", u""}); });
}

// Replaces the marks of a document and its remark, then copies the remark to content.db. A mark
// list that does not parse is refused before anything is written.
bool CDBProcess::SaveMarkInfo(const std::u16string& docId, const std::u16string& markIds,
                              const std::u16string& remark) {
    m_log.info(u"CDBProcess::SaveMarkInfo(%s, %s, %s)", docId.c_str(), markIds.c_str(), remark.c_str());
    auto doc = ParseId(docId);
    auto marks = ParseIdList(markIds, false);
    if (!ValidDoc(doc) || !marks) return false;
    // The old links go before the new ones come, so the result holds the given marks and no
    // others. Selecting from Mark drops ids that have no mark: of 2 and 9, with only 2 in the
    // table, 2 is linked. The values follow the statements: two for the update, one for the
    // delete, three for the insert.
    bool ok = WriteUnit(Db(kQz),
                        "UPDATE Document SET Remark = ?1 WHERE DocID = ?2;"
                        "DELETE FROM DocMark WHERE DocID = ?1;"
                        "INSERT INTO DocMark (DocID, MarkID, CurrTime) SELECT ?1, MarkID, ?2 FROM Mark "
                        "WHERE MarkID IN " KB_IDS(3) ";",
                        {remark, *doc, *doc, *doc, NowText(), IdArray(*marks)}, true);
    if (!ok) return false;
    // The mirror is in another database and is written after the main one has succeeded. A false
    // from here means that marks and remark are stored but the copy was not written.
    return UpdateDocContentRemarkByDocID(docId, remark);
}

bool CDBProcess::UpdateDocMark(const std::u16string& docId, const std::u16string& markIds) {
    m_log.info(u"CDBProcess::UpdateDocMark(%s, %s)", docId.c_str(), markIds.c_str());
    auto doc = ParseId(docId);
    auto marks = ParseIdList(markIds, true);
    if (!ValidDoc(doc) || !marks) return false;
    return WriteUnit(Db(kQz),
                     "DELETE FROM DocMark WHERE DocID = ?1;"
                     "INSERT INTO DocMark (DocID, MarkID, CurrTime) SELECT ?1, MarkID, ?2 FROM Mark "
                     "WHERE MarkID IN " KB_IDS(3) ";",
                     {*doc, *doc, NowText(), IdArray(*marks)}, true);
}

bool CDBProcess::DeleteDocMarkByDocID(const std::u16string& docId) {
    m_log.info(u"CDBProcess::DeleteDocMarkByDocID(%s)", docId.c_str());
    auto doc = ParseId(docId);
    if (!doc) return false;
    return WriteUnit(Db(kQz), "DELETE FROM DocMark WHERE DocID = ?;", {*doc});
}

// Adds the marks the target lacks and keeps those it has. Marks are not mirrored in content.db, so
// no rebuild follows as it does for tags. The same document as source and target returns false.
bool CDBProcess::InsertDuplicateDocMark(const std::u16string& sourceId, const std::u16string& targetId) {
    m_log.info(u"CDBProcess::InsertDuplicateDocMark(%s, %s)", sourceId.c_str(), targetId.c_str());
    auto source = ParseId(sourceId);
    auto target = ParseId(targetId);
    if (!ValidDoc(source) || !ValidDoc(target) || *source == *target) return false;
    return WriteUnit(Db(kQz),
                     "INSERT INTO DocMark (DocID, MarkID, CurrTime) "
                     "SELECT DISTINCT ?2, s.MarkID, ?3 FROM DocMark s WHERE s.DocID = ?1 "
                     "AND NOT EXISTS (SELECT 1 FROM DocMark e WHERE e.DocID = ?2 AND e.MarkID = s.MarkID);",
                     {*source, *target, NowText()});
}

// ---- authors and remarks

int CDBProcess::InsertAuthor(const std::u16string& name) {
    m_log.info(u"CDBProcess::InsertAuthor(%s)", name.c_str());
    CDBUnit unit(Db(kQz));
    if (!unit.Ok() || !Exec(Db(kQz), "INSERT INTO Author (AuthorName) VALUES (?);", {name})) return 0;
    // The new id is read before the unit is finished, so that no other insert of this connection
    // comes between. The method returns 0 for a failure.
    auto id = ReadInt(Db(kQz), "SELECT last_insert_rowid();", {});
    if (!unit.Finish(true)) return 0;
    return static_cast<int>(id.value_or(0));
}

// Where several authors share the name, the lowest id is returned; no match or a failed read gives
// an empty text.
std::u16string CDBProcess::GetAuthorIDbyAuthorName(const std::u16string& name) {
    m_log.info(u"CDBProcess::GetAuthorIDbyAuthorName(%s)", name.c_str());
    return ReadTextUnit(Db(kQz), "SELECT AuthorID FROM Author WHERE AuthorName = ? ORDER BY AuthorID LIMIT 1;", {name})
        .value_or(u"");
}

bool CDBProcess::SaveAuthorToDoc(const std::u16string& docId, int authorId) {
    m_log.info(u"CDBProcess::SaveAuthorToDoc(%s, %d)", docId.c_str(), authorId);
    auto doc = ParseId(docId);
    if (!doc) return false;
    return WriteUnit(Db(kQz), "UPDATE Document SET AuthorID = ? WHERE DocID = ?;", {authorId, *doc});
}

// Lists all authors, highest id first, for a choice with the current one marked: the third field
// repeats the author's id for the author of the document and is empty for the others. An id that
// does not parse is looked up as 0 instead of ending the call, so the authors are still listed.
void CDBProcess::GetDocAuthorInfo(const std::u16string& docId, std::vector<stAuthorInfo>& authors) {
    m_log.info(u"CDBProcess::GetDocAuthorInfo(%s)", docId.c_str());
    authors.clear();
    auto doc = ParseId(docId).value_or(0);
    EachRowUnit(Db(kQz),
                "SELECT a.AuthorID, a.AuthorName, "
                "CASE WHEN a.AuthorID = (SELECT AuthorID FROM Document WHERE DocID = ?) THEN a.AuthorID ELSE '' END "
                "FROM Author a ORDER BY a.AuthorID DESC;",
                {doc}, [&](CDBQuery& q) { authors.push_back({q.GetIntField(0), Text(q, 1), Text(q, 2)}); });
}

// Writes the Document row first and the copy in content.db only if that worked. SearchChar reads
// the copy, so a remark set by another route would not be found by the search.
bool CDBProcess::UpdateDocRemark(const std::u16string& remark, const std::u16string& docId) {
    m_log.info(u"CDBProcess::UpdateDocRemark(%s, %s)", remark.c_str(), docId.c_str());
    auto doc = ParseId(docId);
    if (!doc) return false;
    if (!WriteUnit(Db(kQz), "UPDATE Document SET Remark = ? WHERE DocID = ?;", {remark, *doc})) return false;
    return UpdateDocContentRemarkByDocID(docId, remark);
}

// Writes the copy alone, and only into an existing row: a document without a content row gets none
// here.
bool CDBProcess::UpdateDocContentRemarkByDocID(const std::u16string& docId, const std::u16string& remark) {
    m_log.info(u"CDBProcess::UpdateDocContentRemarkByDocID(%s, %s)", docId.c_str(), remark.c_str());
    auto doc = ParseId(docId);
    if (!doc) return false;
    return WriteUnit(Db(kContent), "UPDATE DocContent SET Remark = ? WHERE DocID = ?;", {remark, *doc});
}

// A missing document, a NULL remark and a failed read all give an empty text.
std::u16string CDBProcess::GetRemarkByDocID(const std::u16string& docId) {
    m_log.info(u"CDBProcess::GetRemarkByDocID(%s)", docId.c_str());
    auto doc = ParseId(docId);
    if (!doc) return {};
    return ReadTextUnit(Db(kQz), "SELECT COALESCE(Remark, '') FROM Document WHERE DocID = ?;", {*doc}).value_or(u"");
}

// ---- keywords

int CDBProcess::SaveWord(const std::u16string& word, int special, int wantId, int useTransaction) {
    m_log.info(u"CDBProcess::SaveWord(%s, %d, %d, %d)", word.c_str(), special, wantId, useTransaction);
    if (word.empty()) return 0;
    CDBUnit unit(Db(kFreq));
    if (!unit.Ok()) return 0;
    bool ok = Exec(Db(kFreq),
                   "INSERT INTO DictWord (WordName, IsSpecWord) SELECT ?1, ?2 "
                   "WHERE NOT EXISTS (SELECT 1 FROM DictWord WHERE WordName = ?1);",
                   {word, special});
    int64_t id = ok && wantId ? ReadInt(Db(kFreq), "SELECT WordID FROM DictWord WHERE WordName = ?;", {word}).value_or(0)
                              : 0;
    if (!unit.Finish(ok)) return 0;
    return static_cast<int>(id);
}

int CDBProcess::GetWordIDByName(const std::u16string& word, int) {
    m_log.info(u"CDBProcess::GetWordIDByName(%s)", word.c_str());
    return static_cast<int>(
        ReadIntUnit(Db(kFreq), "SELECT WordID FROM DictWord WHERE WordName = ?;", {word}).value_or(0));
}

// Appends the word to the user dictionary as the first field of a line, the field that
// CWordSegmenter::LoadUserDict reads. The file is created when it does not exist, and repeated
// words are not looked for.
int CDBProcess::WriteWordToDict(const std::u16string& word) {
    m_log.info(u"CDBProcess::WriteWordToDict(%s)", word.c_str());
    std::string path = QZ_Base::UnicodeToUtf8(QZ_Base::UserFilePath(u"db/dict.txt"));
    std::string line = QZ_Base::UnicodeToUtf8(word) + " 13.83 5.24 n\r\n";
    FILE* file = fopen(path.c_str(), "ab");
    if (!file) {
        m_log.error("CDBProcess::WriteWordToDict cannot open %s", path.c_str());
        return 0;
    }
    bool ok = fwrite(line.data(), 1, line.size(), file) == line.size();
    // fclose stands first so that the file is closed even after a short write. Its result counts
    // as well, since buffered data may reach the file only at that point and fail there.
    ok = fclose(file) == 0 && ok;
    if (!ok) m_log.error("CDBProcess::WriteWordToDict cannot write %s", path.c_str());
    return ok ? 1 : 0;
}

// Without insert, changes status and source of the row with the record's TagID and KeyID. With
// insert, the record's KeyID is not used: the word in Key is registered and its id taken.
bool CDBProcess::SaveStatistics(bool insert, STStatistics record, int keyStatus) {
    if (!insert) {
        return WriteUnit(Db(kFreq), "UPDATE Statistics SET KeyStatus = ?, KeySource = ? WHERE TagID = ? AND KeyID = ?;",
                         {keyStatus, record.Source, record.TagID, record.KeyID});
    }
    // The third argument asks for the id. Without one there is nothing to link the tag to, so the
    // method stops before the Statistics row and the dictionary are written.
    int keyId = SaveWord(record.Key, 1, 1, 1);
    if (keyId < 1) return false;
    bool ok = WriteUnit(Db(kFreq),
                        "INSERT INTO Statistics (TagID, KeyID, KeyAveOccurRate, KeyMatchRate, KeyStatus, KeySource) "
                        "SELECT ?1, ?2, ?3, ?4, ?5, ?6 "
                        "WHERE NOT EXISTS (SELECT 1 FROM Statistics WHERE TagID = ?1 AND KeyID = ?2);",
                        {record.TagID, keyId, double(record.AveOccurRate), double(record.MatchRate), keyStatus,
                         record.Source});
    // The dictionary is a plain file outside the database unit. Its result is not part of the
    // return value, which reports on the Statistics row.
    WriteWordToDict(record.Key);
    return ok;
}
