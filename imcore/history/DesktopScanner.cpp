#include "DesktopScanner.h"

#include <QFile>
#include <QGuiApplication>

namespace talkhub {

std::vector<tagTopWindow> FrontWindows(const std::vector<tagTopWindow>& frontFirst, uint64_t self) {
    std::vector<tagTopWindow> out;
    for (const tagTopWindow& w : frontFirst) {
        if (!w.visible || w.minimised || w.caption.isEmpty()) continue;
        if (self && w.id == self) break;
        if (w.topmost) continue;
        tagTopWindow kept = w;
        kept.caption.truncate(kCaptionLength);
        out.push_back(std::move(kept));
    }
    return out;
}

QString ProgramFromExePath(const QString& target) {
    QString path = target;
    static const QString deleted = QStringLiteral(" (deleted)");
    if (path.endsWith(deleted)) path.chop(deleted.size());
    return path.mid(path.lastIndexOf(u'/') + 1).toLower();
}

namespace {
class NoDesktop : public IDesktopScanner {
public:
    std::vector<tagTopWindow> TopLevelWindows() override { return {}; }
    QString ProgramOf(const tagTopWindow&) override { return {}; }
    bool GetIeList(std::vector<tagBrowserPage>& pages) override {
        pages.clear();
        return false;
    }
};
}  // namespace

std::unique_ptr<IDesktopScanner> MakeDesktopScanner() {
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        if (auto x11 = MakeX11DesktopScanner(nullptr)) return x11;
    return std::make_unique<NoDesktop>();
}

}  // namespace talkhub
