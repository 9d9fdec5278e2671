// kbpanels_winshots <output folder> <program folder>: the tag panel over a small library,
// its label editor, the search panel's hits, the keyword rules dialog and the add-tag-type dialog.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QLineEdit>
#include <QTreeWidget>

#include <memory>

#include "KbFixture.h"
#include "WinShots.h"
#include "kbpanels/AddTagTypeDlg.h"
#include "kbpanels/SearchPanel.h"
#include "kbpanels/TagPanel.h"
#include "kbpanels/TagRuleDlg.h"
#include "kbpanels/TagTree.h"
#include "skin/SearchListCtrl.h"
#include "skin/SmallControls.h"

namespace {

using winshots::Shot;

// Fills one store with sample documents, types, tags and keywords for the pictures. The
// environment is declared before the files because they are built on it, and it is destroyed after
// them.
struct Library {
    kbfixture::StoreEnv env;
    std::unique_ptr<kbfixture::Library> files;
    int tag = 0;
    Library() {
        files = std::make_unique<kbfixture::Library>(
            env, "lib", std::vector<std::string>{"Quarterly report.doc", "Budget 2024.xls", "notes.txt"});
        CDBProcess* store = env.Store();
        const int work = store->AddTagType(u"Work");
        store->AddTagType(u"Home");
        env.TagDoc(files->DocId("Quarterly report.doc"), {u"finance", u"quarterly"});
        env.TagDoc(files->DocId("Budget 2024.xls"), {u"finance"});
        env.TagDoc(files->DocId("notes.txt"), {u"planning"});
        std::u16string w = QString::number(work).toStdU16String();
        // Tagging the documents named no type, so finance and planning are moved under Work here.
        // The tag quarterly is left where TagDoc put it.
        for (const char16_t* n : {u"finance", u"planning"})
            store->SetTagTagTypeID(store->GetTagIDByName(n), w);
        // No document has this tag, so the panel also has a tag with a count of zero to show.
        store->AddTag(u"holiday", w);
        tag = QString::fromStdU16String(store->GetTagIDByName(u"finance")).toInt();
        // Sample keywords for the finance tag, with falling match rates and three different status
        // values. The occurrence rate is derived as a third of the match, about 0.31 for budget.
        const struct {
            const char16_t* word;
            int status;
            float match;
        } keys[] = {{u"budget", 0, 0.92f}, {u"revenue", 0, 0.81f}, {u"forecast", 0, 0.64f},
                    {u"invoice", 1, 0.45f}, {u"quarter", 1, 0.29f}, {u"the", 2, 0.05f}};
        for (const auto& k : keys) {
            STStatistics rec;
            rec.TagID = tag;
            rec.Key = k.word;
            rec.MatchRate = k.match;
            rec.AveOccurRate = k.match / 3;
            store->SaveStatistics(true, rec, k.status);
        }
        store->SaveSysParam(u"5", u"Threshold", u"80%", u"051");
    }
};

// Built on the first call and then shared by the shots, so whatever one shot changes in the store
// is there for those after it.
Library& Lib() {
    static Library lib;
    return lib;
}

std::unique_ptr<QWidget> Panel(bool editing) {
    // Called for its effect: the store has to exist and be filled before the panel reads it. The
    // other makers begin the same way.
    Lib();
    auto panel = std::make_unique<CTagPanel>();
    panel->resize(220, 320);
    panel->SetProgramFolder(QCoreApplication::arguments().value(2));
    panel->RefreshTree();
    QTreeWidgetItem* root = panel->Root();
    // The types are opened so that their tags are in the picture.
    for (int i = 0; i < root->childCount(); ++i) root->child(i)->setExpanded(true);
    if (editing) {
        panel->show();
        // Adds a tag under the first type and leaves "travel" uncommitted, so the open editor is
        // what gets pictured.
        panel->OnRightClickItem(root->child(0), {}, false);
        panel->OnCommand(CTagPanel::ID_ADDTAG);
        panel->Editor()->setText(QStringLiteral("travel"));
    }
    return panel;
}

std::unique_ptr<QWidget> Search() {
    Lib();
    auto panel = std::make_unique<CSearchPanel>();
    panel->resize(260, 300);
    panel->SetProgramFolder(QCoreApplication::arguments().value(2));
    panel->SearchEdit()->setText(QString());
    const int request = panel->Search();
    QElapsedTimer waited;
    waited.start();
    // The hits arrive through the event loop, so events are pumped until the list has been filled
    // for this request. After 10 seconds the wait ends and the picture is taken with whatever is
    // there; the short sleep keeps the loop from using a full core.
    while (panel->FilledRequest() < request && waited.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    // Index 1 is the second row, so the picture shows a current row beside ordinary ones.
    panel->List()->setCurrentItem(panel->List()->topLevelItem(1));
    return panel;
}

std::unique_ptr<QWidget> Rules() {
    Library& lib = Lib();
    auto dlg = std::make_unique<CTagRuleDlg>();
    // The tag's id and name are set before Create, so that they are in place when the dialog is
    // built.
    dlg->m_nTagID = lib.tag;
    dlg->m_strTagName = QStringLiteral("finance");
    dlg->Create();
    return dlg;
}

std::unique_ptr<QWidget> AddType(bool typed) {
    Lib();
    auto dlg = std::make_unique<CAddTagTypeDlg>();
    dlg->Create();
    if (typed) dlg->NameEdit()->setText(QStringLiteral("Projects"));
    return dlg;
}

}  // namespace

int main(int argc, char** argv) {
    return winshots::Run(argc, argv, QString(), [] {
        // Each entry holds a function, not a widget: a window, and with the first one the sample
        // store, is made only when its shot is called for.
        return std::vector<Shot>{
            {"tagpanel", [] { return Panel(false); }},
            {"tagpanel_editing", [] { return Panel(true); }},
            {"searchpanel", [] { return Search(); }},
            {"tagruledlg", [] { return Rules(); }},
            {"addtagtype", [] { return AddType(false); }},
            {"addtagtype_typed", [] { return AddType(true); }},
        };
    });
}
