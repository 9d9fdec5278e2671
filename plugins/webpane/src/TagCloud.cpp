/*
 * Turns the store's tag statistics into an HTML page in which use count sets a tag's font size,
 * read count its colour, and newness bold type. A build runs from the store's rows through
 * MakeCloudEntries and BuildTagCloudPage to WriteTagCloudPage, which replaces the file in one
 * step. CTagCloudBuilder runs that chain on its own thread, with m_running admitting one build at
 * a time. Clicks come back as page titles made of kTitlePrefix and the tag's id.
 */
#include "TagCloud.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>

#include "global/DBProcess.h"
#include "qzbase/QZPath.h"

namespace webpane {

// "30 days" gives 30, while "-5" gives 0 because the sign already ends the digits. The check after
// each digit caps the result at the largest int, so v cannot overflow however long the text is.
int LeadingNumber(const QString& text) {
    long long v = 0;
    for (QChar c : text) {
        if (c < u'0' || c > u'9') break;
        v = v * 10 + (c.unicode() - u'0');
        if (v > 0x7fffffff) return 0x7fffffff;
    }
    return int(v);
}

CloudSettings LoadCloudSettings(CDBProcess& store) {
    auto read = [&](const char16_t* name) {
        std::u16string value;
        store.LoadSysParam(name, value, u"");
        return LeadingNumber(QString::fromStdU16String(value));
    };
    CloudSettings s;
    s.addDay = read(u"TagAddDay");
    s.topRecord = read(u"TagTopRecord");
    s.totalDay = read(u"TagTotalDay");
    return s;
}

// The mean leaves out the lowest and highest fifth, so a few extreme tags do not flatten the rest,
// and half of highest stands for that mean. With highest 5 and 1, 2, 3, 4, 10 the middle three
// average 3, the unit is 1.2 and the levels are 1, 1, 2, 3, 5. The input must be sorted, or the
// wrong values are trimmed.
std::vector<int> ComputeTagLevels(int highest, const std::vector<int>& sorted) {
    const int n = int(sorted.size());
    std::vector<int> levels(sorted.size(), 1);
    if (n == 0) return levels;
    const int t = n / 5;
    double sum = 0;
    for (int i = t; i < n - t; ++i) sum += sorted[i];
    const double mean = sum / (n - 2 * t);
    // A zero mean would make the unit zero and the division below meaningless, so all levels stay
    // 1.
    if (mean == 0) return levels;
    const double unit = mean / (highest * 0.5);
    for (int i = 0; i < n; ++i) {
        double level = sorted[i] / unit;
        levels[i] = level < 1 ? 1 : level > highest ? highest : int(level);
    }
    return levels;
}

QString BuildTagStyles() {
    static const char* const sizes[] = {"font-size: 12px;", "font-size: 14px;", "font-size: 16px;", "font-size: 18px;",
                                        "font-size: 20px;"};
    static const char* const colours[] = {"color: #7a7a7a;", "color: #0afff1;", "color: #2c63de;", "color: #fb2dea;",
                                          "color: #ff0000;"};
    static const char* const weights[] = {"", "font-weight: bold;"};
    QString out;
    // The three digits are size, colour and bold, counted from 0; BuildTagCloudPage must form its
    // class names in the same order.
    for (int s = 0; s < 5; ++s)
        for (int c = 0; c < 5; ++c)
            for (int b = 0; b < 2; ++b)
                out += QStringLiteral(".STYLE%1%2%3 {").arg(s).arg(c).arg(b) + QLatin1String(sizes[s]) +
                       QLatin1String(colours[c]) + QLatin1String(weights[b]) + u'}';
    return out;
}

std::vector<TagCloudEntry> MakeCloudEntries(const std::vector<stTagCloudTagInfo>& rows) {
    std::vector<TagCloudEntry> entries;
    for (const stTagCloudTagInfo& r : rows) {
        TagCloudEntry e;
        e.tagId = r.TagID;
        e.name = QString::fromStdU16String(r.TagName);
        e.useCount = r.UseCount;
        e.readCount = r.ReadCount;
        e.isNew = !r.NewTagName.empty();
        entries.push_back(e);
    }
    auto levelBy = [&](int TagCloudEntry::*count, int TagCloudEntry::*level) {
        std::sort(entries.begin(), entries.end(),
                  [&](const TagCloudEntry& a, const TagCloudEntry& b) { return a.*count < b.*count; });
        std::vector<int> values;
        for (const TagCloudEntry& e : entries) values.push_back(e.*count);
        std::vector<int> levels = ComputeTagLevels(5, values);
        for (size_t i = 0; i < entries.size(); ++i) entries[i].*level = levels[i];
    };
    // Each level is stored in its entry, so it survives the next sort. The read-count pass comes
    // last because its order is the one the page shows.
    levelBy(&TagCloudEntry::useCount, &TagCloudEntry::sizeLevel);
    levelBy(&TagCloudEntry::readCount, &TagCloudEntry::colourLevel);
    return entries;
}

namespace {
QString HtmlText(QString text) {
    // The ampersand must go first, or the ones brought in by &lt; and &gt; would be escaped again.
    return text.replace(u'&', QStringLiteral("&amp;")).replace(u'<', QStringLiteral("&lt;")).replace(u'>', QStringLiteral("&gt;"));
}
}  // namespace

QString BuildTagCloudPage(const std::vector<TagCloudEntry>& entries) {
    QString page = QStringLiteral(
        "<style type=\"text/css\">  body {  margin-left: 0px;  margin-top: 0px;  margin-right: 0px;  "
        "margin-bottom: 0px;  }");
    page += BuildTagStyles();
    page += QStringLiteral("</style>");
    page += QStringLiteral(
        "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\"><body scroll=no "
        "style=\"LEFT: 0px;WIDTH:360;WORD-WRAP: break-word\"  oncontextmenu=self.event.returnValue=false>");
    page += QStringLiteral("<div class= \"d1\">");
    for (const TagCloudEntry& e : entries) {
        // Levels start at 1 and class digits at 0: size level 3, colour level 2 and a new tag give
        // STYLE211.
        page += QStringLiteral("<span class=\"STYLE%1%2%3\"  onClick=\"javascript:document.title='")
                    .arg(e.sizeLevel - 1)
                    .arg(e.colourLevel - 1)
                    .arg(e.isNew ? 1 : 0) +
                QLatin1String(kTitlePrefix) + QString::number(e.tagId) +
                QStringLiteral("'\" style=\"cursor:pointer\">") + HtmlText(e.name) +
                QStringLiteral("</span>&nbsp;");
    }
    page += QStringLiteral("</div></body>");
    return page;
}

QString TagCloudPagePath() {
    QString folder = QString::fromStdU16String(QZ_Base::GetUserFilesPath());
    if (!folder.endsWith(u'/')) folder += u'/';
    return folder + QStringLiteral("html/TagIndex.html");
}

namespace {
QString& ProgramFolder() {
    static QString folder;
    return folder;
}
}  // namespace

QString ProgramFile(const QString& relative) {
    QString folder = ProgramFolder().isEmpty() ? QString::fromStdU16String(QZ_Base::GetAppPath()) : ProgramFolder();
    if (!folder.endsWith(u'/')) folder += u'/';
    return folder + relative;
}

void SetProgramFolder(const QString& folder) { ProgramFolder() = folder; }

bool WriteTagCloudPage(CDBProcess& store, const CloudSettings& settings, const QString& path) {
    std::vector<stTagCloudTagInfo> rows;
    store.GetTagCloudTagInfo(settings.totalDay, settings.addDay, settings.topRecord, rows);
    QByteArray bytes = BuildTagCloudPage(MakeCloudEntries(rows)).toUtf8();
    QDir().mkpath(QFileInfo(path).absolutePath());
    // QSaveFile writes to a temporary file and swaps it in at commit, so a failure at any step
    // here leaves the previous page in place.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

bool CTagCloudBuilder::Start(const CloudSettings& settings, const QString& path, std::function<void()> done) {
    bool idle = false;
    if (!m_running.compare_exchange_strong(idle, true)) return false;
    // The last worker has cleared m_running but its thread is still joinable, and assigning over a
    // joinable std::thread ends the process. The join also waits for a done callback still
    // running.
    if (m_worker.joinable()) m_worker.join();
    m_worker = std::thread([this, settings, path, done = std::move(done)] {
        if (m_gate) m_gate();
        if (CDBProcess* store = CDBProcess::GetInstance(false)) WriteTagCloudPage(*store, settings, path);
        ++m_builds;
        // Cleared before done runs, so done sees Running() as false. It must not call Start or
        // Join itself, since the worker would then join its own thread. The count rises and done
        // runs even if no page was written.
        m_running = false;
        if (done) done();
    });
    return true;
}

void CTagCloudBuilder::Join() {
    if (m_worker.joinable()) m_worker.join();
}

}  // namespace webpane
