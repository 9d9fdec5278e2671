/*
 * Sets up everything a page test needs and records what the window sends out. A test makes its
 * tags and marks in the store, calls Open, then Show, and reads the result from the pages, from
 * the store or from the recorders. Open and Show both run the event loop before they return, so
 * messages posted by the window have been handled when the checks begin. Show works on the window
 * made by Open and must come after it.
 */
#pragma once
// A kbfixture library, a recording opener and prompter, a receiver of the frame's messages
// and a created file-information window over them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QObject>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "KbFixture.h"
#include "fileview/FileOpener.h"
#include "fileview/FileViewMsg.h"
#include "fileview/FileViewShow.h"
#include "fileview/MainFileInfoDlg.h"
#include "global/KbPrompter.h"
#include "qzui/QZSkin.h"

namespace fvtest {

// Nothing is launched: the request is noted and reported as a success, so the caller goes on as if
// the file or folder had opened.
struct RecordingOpener : IFileOpener {
    std::vector<QUrl> opened;
    std::vector<QString> folders;
    bool OpenUrl(const QUrl& url) override {
        opened.push_back(url);
        return true;
    }
    bool OpenFolder(const QString& path) override {
        folders.push_back(path);
        return true;
    }
    QIcon FileIcon(const QString&) override { return QIcon(); }
};

struct RecordingPrompter : KbPrompter {
    std::vector<std::string> messages;
    std::vector<std::string> questions;
    // Questions are declined unless a test sets this to true.
    bool answer = false;
    std::function<void()> onQuestion;
    void Message(const std::string& key, const std::u16string&) override { messages.push_back(key); }
    bool Confirm(const std::string& key, const std::u16string&) override {
        questions.push_back(key);
        // Runs before the answer is read, so the hook can still change it or look at the window
        // while the question is pending.
        if (onQuestion) onQuestion();
        return answer;
    }
};

// Records every window message it receives, with the data of the events that carry some.
class Receiver : public QObject {
public:
    struct Got {
        uint32_t msg = 0;
        uintptr_t wParam = 0;
        fileview::stFileOpenInfo open;
        QString text;
    };
    std::vector<Got> got;
    int Count(uint32_t msg) const {
        int n = 0;
        for (const Got& g : got) n += g.msg == msg;
        return n;
    }

protected:
    // Message events are recorded and stop here, others take QObject's usual way. The file and
    // text data are copied, because the event does not outlive its delivery.
    bool event(QEvent* e) override {
        const auto* m = dynamic_cast<const qzplat::CMessageEvent*>(e);
        if (!m) return QObject::event(e);
        Got g;
        g.msg = m->msg;
        g.wParam = m->wParam;
        if (const auto* open = fileview::AsFileOpen(e)) g.open = open->info;
        if (const auto* text = fileview::AsFileText(e)) g.text = text->text;
        got.push_back(g);
        return true;
    }
};

inline QString Q(const std::string& s) { return QString::fromStdString(s); }
inline QString Q(const std::u16string& s) { return QString::fromStdU16String(s); }

class FileViewFixture : public ::testing::Test {
protected:
    void SetUp() override {
        IFileOpener::Set(&opener);
        KbPrompter::Set(&prompter);
        env = std::make_unique<kbfixture::StoreEnv>();
        lib = std::make_unique<kbfixture::Library>(
            *env, "lib", std::vector<std::string>{"alpha.doc", "beta.txt", "sub/", "sub/gamma.txt"});
        env->Store();
        env->ClearMarks();  // each test makes the labels it shows
    }
    // Goes against the order of SetUp: the window is closed while its library and store still
    // exist, and the opener and prompter are withdrawn last, since closing may still use them.
    void TearDown() override {
        view.reset();
        lib.reset();
        env.reset();
        KbPrompter::Set(nullptr);
        IFileOpener::Set(nullptr);
    }
    // The window as a pop-up of the default size at (100, 100), shown.
    CMainFileInfoDlg* Open(bool title = true) {
        // A second call in the same test replaces the earlier window.
        view = std::make_unique<CFileViewShow>();
        view->SetMainDlgHasTitle(title);
        view->CreateWnd(nullptr);
        view->SetFileOpenRsvMsgWnd(&receiver);
        view->SetCloseFileViewRsvMsgWnd(&receiver);
        view->SetDlgPosition(100, 100, 0, 0);
        view->ShowWnd(nullptr);
        Pump();
        return view->Frame();
    }
    void Show(int kind, const QString& id, const QString& text) {
        view->SetShowInfo(kind, id, text);
        Pump();
    }
    // Several rounds, because handling one message may post the next.
    static void Pump() {
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    }

    // Members are destroyed from the last to the first, so the window goes before the store and
    // the recorders it points to.
    RecordingOpener opener;
    RecordingPrompter prompter;
    Receiver receiver;
    std::unique_ptr<kbfixture::StoreEnv> env;
    std::unique_ptr<kbfixture::Library> lib;
    std::unique_ptr<CFileViewShow> view;
};

}  // namespace fvtest
