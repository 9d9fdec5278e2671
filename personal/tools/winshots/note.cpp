// note_winshots <output folder> <program folder>: renders the notes panel with an expanded
// row and its detail row, and the note editor collapsed, weekly, and with remind persons.
#include <memory>
#include <vector>

#include <QTemporaryDir>

#include "ImKit.h"
#include "WinShots.h"
#include "note/NoteDB.h"
#include "note/NoteList.h"
#include "note/NoteModule.h"
#include "note/NoteSet.h"
#include "note/NoteWnd.h"
#include "qzmodule/QZHostIds.h"

namespace {

using winshots::Shot;

// Signed in as user 77, with three more users whose ids 5, 6 and 7 are the remind persons named in
// Editor.
struct Host : imkit::FakeHost {
    QTemporaryDir dir;
    Host() {
        SetText(QZ_PARAM_USERFOLDER, (dir.path() + u'/').toStdU16String());
        SetInt(QZ_PARAM_ONLINE, 1);
        tagUserInfo me;
        me.userid = 77;
        me.realname = "Me";
        SetUser(me);
        // Only the first entry spells out std::pair; it fixes the element type, and the other
        // braces convert to it.
        for (auto [id, name] : {std::pair{5u, "Lin Fang"}, {6u, "Zhou Jie"}, {7u, "Wang Wu"}}) {
            tagUserInfo u;
            u.userid = id;
            u.realname = name;
            SetImUser(u);
        }
    }
};

// The host comes before the module so that it is destroyed after it.
struct Holder : QWidget {
    std::unique_ptr<Host> host = std::make_unique<Host>();
    std::unique_ptr<CNoteModule> module;
};

void Store(CNoteDBManager& db) {
    struct Row {
        const char16_t* id;
        const char16_t* title;
        const char16_t* content;
        int important, urgency, isremind;
        uint32_t time;
    } rows[] = {
        {u"A", u"周一例会", u"十点在三楼会议室，带上周报", 1, 1, 1, 1797725700u},
        {u"B", u"Quarterly report for the board meeting", u"Collect the figures from every department", 1, 0, 0, 0},
        {u"C", u"Call the supplier", u"Ask about the delivery date of the new parts", 0, 1, 2, 1797754500u},
        {u"D", u"Buy a birthday present", u"Something small", 0, 0, 0, 0},
    };
    for (const Row& r : rows) {
        // A fresh record for each row keeps values from carrying over. Rows with isremind 0 have
        // no time; A and C cover the values 1 and 2.
        stNoteInfo n;
        n.strGUID = r.id;
        n.state = 1;
        n.theme = r.title;
        n.content = r.content;
        n.important = r.important;
        n.urgency = r.urgency;
        n.isremind = r.isremind;
        n.icircle = 1;
        n.ulremindtime = r.time;
        db.SaveNoteInfo(&n);
    }
}

std::unique_ptr<QWidget> Panel(int expandRow) {
    auto holder = std::make_unique<Holder>();
    holder->resize(300, 300);
    {
        holder->module = std::make_unique<CNoteModule>(holder->host.get());
        // This manager is gone before ShowWnd is called, so the panel has to find the notes by
        // itself. They must be stored by then.
        CNoteDBManager db;
        Store(db);
    }
    holder->module->ShowWnd(holder.get());
    CNoteWnd* panel = holder->module->Panel();
    panel->setGeometry(0, 0, 300, 300);
    panel->show();
    // The argument is a position in the list, not a note's id.
    panel->List()->ClickRow(expandRow);
    return holder;
}

std::unique_ptr<QWidget> Editor(int variant) {
    // The module answers the names of the remind persons.
    static Host host;
    // Built on the first call and kept for later ones. The host is declared first, so at exit the
    // module is destroyed before it.
    static CNoteModule module(&host);
    stNoteInfo n;
    n.strGUID = u"E";
    n.theme = u"周一例会";
    n.content = u"十点在三楼会议室，带上周报";
    n.important = 1;
    n.urgency = 0;
    n.icircle = 2;
    // Seven flags, the second and sixth set. It goes with icircle 2; the notes in Store use 1 and
    // leave this text unset.
    n.circle = u"0100010";
    n.ulremindtime = 1797725700u;
    // The weekly and the persons shot differ in this value alone: the list of ids below is filled
    // in for both.
    n.isremind = variant == 2 ? 2 : 1;
    // A comma follows each id, the last one included.
    n.remindobjectid = u"5,6,7,";
    auto editor = std::make_unique<CNoteSet>(nullptr);
    editor->Create();
    // Variant 0 shows the editor as Create leaves it, without the note above.
    if (variant != 0) {
        // SetNoteInfo takes no argument, so the note has to be in the editor's field before the
        // call.
        editor->m_note = n;
        editor->SetNoteInfo();
    }
    return editor;
}

std::vector<Shot> Shots() {
    return {{"note_panel", [] { return Panel(1); }},
            {"note_panel_remind", [] { return Panel(0); }},
            {"note_editor", [] { return Editor(0); }},
            {"note_editor_weekly", [] { return Editor(1); }},
            {"note_editor_persons", [] { return Editor(2); }}};
}

}  // namespace

int main(int argc, char** argv) {
    const int rc = winshots::Run(argc, argv, QString(), Shots);
    CNoteDBManager::ReleaseInstance();
    return rc;
}
