// fileview_winshots <output folder> <program folder>: the file-information frame in its five
// modes over a small library, and the add-tag dialog.
#include <QFileInfo>

#include <memory>
#include <vector>

#include "KbFixture.h"
#include "WinShots.h"
#include "docedit/DocEditMainWnd.h"
#include "docedit/DocEditWnd.h"
#include "fakeframer/FakeFramer.h"
#include "fileview/AddTag.h"
#include "fileview/FileViewMsg.h"
#include "fileview/TagFlash.h"
#include "qzbase/QZPath.h"
#include "fileview/FileViewShow.h"
#include "fileview/MainFileInfoDlg.h"
#include "qzui/controls/HyperLink.h"
#include "skin/TabSheet.h"

namespace {

using winshots::Shot;

// The library every shot shows, kept for the program's run.
struct Library {
    // Declared ahead of files, which is built on it, so that files is destroyed first.
    kbfixture::StoreEnv env;
    std::unique_ptr<kbfixture::Library> files;
    int site = 0;
    QString tag;
    Library() {
        // "plans/" ends in a slash and stands ahead of the two files inside it.
        files = std::make_unique<kbfixture::Library>(
            env, "lib", std::vector<std::string>{"Quarterly report.doc", "Budget 2024.xls", "notes.txt", "plans/",
                                                 "plans/Roadmap.ppt", "plans/Meeting minutes.txt"});
        env.ClearMarks();  // the shots' own labels
        std::vector<int> marks;
        // The numbers are kept in the order of the names, so marks[0] is "Urgent" and marks[1] is
        // "Review".
        for (const char* m : {"Urgent", "Review", "Later", "Shared", "Done"}) marks.push_back(env.AddMark(kbfixture::U(m)));
        const std::vector<std::u16string> tags{u"finance", u"quarterly", u"planning", u"2024"};
        // The tag sets overlap on purpose: "finance" shares an entry with "quarterly", "planning",
        // "2024" and "portal", which gives its cloud something to draw.
        env.TagDoc(files->DocId("Quarterly report.doc"), tags);
        env.TagDoc(files->DocId("Budget 2024.xls"), {u"finance", u"2024"});
        env.TagDoc(files->DocId("plans/Roadmap.ppt"), {u"planning", u"2024"});
        env.TagDoc(files->DocId("notes.txt"), {u"planning"});
        site = env.AddSite(u"Finance portal", u"https://finance.example.test/");
        // A site is tagged through the same call as a document, with its number written as text.
        env.TagDoc(kbfixture::U(std::to_string(site)), {u"finance", u"portal"});
        // The marks are passed as one text of numbers joined by a comma, here those of "Urgent"
        // and "Review".
        env.Store()->SaveMarkInfo(files->DocId("Quarterly report.doc"),
                                  kbfixture::U(std::to_string(marks[0]) + "," + std::to_string(marks[1])),
                                  u"Check the totals before Friday.");
        // The tag's number is looked up by name, and only after the calls above have put the tag
        // on entries.
        tag = QString::fromStdU16String(env.Store()->GetTagIDByName(u"finance"));
    }
};

// Built on the first call, which comes from inside a shot and so after main has set the program
// folder.
Library& Lib() {
    static Library lib;
    return lib;
}

// The facades stay for the program's run; each shot's window is the facade's frame.
std::vector<std::unique_ptr<CFileViewShow>>& Views() {
    static std::vector<std::unique_ptr<CFileViewShow>> views;
    return views;
}

// Shows the frame in one mode and runs the event loop before handing it over. Modes 0, 1 and 4
// take the report's number and path, mode 2 the tag "finance" and mode 3 the site's number.
// secondTab picks the second tab of the tag page.
std::unique_ptr<QWidget> Frame(int mode, bool secondTab = false) {
    // Called before the first use of Views(), so the library is finished first and, as a static,
    // destroyed after the facades.
    Library& lib = Lib();
    Views().push_back(std::make_unique<CFileViewShow>());
    // Refers to the facade on the heap, not to the vector's slot, so it stays valid when the
    // vector grows.
    CFileViewShow& view = *Views().back();
    view.CreateWnd(nullptr);
    view.SetDlgPosition(40, 40, 265, 430);
    view.ShowWnd(nullptr);
    const std::string doc = "Quarterly report.doc";
    QString id = QString::fromStdU16String(lib.files->DocId(doc));
    QString text = QString::fromStdString(lib.files->Path(doc));
    if (mode == 2) {
        id = lib.tag;
        text = QStringLiteral("finance");
    } else if (mode == 3) {
        id = QString::number(lib.site);
    }
    // Mode 1 is reached as a user would reach it: the document is shown in mode 0, then its first
    // tag link is clicked.
    if (mode == 1) {
        view.SetShowInfo(0, id, text);
        QCoreApplication::processEvents();
        CHyperLink* link = view.Frame()->m_FileViewDlg.TagLink(0);
        CHyperLinkClickEvent click(link, link->GetDocID(), link->GetLabel());
        // sendEvent returns after the event is handled, so the event can live on the stack.
        QCoreApplication::sendEvent(&view.Frame()->m_FileViewDlg, &click);
    } else {
        view.SetShowInfo(mode, id, text);
    }
    // Handling one event may post others, so several rounds run before the tab is chosen and the
    // picture taken.
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    if (secondTab) view.Frame()->m_TagFileDlg.MainSheet()->SetCurSel(1);
    return std::unique_ptr<QWidget>(view.Frame());
}

std::unique_ptr<QWidget> AddTag() {
    // Called only for its effect: the store has to exist before the dialog is made.
    Lib();
    auto dlg = std::make_unique<CAddTag>();
    // Filled before Create, so the tags are already there when the dialog is built.
    dlg->m_vecTags = {{1, u"finance"}, {2, u"quarterly"}};
    dlg->Create();
    return dlg;
}

// The cloud of "finance" on its own, larger than in the frame.
std::unique_ptr<QWidget> Cloud() {
    Library& lib = Lib();
    auto host = std::make_unique<QWidget>();
    host->resize(460, 320);
    auto* cloud = new CTagFlash;
    cloud->Create(host.get(), QRect(0, 0, 460, 320), 1102);
    // The current tag and the type box are set up by hand here, before the drawing.
    cloud->m_nCurTagID = lib.tag.toInt();
    cloud->LoadTagTypeInfo();
    cloud->DrawTagCube(lib.tag.toInt(), QStringLiteral("finance"), 5, 10, QStringLiteral("-1"));
    return host;
}

// The Office editing window with two documents, the second one current.
std::unique_ptr<QWidget> DocEdit() {
    Library& lib = Lib();
    // Static, so the script outlives this call and can serve the window after it is returned.
    static auto script = std::make_shared<fakeframer::Script>();
    C_FramerControl::SetFramerFactory(fakeframer::Factory(script));
    auto main = std::make_unique<CDocEditMainWnd>();
    main->resize(900, 560);
    main->show();
    for (const char* doc : {"Quarterly report.doc", "plans/Roadmap.ppt"}) {
        fileview::stFileOpenInfo info;
        info.DocID = QString::fromStdU16String(lib.files->DocId(doc));
        // Only the last part is used as the name: "plans/Roadmap.ppt" becomes "Roadmap.ppt".
        info.FileName = QFileInfo(QString::fromUtf8(doc)).fileName();
        info.FilePath = QString::fromStdString(lib.files->Path(doc));
        // postEvent takes ownership of the event, so it must come from new.
        QCoreApplication::postEvent(main.get(), new fileview::CFileOpenEvent(info));
        // The events run after each document, so the first is handled before the second is posted
        // and the tabs keep this order.
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }
    return main;
}

}  // namespace

int main(int argc, char** argv) {
    // The cloud's movie lies in the program folder.
    if (argc == 3) QZ_Base::SetAppPath(QString::fromLocal8Bit(argv[2]).toStdU16String());
    // The shots are passed as functions because a widget can only be made once the application
    // object exists.
    return winshots::Run(argc, argv, QString(), [] {
        return std::vector<Shot>{
            {"frame_mode0_document", [] { return Frame(0); }},
            {"frame_mode1_tag_of_document", [] { return Frame(1, true); }},
            {"frame_mode2_tag", [] { return Frame(2, true); }},
            {"frame_mode2_tag_cube_tab", [] { return Frame(2); }},
            {"frame_mode3_site", [] { return Frame(3); }},
            {"frame_mode4_search", [] { return Frame(4); }},
            {"addtag", [] { return AddTag(); }},
            {"tag_cloud", [] { return Cloud(); }},
            {"docedit_two_tabs", [] { return DocEdit(); }},
        };
    });
}
