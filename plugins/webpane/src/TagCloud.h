#pragma once
// The tag cloud page: its three settings, the size and colour levels, the fifty style
// classes and the page text as pure functions; one build reads the store and writes
// html/TagIndex.html in the user-data folder through a temporary file, so a reader never
// sees half a page. CTagCloudBuilder runs one build at a time on a worker.
#include <QString>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

class CDBProcess;
struct stTagCloudTagInfo;

namespace webpane {

struct CloudSettings {
    int totalDay = 0;   // "TagTotalDay": use window in days
    int addDay = 0;     // "TagAddDay": new-tag window in days
    int topRecord = 0;  // "TagTopRecord": tags shown at most
};

// The number of the text's leading decimal digits; 0 without any.
int LeadingNumber(const QString& text);
CloudSettings LoadCloudSettings(CDBProcess& store);

// Each value of a list sorted from small to large replaced by its level, 1 to highest.
std::vector<int> ComputeTagLevels(int highest, const std::vector<int>& sorted);
QString BuildTagStyles();

struct TagCloudEntry {
    int tagId = 0;
    QString name;
    int useCount = 0, sizeLevel = 1;
    int readCount = 0, colourLevel = 1;
    bool isNew = false;
};
// Entries of the store's rows with their levels, ordered by read count from small to large.
std::vector<TagCloudEntry> MakeCloudEntries(const std::vector<stTagCloudTagInfo>& rows);
QString BuildTagCloudPage(const std::vector<TagCloudEntry>& entries);

constexpr char kTitlePrefix[] = "HtmlCtrlTagCloudTagID~";

// <user-data folder>/html/TagIndex.html
QString TagCloudPagePath();
// A file of the program folder (pictures, qzattrib.so); tests and the window renderer
// point the folder elsewhere, an empty one is the running program's.
QString ProgramFile(const QString& relative);
void SetProgramFolder(const QString& folder);
// One build; false when the page could not be written (the previous page stays).
bool WriteTagCloudPage(CDBProcess& store, const CloudSettings& settings, const QString& path);

class CTagCloudBuilder {
public:
    CTagCloudBuilder() = default;
    ~CTagCloudBuilder() { Join(); }
    CTagCloudBuilder(const CTagCloudBuilder&) = delete;
    CTagCloudBuilder& operator=(const CTagCloudBuilder&) = delete;

    // Starts a build on a worker unless one is running; true when one was started. `done`
    // runs on the worker once the page is written.
    bool Start(const CloudSettings& settings, const QString& path, std::function<void()> done = {});
    bool Running() const { return m_running; }
    void Join();
    int Builds() const { return m_builds; }
    // Runs on the worker before each build (tests hold a build open with it).
    void SetGate(std::function<void()> gate) { m_gate = std::move(gate); }

private:
    std::function<void()> m_gate;
    std::thread m_worker;
    std::atomic<bool> m_running{false};
    std::atomic<int> m_builds{0};
};

}  // namespace webpane
