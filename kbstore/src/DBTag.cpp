// Tags and tag types: the catalogue, its lists and counts, the tag cloud and the relation
// graph.
#include <algorithm>

#include "DBUnit.h"
#include "global/DBProcess.h"
#include "qzbase/QZText.h"

using namespace kbstore;

namespace {

// A type filter text: "-1" (all types) gives nothing; anything not decimal gives 0,
// which no type has.
std::optional<int64_t> TypeFilter(const std::u16string& text) {
    // The text is parsed before the test for -1, so "-01" also means all types.
    auto id = ParseId(text);
    if (id && *id == -1) return std::nullopt;
    // Callers bind an empty result as SQL NULL, which switches their type condition off. Giving 0
    // for malformed text keeps such a filter from widening to all types.
    return id.value_or(0);
}

}  // namespace

void CDBProcess::SetClock(std::function<int64_t()> now) {
    // The qualified name is needed: inside the class a bare SetClock is this method, which would
    // call itself without end.
    kbstore::SetClock(std::move(now));
}

// Returns the new TagID, or 0 for an empty name, a type id that is not decimal, or a failed write.
// The type is not looked up first, and neither is a tag of the same name.
int CDBProcess::AddTag(const std::u16string& name, std::u16string& typeId) {
    m_log.info(u"CDBProcess::AddTag(%s, %s)", name.c_str(), typeId.c_str());
    if (name.empty()) return 0;
    auto type = ParseId(typeId);
    if (!type) return 0;
    CDBUnit unit(Db(kQz));
    if (!unit.Ok()) return 0;
    std::u16string now = NowText();
    // Returning early leaves the unit unfinished, so its destructor rolls the work back.
    if (!Exec(Db(kQz),
              "INSERT INTO Tag (TagName, TagTypeID, Remark, CreateTime, ModifyTime) VALUES (?, ?, '', ?, ?);",
              {name, *type, now, now}))
        return 0;
    // last_insert_rowid belongs to the connection. It is read before the unit ends, since another
    // thread could insert on the same connection afterwards and change it.
    auto id = ReadInt(Db(kQz), "SELECT last_insert_rowid();", {});
    // The id is handed out only if the commit succeeds. Inside an outer unit of this thread, the
    // row still depends on that unit's commit.
    if (!unit.Finish(true)) return 0;
    return static_cast<int>(id.value_or(0));
}

// If several tags share the name, the lowest TagID wins. "0" covers both a missing name and a
// failed read.
std::u16string CDBProcess::GetTagIDByName(const std::u16string& name) {
    m_log.info(u"CDBProcess::GetTagIDByName(%s)", name.c_str());
    auto id = ReadTextUnit(Db(kQz), "SELECT TagID FROM Tag WHERE TagName = ? ORDER BY TagID LIMIT 1;", {name});
    return id ? *id : u"0";
}

// A malformed id, an unknown tag and a failed read all give an empty text, so the caller cannot
// tell them apart.
std::u16string CDBProcess::GetTagNameByID(const std::u16string& tagId) {
    m_log.info(u"CDBProcess::GetTagNameByID(%s)", tagId.c_str());
    auto id = ParseId(tagId);
    if (!id) return {};
    return ReadTextUnit(Db(kQz), "SELECT TagName FROM Tag WHERE TagID = ?;", {*id}).value_or(u"");
}

// Renames the row first and hands the new name to SaveStatistics as a keyword only after that
// write has succeeded. True means that the UPDATE ran: an id that matches no row still gives true.
bool CDBProcess::ResetTagName(const std::u16string& tagId, const std::u16string& name) {
    m_log.info(u"CDBProcess::ResetTagName(%s, %s)", tagId.c_str(), name.c_str());
    auto id = ParseId(tagId);
    if (!id || *id < 1 || name.empty()) return false;
    if (!WriteUnit(Db(kQz), "UPDATE Tag SET TagName = ?, ModifyTime = ? WHERE TagID = ?;", {name, NowText(), *id}))
        return false;
    STStatistics keyword;
    keyword.TagID = static_cast<int>(*id);
    keyword.Key = name;
    SaveStatistics(true, keyword, 0);
    return true;
}

// Neither id is looked up first, and true only means that the UPDATE ran. ModifyTime stays as it
// was, unlike in ResetTagName.
bool CDBProcess::SetTagTagTypeID(const std::u16string& tagId, const std::u16string& typeId) {
    m_log.info(u"CDBProcess::SetTagTagTypeID(%s, %s)", tagId.c_str(), typeId.c_str());
    auto id = ParseId(tagId);
    auto type = ParseId(typeId);
    if (!id || !type) return false;
    return WriteUnit(Db(kQz), "UPDATE Tag SET TagTypeID = ? WHERE TagID = ?;", {*type, *id});
}

// Removes the tag's document links and the tag in one unit. It is marked as several writes, so
// that inside an outer unit the first DELETE can be undone when the second fails. Returns 1 when
// both statements ran, even if there was no such tag.
int CDBProcess::DeleteTagByTagID(const std::u16string& tagId) {
    m_log.info(u"CDBProcess::DeleteTagByTagID(%s)", tagId.c_str());
    auto id = ParseId(tagId);
    if (!id) return 0;
    // Each statement numbers its parameters afresh, so the id is given twice, once for each ?1.
    return WriteUnit(Db(kQz), "DELETE FROM DocTag WHERE TagID = ?1; DELETE FROM Tag WHERE TagID = ?1;", {*id, *id},
                     true)
               ? 1
               : 0;
}

int CDBProcess::GetTagNum() {
    m_log.info("CDBProcess::GetTagNum()");
    return static_cast<int>(ReadIntUnit(Db(kQz), "SELECT COUNT(*) FROM Tag;", {}).value_or(0));
}

// Counts the link rows in DocTag without consulting Tag. A malformed id or a failed read gives 0,
// just like a tag without documents.
int CDBProcess::GetTagDocNum(const std::u16string& tagId) {
    m_log.info(u"CDBProcess::GetTagDocNum(%s)", tagId.c_str());
    auto id = ParseId(tagId);
    if (!id) return 0;
    return static_cast<int>(ReadIntUnit(Db(kQz), "SELECT COUNT(*) FROM DocTag WHERE TagID = ?;", {*id}).value_or(0));
}

// Adds one row per call; GetTagCloudTagInfo counts these rows as the tag's reads. The result of
// the write is dropped, so a failure does not reach the caller.
void CDBProcess::WriteTagReadLog(int tagId) {
    m_log.info("CDBProcess::WriteTagReadLog(%d)", tagId);
    WriteUnit(Db(kQz), "INSERT INTO TagLog (TagID, ReadTime) VALUES (?, ?);", {tagId, NowText()});
}

// Gives the new type the number after the largest SortID, which puts it at the top of
// GetTagTypeInfo's descending list. Finding that number and inserting the row share one unit, so
// another thread on this connection cannot take the same number in between.
int CDBProcess::AddTagType(const std::u16string& name) {
    m_log.info(u"CDBProcess::AddTagType(%s)", name.c_str());
    if (name.empty()) return 0;
    CDBUnit unit(Db(kQz));
    if (!unit.Ok()) return 0;
    // Adding 1 makes SQLite compare the sort ids as numbers; as text, "9" would rank above "10".
    // With 00, 9 and 10 in the table this reads 10 and the new type gets 11. An empty table starts
    // at 1.
    auto largest = ReadInt(Db(kQz), "SELECT CAST(SortID AS INTEGER) FROM TagType ORDER BY SortID + 1 DESC LIMIT 1;", {});
    int64_t sort = largest ? *largest + 1 : 1;
    std::u16string now = NowText();
    if (!Exec(Db(kQz),
              "INSERT INTO TagType (TagTypeName, SortID, IsDefault, CreateTime, ModifyTime) VALUES (?, ?, 0, ?, ?);",
              {name, IdText(sort), now, now}))
        return 0;
    auto id = ReadInt(Db(kQz), "SELECT last_insert_rowid();", {});
    if (!unit.Finish(true)) return 0;
    return static_cast<int>(id.value_or(0));
}

bool CDBProcess::ResetTagTypeName(const std::u16string& typeId, const std::u16string& name) {
    m_log.info(u"CDBProcess::ResetTagTypeName(%s, %s)", typeId.c_str(), name.c_str());
    auto id = ParseId(typeId);
    if (!id) return false;
    return WriteUnit(Db(kQz), "UPDATE TagType SET TagTypeName = ?, ModifyTime = ? WHERE RecID = ?;",
                     {name, NowText(), *id});
}

// The value stays text because "00" and "0" are different sort ids to the callers of this table.
// "-1" stands for a malformed id, an unknown type or a failed read.
std::u16string CDBProcess::GetTagTypeSortID(const std::u16string& typeId) {
    m_log.info(u"CDBProcess::GetTagTypeSortID(%s)", typeId.c_str());
    auto id = ParseId(typeId);
    if (!id) return u"-1";
    return ReadTextUnit(Db(kQz), "SELECT SortID FROM TagType WHERE RecID = ?;", {*id}).value_or(u"-1");
}

// The sort id is bound as the parsed number, so leading zeros are dropped: "05" is bound as 5.
bool CDBProcess::SetTagTypeSortID(const std::u16string& typeId, const std::u16string& sortId) {
    m_log.info(u"CDBProcess::SetTagTypeSortID(%s, %s)", typeId.c_str(), sortId.c_str());
    auto id = ParseId(typeId);
    auto sort = ParseId(sortId);
    if (!id || !sort) return false;
    return WriteUnit(Db(kQz), "UPDATE TagType SET SortID = ? WHERE RecID = ?;", {*sort, *id});
}

// Finds the type that takes over the tags of deleted types, see DeleteTagTypeByTagTypeID. The
// lowest RecID wins if several have this SortID; 0 means none was found or the read failed.
int CDBProcess::GetOtherTagTypeID() {
    m_log.info("CDBProcess::GetOtherTagTypeID()");
    return static_cast<int>(
        ReadIntUnit(Db(kQz), "SELECT RecID FROM TagType WHERE SortID = '00' ORDER BY RecID LIMIT 1;", {}).value_or(0));
}

// Moves the type's tags to the type with SortID 00 and then deletes the type, in one unit, so that
// a failure between the steps cannot leave the tags moved and the type still there. Returns 0 if
// nothing was done.
int CDBProcess::DeleteTagTypeByTagTypeID(const std::u16string& typeId) {
    m_log.info(u"CDBProcess::DeleteTagTypeByTagTypeID(%s)", typeId.c_str());
    auto id = ParseId(typeId);
    if (!id) return 0;
    CDBUnit unit(Db(kQz), true);
    if (!unit.Ok()) return 0;
    // Read inside the unit, so another thread on this connection cannot remove the receiving type
    // before the tags have moved.
    auto other = ReadInt(Db(kQz), "SELECT RecID FROM TagType WHERE SortID = '00' ORDER BY RecID LIMIT 1;", {});
    // The tags of the type need a home that stays.
    if (!other || *other == *id) return 0;
    // The values run on across both statements: the first two feed the UPDATE, the third is the
    // DELETE's own ?1. With other 1 and id 4, the tags of type 4 go to type 1 and type 4 is
    // deleted.
    bool ok = Exec(Db(kQz),
                   "UPDATE Tag SET TagTypeID = ?1 WHERE TagTypeID = ?2;"
                   "DELETE FROM TagType WHERE RecID = ?1;",
                   {*other, *id, *id});
    return unit.Finish(ok) ? 1 : 0;
}

// Only the exact kind "Tag" checks the tags; any other text checks the tag types.
int CDBProcess::IsTagOrTagTypeNameCanUse(const std::u16string& kind, const std::u16string& name) {
    m_log.info(u"CDBProcess::IsTagOrTagTypeNameCanUse(%s, %s)", kind.c_str(), name.c_str());
    const char* sql = kind == u"Tag" ? "SELECT 1 FROM Tag WHERE TagName = ? LIMIT 1;"
                                     : "SELECT 1 FROM TagType WHERE TagTypeName = ? LIMIT 1;";
    return ReadTextUnit(Db(kQz), sql, {name}) ? 0 : 1;
}

// Clears the list first, while GetTypeAllTagInfo and GetTypeTagInfo append to theirs.
void CDBProcess::GetTagTypeInfo(std::vector<stTagTypeInfo>& types) {
    m_log.info("CDBProcess::GetTagTypeInfo()");
    types.clear();
    // SortID + 1 sorts by number, so 10 comes before 9 and the 00 type follows all positive ones.
    EachRowUnit(Db(kQz), "SELECT RecID, TagTypeName, SortID FROM TagType ORDER BY SortID + 1 DESC, RecID;", {},
                [&](CDBQuery& q) { types.push_back({q.GetIntField(0), Text(q, 1), Text(q, 2)}); });
}

// The type is matched as given, so -1 does not mean all types here as it does in GetTypeTagInfo.
void CDBProcess::GetTypeAllTagInfo(std::vector<stTagInfo>& tags, int typeId) {
    m_log.info("CDBProcess::GetTypeAllTagInfo(%d)", typeId);
    EachRowUnit(Db(kQz), "SELECT TagID, TagName FROM Tag WHERE TagTypeID = ? ORDER BY TagName, TagID;", {typeId},
                [&](CDBQuery& q) { tags.push_back({q.GetIntField(0), Text(q, 1)}); });
}

// Appends at most ten tags, the last used first. The latest use is left-joined, so tags without
// any use stay in the running and follow the used ones, highest TagID first. The inner join on
// TagType drops tags whose type has no row.
void CDBProcess::GetTypeTagInfo(std::vector<stTagInfo>& tags, const std::u16string& typeId) {
    m_log.info(u"CDBProcess::GetTypeTagInfo(%s)", typeId.c_str());
    auto type = TypeFilter(typeId);
    EachRowUnit(Db(kQz),
                "SELECT t.TagID, t.TagName FROM Tag t JOIN TagType y ON y.RecID = t.TagTypeID "
                "LEFT JOIN (SELECT TagID, MAX(DateTime) AS Used FROM DocTag GROUP BY TagID) u ON u.TagID = t.TagID "
                "WHERE ?1 IS NULL OR t.TagTypeID = ?1 "
                "ORDER BY u.Used IS NULL, u.Used DESC, t.TagID DESC LIMIT 10;",
                {type ? CDBValue(static_cast<long long>(*type)) : CDBValue()},
                [&](CDBQuery& q) { tags.push_back({q.GetIntField(0), Text(q, 1)}); });
}

// Builds entries such as "a(3),b(0)", with the number of uses in brackets. Mode 1 takes the last
// created tags, including unused ones; mode 2 takes the last used, and its inner join leaves
// unused tags out. Any other mode gives an empty text. SQLite reads a negative limit as no limit.
std::u16string CDBProcess::GetNewestTags(int mode, int limit) {
    m_log.info("CDBProcess::GetNewestTags(%d, %d)", mode, limit);
    const char* sql = nullptr;
    if (mode == 1)
        sql = "SELECT t.TagName, (SELECT COUNT(*) FROM DocTag d WHERE d.TagID = t.TagID) FROM Tag t "
              "ORDER BY t.CreateTime DESC, t.TagName, t.TagID DESC LIMIT ?;";
    else if (mode == 2)
        sql = "SELECT t.TagName, COUNT(*) AS Uses, MAX(d.DateTime) AS Used FROM Tag t JOIN DocTag d "
              "ON d.TagID = t.TagID GROUP BY t.TagID ORDER BY Used DESC, t.TagName, t.TagID DESC LIMIT ?;";
    else
        return {};
    std::u16string text;
    EachRowUnit(Db(kQz), sql, {limit}, [&](CDBQuery& q) {
        if (!text.empty()) text += u',';
        text += Text(q, 0) + u"(" + IdText(q.GetIntField(1)) + u")";
    });
    return text;
}

// Appends the tags used within useDays, the last used first. Uses are counted within that window,
// reads over the whole TagLog. The last field repeats the name if the tag was created within
// newDays and is empty otherwise.
void CDBProcess::GetTagCloudTagInfo(int useDays, int newDays, int limit, std::vector<stTagCloudTagInfo>& tags) {
    m_log.info("CDBProcess::GetTagCloudTagInfo(%d, %d, %d)", useDays, newDays, limit);
    int64_t now = NowSeconds();
    // The cast keeps the product in 64 bits: 24856 days times 86400 no longer fits a 32-bit int.
    // With useDays 7 the cutoff lies 604800 seconds back.
    std::u16string used = TimeText(now - int64_t(useDays) * 86400);
    std::u16string created = TimeText(now - int64_t(newDays) * 86400);
    // The times compare as text, which matches time order as long as the stored ones have
    // TimeText's year-first, zero-padded form. The limit sits in the subquery, so reads are
    // counted only for the tags kept. Links without a Tag row still appear, with an empty name.
    EachRowUnit(Db(kQz),
                "SELECT u.Uses, (SELECT COUNT(*) FROM TagLog l WHERE l.TagID = u.TagID), u.TagID, "
                "COALESCE(t.TagName, ''), CASE WHEN t.CreateTime > ?2 THEN t.TagName ELSE '' END "
                "FROM (SELECT TagID, COUNT(*) AS Uses, MAX(DateTime) AS Used FROM DocTag WHERE DateTime > ?1 "
                "GROUP BY TagID ORDER BY Used DESC, TagID DESC LIMIT ?3) u "
                "LEFT JOIN Tag t ON t.TagID = u.TagID ORDER BY u.Used DESC, u.TagID DESC;",
                {used, created, limit}, [&](CDBQuery& q) {
                    tags.push_back({q.GetIntField(0), q.GetIntField(1), q.GetIntField(2), Text(q, 3), Text(q, 4)});
                });
}

// Appends the tags that share documents with tagId, the most shared first. If tag 1 is on
// documents 10, 11 and 12 and tag 5 on 10, 11 and 20, then tag 5 gets association 2 and heat 3,
// since heat counts its links over all documents.
void CDBProcess::GetRelationTagsOfTag(int tagId, const std::u16string& tagName, int heatLevels, int assocLevels,
                                      std::vector<TagList>& nodes, const std::u16string& limit,
                                      const std::u16string& typeFilter) {
    m_log.info(u"CDBProcess::GetRelationTagsOfTag(%d, %s, %d, %d, %s, %s)", tagId, tagName.c_str(), heatLevels,
               assocLevels, limit.c_str(), typeFilter.c_str());
    // A limit that is not decimal leaves nodes as it was; a negative one means no limit to SQLite.
    auto count = ParseId(limit);
    if (!count) return;
    auto type = TypeFilter(typeFilter);
    EachRowUnit(Db(kQz),
                "SELECT r.TagID, COALESCE(t.TagName, ''), COALESCE(y.TagTypeName, ''), "
                "(SELECT COUNT(*) FROM DocTag h WHERE h.TagID = r.TagID), r.Assoc "
                "FROM (SELECT x.TagID, COUNT(*) AS Assoc FROM DocTag x "
                "WHERE x.TagID <> ?1 AND x.DocID IN (SELECT DocID FROM DocTag WHERE TagID = ?1) "
                "GROUP BY x.TagID) r "
                "LEFT JOIN Tag t ON t.TagID = r.TagID LEFT JOIN TagType y ON y.RecID = t.TagTypeID "
                "WHERE ?2 IS NULL OR t.TagTypeID = ?2 ORDER BY r.Assoc DESC, r.TagID LIMIT ?3;",
                {tagId, type ? CDBValue(static_cast<long long>(*type)) : CDBValue(), *count}, [&](CDBQuery& q) {
                    TagList node;
                    node.TagID = q.GetIntField(0);
                    node.TagName = Text(q, 1);
                    node.TagTypeName = Text(q, 2);
                    node.Heat = node.HeatLevel = q.GetIntField(3);
                    node.Association = node.AssociationLevel = q.GetIntField(4);
                    nodes.push_back(std::move(node));
                });
}

// Uses the same sharing rule as GetRelationTagsOfTag, but stops at the first other tag of the
// type. A failed read gives false.
bool CDBProcess::IsTagTypeRelatetoTagID(int typeId, int tagId) {
    m_log.info("CDBProcess::IsTagTypeRelatetoTagID(%d, %d)", typeId, tagId);
    return ReadTextUnit(Db(kQz),
                        "SELECT 1 FROM DocTag x JOIN Tag t ON t.TagID = x.TagID "
                        "WHERE x.TagID <> ?1 AND t.TagTypeID = ?2 "
                        "AND x.DocID IN (SELECT DocID FROM DocTag WHERE TagID = ?1) LIMIT 1;",
                        {tagId, typeId})
        .has_value();
}

// Joins the second tag to tags that share a document with it and also one with the first tag; the
// two documents may differ. Existing edges are kept.
void CDBProcess::AddRelationOfTags(int firstTagId, int secondTagId, const std::vector<TagList>& nodes,
                                   std::vector<TagRelation>& edges, const std::u16string& typeFilter) {
    m_log.info(u"CDBProcess::AddRelationOfTags(%d, %d, %s)", firstTagId, secondTagId, typeFilter.c_str());
    auto type = TypeFilter(typeFilter);
    std::vector<int> candidates;
    // The candidates are collected first, so this unit has ended before the edges are walked.
    // DISTINCT lists a tag once however many documents it shares.
    EachRowUnit(Db(kQz),
                "SELECT DISTINCT x.TagID FROM DocTag x LEFT JOIN Tag t ON t.TagID = x.TagID "
                "WHERE x.TagID <> ?1 AND x.TagID <> ?2 "
                "AND x.DocID IN (SELECT DocID FROM DocTag WHERE TagID = ?2) "
                "AND x.TagID IN (SELECT y.TagID FROM DocTag y WHERE y.DocID IN "
                "(SELECT DocID FROM DocTag WHERE TagID = ?1)) "
                "AND (?3 IS NULL OR t.TagTypeID = ?3) ORDER BY x.TagID;",
                {firstTagId, secondTagId, type ? CDBValue(static_cast<long long>(*type)) : CDBValue()},
                [&](CDBQuery& q) { candidates.push_back(q.GetIntField(0)); });
    for (int x : candidates) {
        bool skip = false;
        // Direction does not matter: for second tag 4 and candidate 7, an edge 4-7 or 7-4 blocks
        // another. An edge that touches the first tag blocks every candidate.
        for (const TagRelation& e : edges) {
            bool touchesX = e.FromTagID == x || e.EndTagID == x;
            bool touchesQ = e.FromTagID == secondTagId || e.EndTagID == secondTagId;
            bool touchesP = e.FromTagID == firstTagId || e.EndTagID == firstTagId;
            if ((touchesX && touchesQ) || touchesP) {
                skip = true;
                break;
            }
        }
        if (skip) continue;
        // Both ends of an edge must be drawn, so a candidate that the caller's limit or filter
        // kept out of nodes gets none.
        bool isNode = std::any_of(nodes.begin(), nodes.end(), [&](const TagList& n) { return n.TagID == x; });
        if (isNode) edges.push_back({secondTagId, x});
    }
}
