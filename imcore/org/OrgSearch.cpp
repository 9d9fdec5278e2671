/*
 * Turns a typed text into user rows of the store, and such rows into nodes for the result tree.
 * Search unifies the separators, then makes either one pattern query or one exact query per piece;
 * Nodes drops the signed-in user, builds the titles and may add a node that offers the server
 * search. SearchServer sends a packet or tells the caller to search locally, depending on the
 * system type.
 */
#include "OrgSearch.h"

#include <algorithm>
#include <list>

#include "ImLang.h"
#include "SearchPattern.h"
#include "qzbase/AppLog.h"
#include "qzbase/CmdPacket.h"
#include "srvlink/DBManager.h"
#include "talkhub/ImEngine.h"
#include "talkhub/TalkhubModule.h"

namespace talkhub::org {

// Empty pieces between separators are kept and left for the caller to skip: "a;;b;" gives "a", ""
// and "b", with nothing after the last separator.
std::vector<std::string> SplitKeywords(const std::string& text) {
    std::vector<std::string> out;
    size_t from = 0;
    for (size_t at = text.find(';'); at != std::string::npos; at = text.find(';', from)) {
        out.push_back(text.substr(from, at - from));
        from = at + 1;
    }
    if (from < text.size()) out.push_back(text.substr(from));
    return out;
}

bool IsSingleKeyword(const QString& text) {
    const qsizetype at = text.indexOf(u';');
    // ";abc" is one keyword, while "a;b" and ";a;b" are several.
    return at < 0 || (at == 0 && text.indexOf(u';', 1) < 0);
}

QString NormaliseSeparators(const QString& text) {
    if (text.indexOf(QChar(0xFF1B), 1) < 0) return text;
    QString out = text;
    out.replace(QChar(0xFF1B), u';');
    return out;
}

bool IsShortNumber(const QString& text) {
    if (text.isEmpty() || text.size() >= 4) return false;
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

bool COrgSearch::MatchAccount() { return m_engine.PermissionValue(1075) == 1; }

tagSearchResult COrgSearch::Search(const QString& typed) {
    tagSearchResult r;
    CDBManager* store = m_engine.Store();
    const QString text = NormaliseSeparators(typed);
    const bool single = IsSingleKeyword(text);
    const QString pattern =
        single ? QString::fromStdU16String(BuildSearchPattern(text.toStdU16String(), PatternStyle::SearchPanel)) : text;
    // The pattern is tested, not the typed text, so "12-" loses its dash first and is skipped like
    // "12". A text of several keywords still holds its ";" and can't count as a number.
    if (m_engine.SystemType() == 3 && IsShortNumber(pattern)) {
        r.skipped = true;
        return r;
    }
    if (!store) return r;
    const bool account = MatchAccount();
    if (single) {
        std::list<tagQueryUser> rows;
        store->FindUser(pattern.toStdString(), rows, account, kMaxRows);
        r.users.assign(rows.begin(), rows.end());
    } else {
        for (const std::string& piece : SplitKeywords(text.toStdString())) {
            if (piece.empty()) continue;
            tagQueryUser row;
            if (!store->FindSingeUser(piece, row, account) || row.userid == 0 || row.account.empty()) continue;
            // Two pieces can name the same person, by name and by account; the row is kept once,
            // at the place of its first match.
            const bool known = std::any_of(r.users.begin(), r.users.end(),
                                           [&](const tagQueryUser& u) { return u.userid == row.userid; });
            if (!known) r.users.push_back(row);
        }
    }
    const std::string exact = typed.toStdString();
    const auto it = std::find_if(r.users.begin(), r.users.end(), [&](const tagQueryUser& u) { return u.account == exact; });
    // Moves the match to the front and keeps the others in order: a, b, c with a match on c
    // becomes c, a, b.
    if (it != r.users.end() && it != r.users.begin()) std::rotate(r.users.begin(), it, it + 1);
    return r;
}

std::vector<tagResultNode> COrgSearch::Nodes(const std::vector<tagQueryUser>& users, const QString& typed) {
    TalkhubLog().info("ShowList begin");
    std::vector<tagResultNode> nodes;
    CDBManager* store = m_engine.Store();
    const uint32_t own = m_engine.OwnUserId();
    const bool account = MatchAccount();
    const bool full = users.size() <= kFullRecords;
    for (const tagQueryUser& row : users) {
        if (row.userid == own) continue;
        tagResultNode n;
        tagUserInfo& u = n.member.userinfo;
        u.userid = row.userid;
        u.account = row.account;
        u.realname = row.realname;
        u.mobile = row.mobile;
        u.status = uint8_t(row.status);
        u.sex = row.sex;
        u.depart = row.departmentname;
        if (full && store) {
            tagUserInfo record;
            // When the record can't be read, the department name of the search row stays.
            if (store->GetUserInfo(row.userid, record, true)) u.depart = record.depart;
            u.account.clear();
            tagStatusRequest req;
            req.type = STATUS_REQUEST_USER;
            req.id = row.userid;
            store->m_listStatusRequest.push_back(req);
        }
        QString title = QString::fromStdString(u.realname);
        if (account && !u.account.empty()) title += QStringLiteral("(%1)").arg(QString::fromStdString(u.account));
        if (!u.depart.empty()) title += QStringLiteral(" - ") + QString::fromStdString(u.depart);
        n.title = title;
        n.hasIcon = row.userid != 0;
        nodes.push_back(std::move(n));
    }
    // Counts the rows with the signed-in user's included: ten rows with that user among them show
    // nine nodes and no server node, while an empty result shows the server node alone.
    if (users.size() < kServerNodeBelow) {
        tagResultNode n;
        n.serverSearch = true;
        n.title = LangText("talkhub.departfiter.searchtoserver") + QStringLiteral("  \"%1\"?").arg(typed);
        n.member.userinfo.realname = n.title.toStdString();
        nodes.push_back(std::move(n));
    }
    TalkhubLog().info("ShowList end");
    return nodes;
}

COrgSearch::ServerAnswer COrgSearch::SearchServer(const QString& text) {
    if (text.isEmpty()) return ServerAnswer::Nothing;
    if (m_engine.SystemType() != 3) {
        m_engine.CountAppUse(u"APPCOUNT_5");
        return ServerAnswer::SearchLocally;
    }
    if (IsShortNumber(text)) return ServerAnswer::TooShort;
    m_engine.CountAppUse(u"APPCOUNT_5");
    const uint32_t own = m_engine.OwnUserId();
    CCmdPacket p("XNS_IM", "SEARCH_USER", own, own);
    p.PutAttrib("keyword", text.toStdString());
    p.PutAttribUL("browseraccount", MatchAccount() ? 1 : 0);
    m_engine.SendData(p);
    return ServerAnswer::Sent;
}

}  // namespace talkhub::org
