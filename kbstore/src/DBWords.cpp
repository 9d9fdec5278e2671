// Word statistics of Freq.db: document words, keywords of tags, the learning pass that
// derives keywords from the words of a tag's documents, and the tag models.
#include <atomic>
#include <chrono>
#include <thread>

#include "DBUnit.h"
#include "global/DBProcess.h"
#include "qzbase/QZText.h"

using namespace kbstore;

namespace {

// The wait in milliseconds between two tags of DoSemaAnal. It is atomic, so one thread can change
// it through SetLearningPause while another is in the middle of a pass.
std::atomic<int> g_pause{20};

// Reads the value afresh on each call, so a change takes effect at the next tag. Zero skips the
// sleep altogether.
void Pause() {
    if (int ms = g_pause.load()) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Takes the number only when the whole trimmed text belongs to it: " 0.8 " gives 0.8, while "0.8x"
// leaves a rest and gives the fallback. std::stod throws on empty, non-numeric or overflowing
// text, and the catch turns that into the fallback too.
double ToReal(const std::u16string& text, double fallback) {
    try {
        size_t used = 0;
        std::string t = QZ_Base::UnicodeToUtf8(Trim(text));
        double v = std::stod(t, &used);
        return used == t.size() ? v : fallback;
    } catch (...) {
        return fallback;
    }
}

}  // namespace

void CDBProcess::SetLearningPause(int milliseconds) {
    // A negative value would make no sense as a sleep, so it counts as zero, which means no pause.
    g_pause = milliseconds < 0 ? 0 : milliseconds;
}

// The statement names DictWord only. Rows of Statistics may still hold the id afterwards, which is
// why GetStatisticsInfo joins the word table loosely.
bool CDBProcess::DelWord(int wordId) {
    m_log.info("CDBProcess::DelWord(%d)", wordId);
    return WriteUnit(Db(kFreq), "DELETE FROM DictWord WHERE WordID = ?;", {wordId});
}

int CDBProcess::IsExistsKeyWord(const std::u16string& word, int useTransaction) {
    m_log.info(u"CDBProcess::IsExistsKeyWord(%s, %d)", word.c_str(), useTransaction);
    if (word.empty()) return 0;
    // A word counts as a keyword for any tag, whether adopted (KeyStatus 0) or still a candidate
    // (1). Both sides are lowered, so ASCII case does not matter. Only the presence of a row is
    // asked for, hence the constant 1 and has_value().
    return ReadIntUnit(Db(kFreq),
                       "SELECT 1 FROM Statistics s JOIN DictWord w ON w.WordID = s.KeyID "
                       "WHERE s.KeyStatus IN (0, 1) AND lower(w.WordName) = ? LIMIT 1;",
                       {ToLowerAscii(word)})
                   .has_value()
               ? 1
               : 0;
}

bool CDBProcess::SaveDocWord(const std::u16string& docId, const std::u16string& word, float rate, int value) {
    m_log.info(u"CDBProcess::SaveDocWord(%s, %s, %f, %d)", docId.c_str(), word.c_str(), double(rate), value);
    // The word table is keyed by id here, so the name is resolved first. A result below 1 means
    // there is no usable id, and nothing is written to DocWord.
    int wordId = GetWordIDByName(word);
    if (wordId < 1) return false;
    return SaveDocWord(docId, wordId, rate);
}

bool CDBProcess::SaveDocWord(const std::u16string& docId, int wordId, float rate) {
    m_log.info(u"CDBProcess::SaveDocWord(%s, %d, %f)", docId.c_str(), wordId, double(rate));
    auto doc = ParseId(docId);
    if (!doc || *doc < 1 || wordId < 1) return false;
    // Update first, then insert: an existing pair gets the new rate and the insert is ignored,
    // while for a new pair the update hits no row and the insert adds it. This needs a unique key
    // over DocID and WordID. The parameter numbers start again in the second statement, so the
    // three values are listed twice.
    return WriteUnit(Db(kFreq),
                     "UPDATE DocWord SET OccurRate = ?3 WHERE DocID = ?1 AND WordID = ?2;"
                     "INSERT OR IGNORE INTO DocWord (DocID, WordID, OccurRate) VALUES (?1, ?2, ?3);",
                     {*doc, wordId, double(rate), *doc, wordId, double(rate)}, true);
}

bool CDBProcess::DelDocWordByDocID(const std::u16string& docId) {
    m_log.info(u"CDBProcess::DelDocWordByDocID(%s)", docId.c_str());
    auto doc = ParseId(docId);
    if (!doc) return false;
    return WriteUnit(Db(kFreq), "DELETE FROM DocWord WHERE DocID = ?;", {*doc});
}

// Adds to the map without clearing it: words already there are overwritten, others stay. The
// result is true only when at least one row was read, so a document without words gives false just
// like an id that does not parse.
bool CDBProcess::LoadDocWordInfo(const std::u16string& docId, std::map<int, CDocWord>& words) {
    auto doc = ParseId(docId);
    m_log.info("CDBProcess::LoadDocWordInfo(strDocID:%lld) ", static_cast<long long>(doc.value_or(0)));
    if (!doc) return false;
    bool any = false;
    EachRowUnit(Db(kFreq), "SELECT WordID, OccurRate FROM DocWord WHERE DocID = ?;", {*doc}, [&](CDBQuery& q) {
        words[q.GetIntField(0)] = CDocWord{0, q.GetIntField(0), q.GetFloatField(1)};
        any = true;
    });
    return any;
}

bool CDBProcess::UnloadDocWordInfo(std::map<int, CDocWord>& words) {
    m_log.info("begin CDBProcess::UnloadDocWordInfo()");
    words.clear();
    return true;
}

bool CDBProcess::DelStatistics(int tagId) {
    return WriteUnit(Db(kFreq), "DELETE FROM Statistics WHERE TagID = ?;", {tagId});
}

bool CDBProcess::DelStatistics(int tagId, int keyId) {
    return WriteUnit(Db(kFreq), "DELETE FROM Statistics WHERE TagID = ? AND KeyID = ?;", {tagId, keyId});
}

// Returns at most 25 keys of one status, best match rate first, with KeyID settling ties so the
// order is stable. The left join keeps a key whose word is gone from DictWord and gives it an
// empty name.
void CDBProcess::GetStatisticsInfo(std::vector<STStatistics>& keys, int tagId, int keyStatus) {
    keys.clear();
    EachRowUnit(Db(kFreq),
                "SELECT s.TagID, s.KeyID, COALESCE(w.WordName, ''), s.KeyAveOccurRate, s.KeyMatchRate, s.KeySource "
                "FROM Statistics s LEFT JOIN DictWord w ON w.WordID = s.KeyID "
                "WHERE s.TagID = ? AND s.KeyStatus = ? ORDER BY s.KeyMatchRate DESC, s.KeyID LIMIT 25;",
                {tagId, keyStatus}, [&](CDBQuery& q) {
                    keys.push_back({q.GetIntField(0), q.GetIntField(1), Text(q, 2),
                                    static_cast<float>(q.GetFloatField(3)), static_cast<float>(q.GetFloatField(4)),
                                    Text(q, 5)});
                });
}

// Turns candidates (KeyStatus 1) into adopted keywords (0). Both minimums must be met, and the
// product of the two rates then decides who fits in the limit: 0.85 and 0.7 give 0.595 and go
// before 0.9 and 0.6 with 0.54. A negative limit becomes -1, which SQLite reads as no limit; a
// limit of 0 promotes nothing.
bool CDBProcess::UpdateKeyStatusByTagID(int tagId, float matchMin, float occurMin, int limit) {
    if (tagId <= 0) return false;
    return WriteUnit(Db(kFreq),
                     "UPDATE Statistics SET KeyStatus = 0 WHERE TagID = ?1 AND KeyID IN ("
                     "SELECT KeyID FROM Statistics WHERE TagID = ?1 AND KeyStatus = 1 "
                     "AND KeyMatchRate >= ?2 AND KeyAveOccurRate >= ?3 "
                     "ORDER BY KeyMatchRate * KeyAveOccurRate DESC, KeyID LIMIT ?4);",
                     {tagId, double(matchMin), double(occurMin), limit < 0 ? -1 : limit});
}

// A failed or empty read counts as zero documents. With docMin at 0 or below, the answer is
// therefore true for each positive tag id.
bool CDBProcess::IsTagIDHasDocIDMatch(int tagId, int docMin) {
    if (tagId <= 0) return false;
    return ReadIntUnit(Db(kQz), "SELECT COUNT(*) FROM DocTag WHERE TagID = ?;", {tagId}).value_or(0) >= docMin;
}

// A missing row and a value that is not a number both give 0, so a caller cannot tell them from a
// stored 0.
int CDBProcess::GetAnalFreq() {
    auto value = ReadTextUnit(Db(kQz), "SELECT ParamValue FROM Sys WHERE ParamName = 'AnalyFreq' LIMIT 1;", {});
    return value ? static_cast<int>(ParseId(Trim(*value)).value_or(0)) : 0;
}

bool CDBProcess::LoadSemaParam(stSemaAnal& limits) {
    std::u16string docs, match, occur, count;
    LoadSysParam(u"DocLimit", docs, u"5");
    LoadSysParam(u"KeyMatchRateLimit", match, u"0.8");
    LoadSysParam(u"KeyOccurRateLimit", occur, u"0.5");
    LoadSysParam(u"LimitCount", count, u"-1");
    // These fallbacks cover stored text that does not parse as a number. The -1 for LimitCount
    // carries through to the SQL LIMIT and means unlimited.
    limits.DocLimit = static_cast<int>(ParseId(Trim(docs)).value_or(5));
    limits.KeyMatchRateLimit = static_cast<float>(ToReal(match, 0.8));
    limits.KeyOccurRateLimit = static_cast<float>(ToReal(occur, 0.5));
    limits.LimitCount = static_cast<int>(ParseId(Trim(count)).value_or(-1));
    return true;
}

// One learning pass over the tags. The tag list and the limits are read once at the start, so tags
// or settings changed during the pass count from the next one.
void CDBProcess::DoSemaAnal() {
    m_log.info("CDBProcess::DoSemaAnal()");
    std::vector<int> tags;
    EachRowUnit(Db(kQz), "SELECT TagID FROM Tag ORDER BY TagID;", {},
                [&](CDBQuery& q) { tags.push_back(q.GetIntField(0)); });
    stSemaAnal limits;
    LoadSemaParam(limits);
    for (int tag : tags) {
        if (tag <= 0) break;
        std::u16string list;
        int docs = GetDocListByTagID(tag, list);
        std::vector<int64_t> ids;
        // Splits the comma-separated ids. For "12,15" the first comma is at 2, the next piece
        // starts at 3 and runs to the end at 5, and the loop stops at 6. Pieces that ParseId
        // refuses are dropped.
        for (size_t at = 0; at < list.size();) {
            size_t comma = list.find(u',', at);
            if (comma == std::u16string::npos) comma = list.size();
            if (auto id = ParseId(list.substr(at, comma - at))) ids.push_back(*id);
            at = comma + 1;
        }
        // Asked of the other database before the unit on Freq opens, so the unit spans only the
        // Freq statements.
        bool promote = IsTagIDHasDocIDMatch(tag, limits.DocLimit);
        {
            // One unit per tag: candidates, rates, promotion.
            CDBUnit unit(Db(kFreq), true);
            if (!unit.Ok()) continue;
            std::string docIds = IdArray(ids);
            // Adds up to 20 new words, those found in the most documents of the tag, as candidates
            // with zero rates. Words the tag already has are left out, so an adopted keyword is
            // not turned back into a candidate and a second pass can add further words.
            bool ok = Exec(Db(kFreq),
                           "INSERT INTO Statistics (TagID, KeyID, KeyAveOccurRate, KeyMatchRate, KeyStatus, KeySource) "
                           "SELECT ?1, WordID, 0, 0, 1, '' FROM DocWord WHERE DocID IN " KB_IDS(2) " "
                           "AND WordID NOT IN (SELECT KeyID FROM Statistics WHERE TagID = ?1) "
                           "GROUP BY WordID ORDER BY COUNT(*) DESC, WordID LIMIT 20;",
                           {tag, docIds});
            // A tag without documents keeps the rates it has.
            if (ok && docs > 0)
                ok = Exec(Db(kFreq),
                          "UPDATE Statistics SET "
                          "KeyMatchRate = (SELECT COUNT(*) * 10000 / ?3 FROM DocWord w "
                          "WHERE w.WordID = Statistics.KeyID AND w.DocID IN " KB_IDS(2) ") * 1.0 / 10000, "
                          "KeyAveOccurRate = (SELECT COALESCE(SUM(w.OccurRate), 0) * 10000 / ?3 FROM DocWord w "
                          "WHERE w.WordID = Statistics.KeyID AND w.DocID IN " KB_IDS(2) ") * 1.0 / 10000 "
                          "WHERE TagID = ?1;",
                          {tag, docIds, docs});
            // Works on the rates just computed, so it has to come after them. A word in 9 of 10
            // documents gets 9 * 10000 / 10 = 9000, stored as 0.9; with occurrence rates summing
            // to 6.0 its average is 0.6, and it passes limits of 0.8 and 0.5.
            if (ok && promote)
                ok = Exec(Db(kFreq),
                          "UPDATE Statistics SET KeyStatus = 0 WHERE TagID = ?1 AND KeyID IN ("
                          "SELECT KeyID FROM Statistics WHERE TagID = ?1 AND KeyStatus = 1 "
                          "AND KeyMatchRate >= ?2 AND KeyAveOccurRate >= ?3 "
                          "ORDER BY KeyMatchRate * KeyAveOccurRate DESC, KeyID LIMIT ?4);",
                          {tag, double(limits.KeyMatchRateLimit), double(limits.KeyOccurRateLimit),
                           limits.LimitCount < 0 ? -1 : limits.LimitCount});
            // A failed step leaves ok false and the steps after it are skipped, so Finish gets the
            // outcome of the whole chain.
            unit.Finish(ok);
        }
        // Sleeps after the unit's scope has ended, so the unit is not held open during the wait.
        Pause();
    }
}

// Tags come from one database and their keywords from another, so the join is made here, one query
// per tag. Only adopted keywords (KeyStatus 0) are loaded; a tag without them stays in the list
// with KeyCount 0.
bool CDBProcess::LoadTagInfo(std::vector<CSmartTagInfo>& tags) {
    m_log.info("Entern: CDBProcess::LoadTagInfo()");
    tags.clear();
    if (!EachRowUnit(Db(kQz), "SELECT TagID, TagName FROM Tag ORDER BY TagID;", {},
                     [&](CDBQuery& q) { tags.push_back({q.GetIntField(0), Text(q, 1), 0, {}}); }))
        return false;
    for (CSmartTagInfo& tag : tags) {
        EachRowUnit(Db(kFreq),
                    "SELECT KeyID, KeyAveOccurRate, KeyMatchRate FROM Statistics WHERE TagID = ? AND KeyStatus = 0 "
                    "ORDER BY KeyID;",
                    {tag.TagID}, [&](CDBQuery& q) {
                        // The match rate (column 2) goes in before the average occurrence rate
                        // (column 1), the reverse of the order in the SELECT. Changing the query's
                        // columns means changing these indexes too.
                        tag.Keys.push_back({q.GetIntField(0), q.GetFloatField(2), q.GetFloatField(1)});
                    });
        tag.KeyCount = static_cast<int>(tag.Keys.size());
    }
    return !tags.empty();
}

bool CDBProcess::UnloadTagInfo(std::vector<CSmartTagInfo>& tags) {
    m_log.info("begin CDBProcess::UnloadTagInfo()");
    tags.clear();
    return true;
}
