#pragma once
// Small helpers shared by the main window's sources.
#include <QString>
#include <QUrl>

#include <string>

#include "qzbase/AppLog.h"
#include "qzbase/IniFile.h"
#include "qzbase/QZPath.h"
#include "qzmodule/QZHostIds.h"
#include "qzshell/QZApp.h"

namespace qzshell {
CAppLog& Log();  // the shell's logger, category "qz"
}

namespace qzmain::detail {

inline QString FromU16(const std::u16string& s) { return QString::fromStdU16String(s); }
inline QString FromUtf8(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// http and https: the addresses opened as web pages.
inline bool IsWebAddress(const QString& a) {
    const QString s = QUrl(a.trimmed()).scheme().toLower();
    return s == QLatin1String("http") || s == QLatin1String("https");
}

// A target naming a library ("x.dll", any case).
inline bool IsDllTarget(const QString& t) { return t.endsWith(QLatin1String(".dll"), Qt::CaseInsensitive); }

// A picture the tab list names relative to the user-data folder; one the program ships in its own
// folder is taken from there when the user-data folder has no copy. Empty when neither has it.
inline QString TabPicture(const std::u16string& relative) {
    if (relative.empty()) return QString();
    for (const std::u16string& folder : {QZ_Base::GetUserFilesPath(), QZ_Base::GetAppPath()}) {
        const std::u16string path = QZ_Base::ResolvePath(folder, relative);
        if (QZ_Base::IsFileExists(path)) return FromU16(path);
    }
    return QString();
}

// Counts one use under `key` in the account's Config.ini; without the account's folder the
// count is lost.
inline void CountUse(CQZApp& app, const QString& key) {
    std::u16string folder;
    app.Paramter().Query(QZ_PARAM_USERFOLDER, nullptr, &folder);
    if (folder.empty()) {
        qzshell::Log().notice("count skipped: no user folder");
        return;
    }
    CAppCount count(QZ_Base::ResolvePath(folder, u"Config.ini"));
    count.AddAppCount(key.toStdU16String());
}

}  // namespace qzmain::detail
