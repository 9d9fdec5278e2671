/*
 * Appends stored conversations to a text file in GB18030 with CR LF line ends, on a worker thread.
 * Start launches RunExport, which takes the list from ExportConversations and gives each entry to
 * ExportOne; that reads the store page by page and writes through WriteAll. The result returns to
 * the exporter's own thread as a queued call. The store is captured by reference and must outlive
 * the worker.
 */
#include "HistoryExport.h"

#include <QMetaObject>
#include <QPointer>

#include <cerrno>
#include <cstdio>
#include <iconv.h>

#include "srvlink/DBManager.h"

namespace talkhub::history {

namespace {

const char kRule[] = "================================================================";

// Every "\n" becomes CR LF.
std::string CrLf(const std::string& text) {
    std::string out;
    out.reserve(text.size() + 16);
    for (char c : text) {
        if (c == '\n') out.push_back('\r');
        out.push_back(c);
    }
    return out;
}

// The name now in the store wins; the stored one serves when the lookup fails, gives an empty name
// or the kind is neither single nor group.
std::string NameFor(CDBManager& store, uint32_t nameKind, const tagCmdPacketKey& key, const std::string& stored) {
    if (nameKind == HK_SINGLE) {
        tagUserInfo user;
        if (store.GetUserInfo(key.id, user, false) && !user.realname.empty()) return user.realname;
    } else if (nameKind == HK_GROUP) {
        tagGROUP_ITEM group;
        if (store.GetGroupInfo(key.id, group) && !group.groupname.empty()) return group.groupname;
    }
    return stored;
}

bool WriteAll(FILE* f, const std::string& utf8) {
    // Line ends are expanded after the conversion, which works on bytes because no multi-byte
    // GB18030 character contains 0x0A.
    const std::string bytes = CrLf(ToGbk(utf8));
    // Flushing each piece makes a full disk show up at this write and not just at the close.
    return std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size() && std::fflush(f) == 0;
}

bool ExportOne(CDBManager& store, const tagExportJob& job, const tagExportConversation& c, int pageSize) {
    // An export of all kinds reads each conversation under its own kind.
    const uint32_t storeKind = job.kind == HK_ALL ? c.nameKind : job.kind;
    FILE* f = nullptr;
    bool ok = true;
    for (int page = 1;; ++page) {
        std::list<tagMSG_DBITEM> items;
        store.SelectMsgItem(c.key, static_cast<RES_MSG_TYPE>(storeKind), job.rangeBegin, job.rangeEnd, page, pageSize,
                            items);
        if (items.empty()) break;
        // The file is opened at the first page with messages, so an empty conversation adds no
        // heading and counts as a success. Append mode lets conversations follow one another in
        // the same file.
        if (!f) {
            f = std::fopen(job.path.c_str(), "ab");
            if (!f) return false;
            const std::string title = NameFor(store, c.nameKind, c.key, items.front().topictitle);
            ok = WriteAll(f, std::string("\n") + kRule + "\n" + "\xE6\xB6\x88\xE6\x81\xAF\xE5\xAF\xB9\xE8\xB1\xA1:" +  // 消息对象
                                 title + "\n" + kRule + "\n\n");
        }
        for (const tagMSG_DBITEM& m : items) {
            if (!ok) break;
            ok = WriteAll(f, m.datetime + " - " + NameFor(store, c.nameKind, c.key, m.fromname) + "\n" + m.message +
                                 "\n\n");
        }
        // A short page is the last: 120 messages at 50 a page end after the page of 20. With
        // exactly 100, a third, empty page is read and ends the loop above.
        if (!ok || static_cast<int>(items.size()) < pageSize) break;
    }
    if (f && std::fclose(f) != 0) ok = false;
    return ok;
}

}  // namespace

std::string ToGbk(const std::string& utf8) {
    std::string out;
    iconv_t cd = iconv_open("GB18030", "UTF-8");
    // Without a converter the text goes out unchanged, in UTF-8.
    if (cd == reinterpret_cast<iconv_t>(-1)) return utf8;
    char* src = const_cast<char*>(utf8.data());
    size_t left = utf8.size();
    char buf[4096];
    while (left > 0) {
        char* dst = buf;
        size_t room = sizeof buf;
        // iconv moves src and left forward itself. E2BIG just means buf is full: what fitted is
        // appended and the loop goes on.
        const size_t r = iconv(cd, &src, &left, &dst, &room);
        out.append(buf, static_cast<size_t>(dst - buf));
        if (r == static_cast<size_t>(-1) && errno != E2BIG) {
            // Not UTF-8: the byte is dropped for a '?'.
            out.push_back('?');
            ++src;
            --left;
            // Puts the converter back in its initial state before it resumes after the skipped
            // byte.
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    iconv_close(cd);
    return out;
}

std::vector<tagExportConversation> ExportConversations(CDBManager& store, const tagExportJob& job) {
    std::vector<tagExportConversation> out;
    // An export for one partner does not query the store for the list.
    if (job.withPartner) {
        out.push_back(job.partner);
        return out;
    }
    tagMSG_QUERY q;
    q.datetimefrom = job.rangeBegin;
    q.datetimeto = job.rangeEnd;
    std::list<tagMSG_SHOW> rows;
    store.GetMsgShowItemList(static_cast<RES_MSG_TYPE>(job.kind), q, rows);
    for (const tagMSG_SHOW& row : rows) out.push_back({row.kind, row.key});
    return out;
}

bool RunExport(CDBManager& store, const tagExportJob& job, int pageSize) {
    if (pageSize < 1) return false;
    bool ok = true;
    // ExportOne stands left of "&&" so that it still runs after an earlier failure; one failed
    // conversation makes the result false without stopping the others.
    for (const tagExportConversation& c : ExportConversations(store, job)) ok = ExportOne(store, job, c, pageSize) && ok;
    return ok;
}

// The worker uses this object, so destruction blocks until the export has finished.
CHistoryExporter::~CHistoryExporter() { Wait(); }

void CHistoryExporter::Wait() {
    if (m_thread.joinable()) m_thread.join();
}

bool CHistoryExporter::Start(CDBManager& store, tagExportJob job, Done done) {
    // m_running is cleared in the queued call, so a new start is refused until the previous result
    // has been delivered, even if its thread has ended.
    if (m_running) return false;
    // The previous thread may have ended but still be joinable, and assigning to a joinable
    // std::thread terminates the program.
    Wait();
    m_running = true;
    QPointer<CHistoryExporter> self(this);
    m_thread = std::thread([this, self, &store, job = std::move(job), done = std::move(done)] {
        const bool ok = RunExport(store, job);
        // Queued to the exporter's thread, which needs a running event loop; without one, done is
        // not called and m_running stays set.
        QMetaObject::invokeMethod(
            this,
            [this, self, ok, done] {
                if (!self) return;
                m_running = false;
                if (done) done(ok);
            },
            Qt::QueuedConnection);
    });
    return true;
}

}  // namespace talkhub::history
