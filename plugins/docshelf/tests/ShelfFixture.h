/*
 * Lets a test drive the shelf's panel without a real desktop, prompt or menu, and compare what
 * happened as plain strings. The ShelfTest constructor puts the recording objects and a temporary
 * data folder in place of the process-wide ones, and its destructor takes them out again, so that
 * one test does not leak into the next. A test calls MakePanel first and then Rebuild, Root or
 * Kind, which use the panel without a check. The tree is then read with Child and Captions.
 */
#pragma once
// Shared parts of the shelf's tests: a kbfixture store, a panel on a manual clock, and
// recording stand-ins for the pop-up, the desktop and the prompter.
#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollBar>
#include <QTreeWidgetItem>

#include <memory>
#include <string>
#include <vector>

#include "KbFixture.h"
#include "docshelf/QZPanel.h"
#include "fileview/FileViewMsg.h"
#include "kbshared/ShelfDesktop.h"
#include "docshelf/ShelfState.h"
#include "global/KbPrompter.h"
#include "qzui/WndMsg.h"

namespace shelftest {

// A pop-up that records its calls into a shared list.
class RecInfo : public docshelf::CInfoWindow {
public:
    // The name is put before each entry, so pop-ups of different origin can share one list and
    // still be told apart, as in "own:ShowWnd" and "host:ShowWnd".
    RecInfo(std::vector<std::string>* log, const char* name) : m_log(log), m_name(name) {}
    // The entry lets a test tell a deleted pop-up from one that was only closed with DestroyWnd.
    ~RecInfo() override { Add("deleted"); }
    void CreateWnd(QWidget* parent) override { Add(std::string("CreateWnd ") + (parent ? "parent" : "none")); }
    void DestroyWnd() override { Add("DestroyWnd"); }
    // The test sets the answer through ptIn. The question is not recorded, so checks by the timer
    // do not disturb the expected lists.
    bool IsPtInDlg() override { return ptIn; }
    void SetCloseFileViewRsvMsgWnd(QObject* r) override {
        closedReceiver = r;
        Add("SetClose");
    }
    void SetDlgPosition(int x, int y, int w, int h) override {
        Add("SetDlgPosition " + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(w) + "," +
            std::to_string(h));
    }
    void SetFileOpenRsvMsgWnd(QObject*) override { Add("SetFileOpen"); }
    void SetShowInfo(int kind, const QString& id, const QString& path) override {
        Add("SetShowInfo " + std::to_string(kind) + "," + id.toStdString() + "," + path.toStdString());
    }
    void ShowWnd() override { Add("ShowWnd"); }
    bool ptIn = false;
    QObject* closedReceiver = nullptr;

private:
    void Add(const std::string& s) { m_log->push_back(m_name + ":" + s); }
    std::vector<std::string>* m_log;
    std::string m_name;
};

class RecDesktop : public kbshared::IShelfDesktop {
public:
    // Reports success for any path and opens nothing, so the test judges by the recorded path
    // alone.
    bool OpenFile(const QString& path) override {
        opened.push_back(path.toStdString());
        return true;
    }
    bool ShowInFolder(const QString& path) override {
        shown.push_back(path.toStdString());
        return true;
    }
    std::vector<std::string> opened, shown;
};

using kbfixture::RecPrompter;

// Records the messages a window gets.
class Receiver : public QWidget {
public:
    // File-open events are tried first and kept as "id|name|path"; other messages are kept as
    // "msg(wParam,lParam)", for example "1448(1,5)". Both count as handled, and the rest goes to
    // QWidget.
    bool event(QEvent* e) override {
        if (const auto* open = fileview::AsFileOpen(e)) {
            opens.push_back((open->info.DocID + "|" + open->info.FileName + "|" + open->info.FilePath).toStdString());
            return true;
        }
        if (const auto* m = qzui::AsMessage(e)) {
            messages.push_back(std::to_string(m->msg) + "(" + std::to_string(m->wParam) + "," +
                               std::to_string(m->lParam) + ")");
            return true;
        }
        return QWidget::event(e);
    }
    std::vector<std::string> messages, opens;
};

// Looks at direct children only and returns the first whose whole caption matches. A null parent
// gives null, so calls can be nested.
inline QTreeWidgetItem* Child(QTreeWidgetItem* parent, const QString& caption) {
    if (!parent) return nullptr;
    for (int i = 0; i < parent->childCount(); ++i)
        if (parent->child(i)->text(0) == caption) return parent->child(i);
    return nullptr;
}

inline std::vector<std::string> Captions(QTreeWidgetItem* parent) {
    std::vector<std::string> out;
    for (int i = 0; parent && i < parent->childCount(); ++i) out.push_back(parent->child(i)->text(0).toStdString());
    return out;
}

class ShelfTest : public ::testing::Test {
protected:
    ShelfTest() {
        // The desktop's trash of the test: its own data folder.
        oldDataHome = qgetenv("XDG_DATA_HOME");
        // Needed because qgetenv returns an empty value both for an unset and for an empty
        // variable, and the destructor must restore the right one of the two.
        hadDataHome = qEnvironmentVariableIsSet("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString(dataHome.Path()));
        KbPrompter::Set(&prompter);
        kbshared::SetDesktop(&desktop);
    }
    ~ShelfTest() override {
        // The panel goes first, while its store, prompter and desktop still exist.
        panel.reset();
        docshelf::DestroyPanel();
        docshelf::ShelfState& s = docshelf::State();
        if (s.infoOwned) delete s.info.data();
        s.info = nullptr;
        s.infoOwned = false;
        s.hostInfo.reset();
        s.hostView = nullptr;
        docshelf::SetInfoWindowBinding({});
        // The desktop and the prompter are members of this fixture, so the global pointers to them
        // are cleared before they are destroyed.
        kbshared::SetDesktop(nullptr);
        KbPrompter::Set(nullptr);
        if (hadDataHome)
            qputenv("XDG_DATA_HOME", oldDataHome);
        else
            qunsetenv("XDG_DATA_HOME");
    }
    // The home trash of the test.
    std::string TrashDir() const { return dataHome.Path() + "/Trash"; }
    docshelf::CQZPanel& MakePanel() {
        panel = std::make_unique<docshelf::CQZPanel>();
        panel->SetStore(env.Store());
        // The clock reads the now member at each call, so time stands still until a test changes
        // it.
        panel->SetClock([this] { return now; });
        panel->resize(240, 400);
        // Counts the menu instead of showing it, so no test blocks on an open menu. The comma
        // operator makes the answer 0.
        panel->SetMenuTracker([this](QMenu&, const QPoint&) { return ++menusTracked, 0; });
        return *panel;
    }
    void Rebuild() {
        panel->ReDrawFolderTree();
        // The redraw may still be running when it returns; waiting here makes the tree ready for
        // the lines that follow.
        panel->WaitForRebuild();
    }
    QTreeWidgetItem* Root() const { return panel->LibraryRoot(); }
    std::string Kind(QTreeWidgetItem* item) const {
        QString kind, id;
        panel->ItemKindAndId(item, kind, id);
        return (kind + "~*" + id).toStdString();
    }

    imstore::TempFolder dataHome;
    QByteArray oldDataHome;
    bool hadDataHome = false;
    kbfixture::StoreEnv env;
    RecPrompter prompter;
    RecDesktop desktop;
    int64_t now = 1000000;
    int menusTracked = 0;
    // Declared last, so it would be destroyed before the store and the recorders even without the
    // explicit reset.
    std::unique_ptr<docshelf::CQZPanel> panel;
};

}  // namespace shelftest
