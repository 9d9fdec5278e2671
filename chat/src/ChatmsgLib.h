#pragma once
// The library's own state: its logger ("chatmsg"), its module-state pair, and the few
// desktop services the manager and the windows call through replaceable handlers (window
// flashing, message boxes).
#include <QPoint>
#include <QString>
#include <QStringList>

#include <ctime>
#include <functional>

#include "qzbase/AppLog.h"
#include "qzbase/Thread.h"

class QObject;
class QMenu;
class QWidget;

CAppLog& ChatLog();
// The module-state pair taken when the library was loaded; every creation of the library's
// own windows runs inside a CModuleStateMana scope built from it.
const tagModuleInfo& ChatmsgModuleInfo();

namespace chatmsg {

// Message-box buttons and icons as the windows ask for them; the handler returns the button
// chosen (IDOK, IDYES, ...).
enum MessageBoxStyle : unsigned {
    MB_OK = 0x0,
    MB_YESNO = 0x4,
    MB_ICONQUESTION = 0x20,
    MB_ICONWARNING = 0x30,
    MB_ICONINFORMATION = 0x40,
};
constexpr int IDYES = 6;
constexpr int IDNO = 7;

using MessageBoxHandler = std::function<int(QWidget* parent, const QString& text, const QString& caption, unsigned style)>;
using FlashHandler = std::function<void(QWidget* window)>;

// Null restores the default (a modal QMessageBox; QApplication::alert).
void SetMessageBoxHandler(MessageBoxHandler handler);
void SetFlashHandler(FlashHandler handler);

int ShowMessageBox(QWidget* parent, const QString& text, unsigned style);
// The same under a caption of its own.
int ShowMessageBox(QWidget* parent, const QString& text, unsigned style, const QString& caption);
// One flash of the window, drawing attention until it is activated.
void FlashWindow(QWidget* window);

// The save dialog of the windows: the proposed name and the filter ("Name (*.x)|*.x|...||");
// answers the chosen path (empty when cancelled) and the filter that was kept.
using SaveFileHandler = std::function<QString(QWidget* parent, const QString& proposed, const QString& filter,
                                              QString* chosenFilter)>;
// Null restores the default (QFileDialog).
void SetSaveFileHandler(SaveFileHandler handler);
QString GetSaveFileName(QWidget* parent, const QString& proposed, const QString& filter, QString* chosenFilter);

// The pop-up menus of the windows: the chosen item's data as a command id (0 for none). A
// tracker, when given, answers in place of the user (tests); else the menu runs at the point.
using MenuTracker = std::function<int(QMenu* menu, QPoint global)>;
int TrackMenu(const MenuTracker& tracker, QMenu& menu, QPoint global);

// Once the window is destroyed, the heap's free pages go back to the system (windows closed
// together give them back once): what a closed chat window held would otherwise stay resident.
void ReleaseMemoryWhenGone(QObject* window);

// The current language's text of a dotted key; the fall-back when the language lacks it.
QString LangText(const char* key, const QString& fallback = QString());

// A language text with its "%s", "%d" and "%u" replaced by the arguments in order ("%%" is '%').
QString FormatText(const QString& pattern, const QStringList& args);
// A local time as "%Y-%m-%d %H:%M:%S".
QString LocalTimeText(std::time_t t);

}  // namespace chatmsg
