// The table through which the main window reaches what it shows once the person has signed in.
#include <QCoreApplication>

#include "MainHelpers.h"
#include "docedit/DocEditMainWnd.h"
#include "docframer/DocFramer.h"
#include "fileview/FileViewMsg.h"
#include "fileview/FileViewShow.h"
#include "fileview/MainFileInfoDlg.h"
#include "kbpanels/SearchPanel.h"
#include "kbpanels/TagPanel.h"
#include "mht/MhtWriter.h"
#include "qzbase/HttpRequest.h"
#include "qzmain/MainParts.h"
#include "qzshell/PluginCall.h"
#include "snapsel/SnapSel.h"

namespace qzmain {
namespace {

using qzshell::Log;

// The archive writer goes out through the client's own proxy setting.
void UseClientProxy(qz::mht::CMhtWriter& writer) {
    const QZ_Base::tagProxyRoute http = QZ_Base::GetProxyRoute("http");
    const QZ_Base::tagProxyRoute https = QZ_Base::GetProxyRoute("https");
    // The writer takes a single account for both routes: the http one, or the https one when no
    // http proxy is set.
    writer.SetProxy({http.proxy, https.proxy, http.proxy.empty() ? https.account : http.account,
                     http.proxy.empty() ? https.password : http.password});
}

// A web archive written through the writer `write` drives; a failure logged under `what`.
template <class Write>
bool WriteArchive(const char* what, Write write) {
    // A fresh writer for each archive, with the proxy set before write runs. The callback is
    // finished on return, so the callers' lambdas may capture by reference.
    qz::mht::CMhtWriter writer;
    UseClientProxy(writer);
    const qz::mht::MhtResult r = write(writer);
    if (r != qz::mht::MhtResult::Ok) Log().notice("%s: %s", what, qz::mht::MhtResultText(r));
    return r == qz::mht::MhtResult::Ok;
}

// The entries are matched to the fields of MainParts by position alone, so both must be changed
// together. The last two take the same arguments, and swapping them would still compile.
const MainParts kParts = {
    [] { return new CFileViewShow; },
    [](CFileViewShow* view, QObject* open, QObject* close) {
        view->SetFileOpenRsvMsgWnd(open);
        view->SetCloseFileViewRsvMsgWnd(close);
    },
    [](CFileViewShow* view, const QRect& at, int kind, const QString& id, const QString& text) {
        // The window is created first, then placed and shown, and gets its content last.
        view->CreateWnd(nullptr);
        view->SetDlgPosition(at.x(), at.y(), at.width(), at.height());
        view->ShowWnd(nullptr);
        view->SetShowInfo(kind, id, text);
    },
    [](CFileViewShow* view) { return view->IsPtInDlg(); },
    [](CFileViewShow* view) { view->DestroyWnd(); },
    [](QWidget* parent, std::shared_ptr<CFileViewShow> view, QObject* mainWindow, CQZApp* app) -> QWidget* {
        // The parent owns the panel through Qt, while the file view is shared with it.
        auto* panel = new CSearchPanel(parent);
        panel->SetFileView(std::move(view), mainWindow);
        panel->SetPluginCall(std::make_shared<qzshell::CPluginCall>(*app));
        panel->SetHost(app, mainWindow);
        return panel;
    },
    [](QWidget* parent, std::shared_ptr<CFileViewShow> view, QObject* mainWindow) -> QWidget* {
        auto* panel = new CTagPanel(parent);
        panel->SetFileView(std::move(view), mainWindow);
        return panel;
    },
    [](QWidget* tagPanel) {
        // The cast gives null for a null pointer or another kind of widget, and the refresh is
        // then skipped.
        if (auto* panel = qobject_cast<CTagPanel*>(tagPanel)) panel->RefreshTree();
    },
    [](QWidget* parent) -> QWidget* {
        auto* editor = new CDocEditMainWnd(parent);
        // The parent serves twice: as the Qt owner and as the window the editor is told to treat
        // as its main one.
        editor->SetMainDlgWnd(parent);
        return editor;
    },
    [] { return docframer::OfficeAvailable(); },
    [](QObject* editor, const QString& docId, const QString& name, const QString& file) {
        // postEvent() takes ownership of the event and returns at once, so it is not deleted here
        // and the file is not yet open when this call ends.
        QCoreApplication::postEvent(editor, new fileview::CFileOpenEvent({docId, name, file}));
    },
    [](QObject* window) { CDlgSrcSel::GetInstance()->StartCapture(window, nullptr); },
    [](const QString& html, const QString& path) {
        return WriteArchive("HtmlToMHTFile", [&](qz::mht::CMhtWriter& writer) {
            return writer.HtmlToMHTFile(html.toStdString(), path.toStdString());
        });
    },
    [](const QString& url, const QString& path) {
        return WriteArchive("GetAndSaveMHT", [&](qz::mht::CMhtWriter& writer) {
            return writer.GetAndSaveMHT(url.toStdString(), path.toStdString());
        });
    },
};

}  // namespace
}  // namespace qzmain

// C linkage keeps the name unmangled and default visibility exports it, because LoadMainParts()
// finds it by the string "qzmain_MainParts". Renaming one side alone breaks the lookup. The table
// is static, so the caller must not free it.
extern "C" __attribute__((visibility("default"))) const qzmain::MainParts* qzmain_MainParts() { return &qzmain::kParts; }
