#pragma once
// Writing stored messages into a text file: one block per conversation with a header and the
// messages as stored, appended, in the GBK family (GB18030 for what GBK lacks), CR LF line
// ends. The job reads only the store; it may run on a worker thread.
#include <QObject>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "MsgHistoryCore.h"

namespace talkhub::history {

struct tagExportConversation {
    uint32_t nameKind = 0;  // 1 users' names, 2 work-group names, else as stored
    tagCmdPacketKey key;
};

struct tagExportJob {
    std::string path;  // UTF-8
    uint32_t kind = 0;  // the window's kind
    std::string rangeBegin, rangeEnd;
    // The partner's conversation, or, without one, every row of the kind's list.
    bool withPartner = false;
    tagExportConversation partner;
};

// The text in GB18030 (GBK's bytes for GBK's characters).
std::string ToGbk(const std::string& utf8);

// Writes the job's blocks; false when the file cannot be written or a store call fails.
// `pageSize` rows are read at a time until the range is exhausted.
bool RunExport(CDBManager& store, const tagExportJob& job, int pageSize = 1000);

// The conversations of a job without a partner: the kind's list in the store's order.
std::vector<tagExportConversation> ExportConversations(CDBManager& store, const tagExportJob& job);

// Runs an export on its own thread and reports back on the receiver's thread.
class CHistoryExporter : public QObject {
public:
    using Done = std::function<void(bool ok)>;
    explicit CHistoryExporter(QObject* parent = nullptr) : QObject(parent) {}
    ~CHistoryExporter() override;
    bool IsRunning() const { return m_running; }
    // False while one runs.
    bool Start(CDBManager& store, tagExportJob job, Done done);
    void Wait();

private:
    std::thread m_thread;
    std::atomic<bool> m_running{false};
};

}  // namespace talkhub::history
