// The note editor.
#include "note/NoteSet.h"

#include <ctime>

#include <QUuid>

#include "note/NoteModule.h"
#include "note/NoteWnd.h"
#include "pickuser/DlgMultiUser.h"
#include "srvlink/DBManager.h"

namespace note {
namespace {
// Runs the note editor: it fills the form from m_note, folds or unfolds the reminder part, and
// writes the form back on save. An empty GUID marks a new note, which keeps the defaults from
// OnInitDialog. The recipients live in m_strRemindIds as text in which a comma follows each id,
// which is turned into names for display and replaced after a pick. OnSave hands the finished note
// to the owner window by message and then closes the dialog.
class DialogPicker : public IPicker {
public:
    bool Pick(QWidget* parent, uint32_t me, std::map<unsigned long, tagUserInfo>& users, IDlgMultiUserNotify& notify,
              std::list<tagDEPART_ITEM>& departs, std::list<tagGROUP_ITEM>& groups,
              std::list<tagUserInfo>& picked) override {
        std::map<unsigned long, tagDEPART_ITEM> departMap;
        std::map<unsigned long, tagGROUP_ITEM> groupMap;
        CDlgMultiUser dlg(departMap, groupMap, users, notify, parent);
        dlg.SetLocalUser(me);
        dlg.SetCanSelectOneSelf(1);
        dlg.SetEnableGroup(false);
        if (DoModalMultiUserSelDlg(&dlg) != 1) return false;
        departs = dlg.m_listDepart;
        groups = dlg.m_listGroup;
        picked = dlg.m_listUser;
        return true;
    }
};
// Not owned here; while it is null, Picker uses the real dialog.
IPicker* g_picker = nullptr;
IPicker& Picker() {
    static DialogPicker dialog;
    return g_picker ? *g_picker : dialog;
}

// Ids of an ids text "a,b,": every piece before a ","; a last piece without one is not used.
std::vector<uint32_t> CutIds(const QString& ids) {
    std::vector<uint32_t> out;
    QString rest = ids;
    for (;;) {
        const int comma = rest.indexOf(u',');
        // An empty piece ends the cut too, so "5,,7," yields just 5. A piece that is no number
        // becomes 0, which the callers skip.
        if (comma <= 0) break;
        out.push_back(rest.left(comma).toUInt());
        rest = rest.mid(comma + 1);
    }
    return out;
}
}  // namespace

void SetPicker(IPicker* picker) { g_picker = picker; }
}  // namespace note

CNoteSet::CNoteSet(QWidget* owner) : CQZDlgEx(IDD, owner) {
    setWindowFlag(Qt::Window);
    resize(kWidth, kHeight);
}

CNoteSet::~CNoteSet() = default;

// Builds the form in a set order: parents and texts, handlers, folded defaults, and last the
// values of an existing note, so that SetNoteInfo starts from a known state.
bool CNoteSet::OnInitDialog() {
    SetTitleImage(4096);
    SetSysbtnStyle(256);
    CQZDlgEx::OnInitDialog();
    setWindowTitle(note::LangText("note.noteset"));
    const struct {
        CHyperLink* label;
        const char* key;
    } labels[] = {{&m_lblTheme, "note.noteset.theme"},         {&m_lblContent, "note.noteset.content"},
                  {&m_lblImportant, "note.noteset.important"}, {&m_lblUrgency, "note.noteset.urgency"},
                  {&m_lblTime, "note.noteset.time"},           {&m_lblDate, "note.noteset.data"},
                  {&m_lblStyle, "note.noteset.remindstyle"}};
    for (const auto& l : labels) {
        l.label->setParent(this);
        l.label->SetHasLink(false);
        l.label->SetLabel(note::LangText(l.key));
    }
    // The controls are members of the dialog, not heap objects. They are destroyed before the base
    // class and leave the parent's child list then, so the parent does not delete them again.
    for (QWidget* w : std::initializer_list<QWidget*>{&m_editTheme, &m_editContent, &m_radioImportant,
                                                      &m_radioNotImportant, &m_radioUrgency, &m_radioNotUrgency,
                                                      &m_btnSave, &m_checkRemind, &m_comboCircle, &m_time, &m_date,
                                                      &m_radioDesk, &m_radioMsg, &m_btnPersons, &m_editNames})
        w->setParent(this);
    for (QCheckBox& b : m_week) b.setParent(this);
    m_editTheme.setObjectName("note.theme");
    m_editContent.setObjectName("note.content");
    // The boxes are named by the labels beside them, without their colons.
    const auto fieldName = [](const char* key) {
        QString text = note::LangText(key).trimmed();
        while (text.endsWith(u'：') || text.endsWith(u':')) text.chop(1);
        return text.trimmed();
    };
    m_editTheme.setAccessibleName(fieldName("note.noteset.theme"));
    m_editContent.setAccessibleName(fieldName("note.noteset.content"));
    m_time.setAccessibleName(fieldName("note.noteset.time"));
    m_date.setAccessibleName(fieldName("note.noteset.data"));
    m_radioImportant.setText(note::LangText("note.noteset.radioimportant"));
    m_radioNotImportant.setText(note::LangText("note.noteset.radionotimportant"));
    m_radioUrgency.setText(note::LangText("note.noteset.radiourgency"));
    m_radioNotUrgency.setText(note::LangText("note.noteset.radionoturgency"));
    // These buttons share one parent, so automatic exclusion would let just one of the six be
    // checked. The handlers below keep each pair exclusive instead.
    for (QRadioButton* r : {&m_radioImportant, &m_radioNotImportant, &m_radioUrgency, &m_radioNotUrgency, &m_radioDesk,
                            &m_radioMsg})
        r->setAutoExclusive(false);
    m_btnSave.setText(note::LangText("note.noteset.save"));
    m_checkRemind.setText(note::LangText("note.noteset.timedremind"));
    m_comboCircle.addItems({note::LangText("note.noteset.once"), note::LangText("note.noteset.daily"),
                            note::LangText("note.noteset.weekly")});
    // The boxes run from Monday at 0 to Sunday at 6, while the stored week text starts with
    // Sunday. SetNoteInfo and GetWeekCircle convert between the two.
    const char* days[] = {"note.noteset.mon", "note.noteset.tue", "note.noteset.wed", "note.noteset.thu",
                          "note.noteset.fri", "note.noteset.sat", "note.noteset.sun"};
    for (int i = 0; i < 7; ++i) m_week[i].setText(note::LangText(days[i]));
    m_radioDesk.setText(note::LangText("note.noteset.deskremind"));
    m_radioMsg.setText(note::LangText("note.noteset.msgremind"));
    m_btnPersons.setText(note::LangText("note.noteset.remindpersonadd"));
    m_editNames.setReadOnly(true);
    m_time.setDisplayFormat(QStringLiteral("HH:mm"));
    m_date.setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    QPalette black = palette();
    black.setColor(QPalette::WindowText, Qt::black);
    for (QWidget* w : std::initializer_list<QWidget*>{&m_radioImportant, &m_radioNotImportant, &m_radioUrgency,
                                                      &m_radioNotUrgency, &m_checkRemind, &m_radioDesk, &m_radioMsg})
        w->setPalette(black);
    for (QCheckBox& b : m_week) b.setPalette(black);

    // clicked is not emitted by setChecked, so ticking the box from code does not fold or unfold
    // the form a second time.
    connect(&m_checkRemind, &QCheckBox::clicked, this, [this] { OnToggleRemind(); });
    // activated reports choices by the user, not setCurrentIndex, so code that sets the index must
    // call ShowDatePart itself.
    connect(&m_comboCircle, QOverload<int>::of(&QComboBox::activated), this, [this] { OnCircleClosed(); });
    connect(&m_radioImportant, &QRadioButton::clicked, this, [this] {
        // Without automatic exclusion a second click would clear the button, so it is checked
        // again here. The other handlers of this kind do the same.
        m_radioImportant.setChecked(true);
        m_radioNotImportant.setChecked(false);
    });
    connect(&m_radioNotImportant, &QRadioButton::clicked, this, [this] {
        m_radioNotImportant.setChecked(true);
        m_radioImportant.setChecked(false);
    });
    connect(&m_radioUrgency, &QRadioButton::clicked, this, [this] {
        m_radioUrgency.setChecked(true);
        m_radioNotUrgency.setChecked(false);
    });
    connect(&m_radioNotUrgency, &QRadioButton::clicked, this, [this] {
        m_radioNotUrgency.setChecked(true);
        m_radioUrgency.setChecked(false);
    });
    connect(&m_radioDesk, &QRadioButton::clicked, this, [this] { OnDeskRemind(); });
    connect(&m_radioMsg, &QRadioButton::clicked, this, [this] { OnMsgRemind(); });
    connect(&m_btnPersons, &QAbstractButton::clicked, this, [this] { OnRemindPersons(); });
    connect(&m_btnSave, &QAbstractButton::clicked, this, [this] { OnSave(); });

    Layout();
    m_checkRemind.setChecked(false);
    m_radioNotImportant.setChecked(true);
    m_radioNotUrgency.setChecked(true);
    m_radioDesk.setChecked(true);
    m_btnPersons.hide();
    m_editNames.hide();
    m_comboCircle.hide();
    ShowDatePart(true, false);
    // The form starts folded; SetNoteInfo or OnToggleRemind adds kFold back when the reminder part
    // is needed.
    resize(kWidth, kHeight - kFold);
    m_btnSave.move(260, 225);
    m_initTime = QDateTime::fromSecsSinceEpoch(note::Clock().NowMs() / 1000);
    m_date.setDate(m_initTime.date());
    // Built from hour and minute alone so that the seconds are 0, because GetRemindTime carries
    // the seconds of this control into the saved time.
    m_time.setTime(QTime(m_initTime.time().hour(), m_initTime.time().minute()));
    SetNoteInfo();
    // The range runs from 30 days before to 30 days after the moment the form was opened.
    m_date.setDateRange(m_initTime.addDays(-30).date(), m_initTime.addDays(30).date());
    return true;
}

// Places the controls for both states of the form. The save button starts in its folded position,
// and the code that unfolds the form moves it to the lower one.
void CNoteSet::Layout() {
    m_lblTheme.move(15, 42);
    m_editTheme.setGeometry(70, 38, 262, 22);
    m_lblContent.move(15, 70);
    m_editContent.setGeometry(70, 68, 262, 90);
    m_lblImportant.move(15, 170);
    m_radioImportant.setGeometry(90, 166, 70, 22);
    m_radioNotImportant.setGeometry(165, 166, 80, 22);
    m_lblUrgency.move(15, 196);
    m_radioUrgency.setGeometry(90, 192, 70, 22);
    m_radioNotUrgency.setGeometry(165, 192, 80, 22);
    m_checkRemind.setGeometry(15, 226, 95, 22);
    m_btnSave.setGeometry(260, 225, 70, 24);
    m_comboCircle.setGeometry(115, 226, 90, 22);
    m_lblTime.move(15, 288);
    m_time.setGeometry(62, 284, 80, 22);
    m_lblDate.move(160, 288);
    m_date.setGeometry(207, 284, 120, 22);
    // Seven boxes side by side, each 46 wide: the first starts at 15 and the last at 15 + 6 * 46 =
    // 291.
    for (int i = 0; i < 7; ++i) m_week[i].setGeometry(15 + i * 46, 310, 46, 22);
    m_lblStyle.move(15, 338);
    m_radioDesk.setGeometry(95, 334, 90, 22);
    m_radioMsg.setGeometry(190, 334, 90, 22);
    m_btnPersons.setGeometry(15, 360, 80, 24);
    m_editNames.setGeometry(100, 361, 150, 22);
}

// Shows either the date or the week boxes. The boxes are always reset: cleared when the date is
// shown, otherwise all set to weekTicked, so single days must be ticked after this call.
void CNoteSet::ShowDatePart(bool dateShown, bool weekTicked) {
    m_date.setVisible(dateShown);
    m_lblDate.setVisible(dateShown);
    for (QCheckBox& b : m_week) {
        b.setVisible(!dateShown);
        b.setChecked(!dateShown && weekTicked);
    }
}

// Leaves the defaults alone for a new note. For an existing one it sets the fields and unfolds the
// reminder part when isremind is 1 (desk) or 2 (message); other values leave it folded.
void CNoteSet::SetNoteInfo() {
    if (m_note.strGUID.empty()) return;
    m_editTheme.setText(QString::fromStdU16String(m_note.theme));
    m_editContent.setPlainText(QString::fromStdU16String(m_note.content));
    m_radioImportant.setChecked(m_note.important == 1);
    m_radioNotImportant.setChecked(m_note.important != 1);
    m_radioUrgency.setChecked(m_note.urgency == 1);
    m_radioNotUrgency.setChecked(m_note.urgency != 1);
    if (m_note.isremind == 1 || m_note.isremind == 2) {
        // Grows only from the folded state; a second call would otherwise add kFold twice.
        if (!m_bExpanded) resize(kWidth, height() + kFold);
        m_bExpanded = true;
        m_comboCircle.show();
        m_checkRemind.setChecked(true);
        const QDateTime at = QDateTime::fromSecsSinceEpoch(m_note.ulremindtime);
        m_date.setDate(at.date());
        m_time.setTime(at.time());
        const int circle = m_note.icircle;
        // An unknown value leaves the box without a choice, which OnSave later stores as 0.
        m_comboCircle.setCurrentIndex(circle >= 0 && circle <= 2 ? circle : -1);
        if (circle == 1) {
            ShowDatePart(false, true);
        } else if (circle == 2) {
            ShowDatePart(false, false);
            // The text starts with Sunday and the boxes with Monday: day 0 goes to box 6 and day 1
            // to box 0. Days beyond the end of a short text stay clear.
            for (int day = 0; day < 7; ++day)
                m_week[(day + 6) % 7].setChecked(static_cast<int>(m_note.circle.size()) > day &&
                                                 m_note.circle[day] == u'1');
        } else {
            ShowDatePart(true, false);
        }
        const bool msg = m_note.isremind == 2;
        m_radioMsg.setChecked(msg);
        m_radioDesk.setChecked(!msg);
        m_btnPersons.setVisible(msg);
        m_editNames.setVisible(msg);
        m_strRemindIds = QString::fromStdU16String(m_note.remindobjectid);
        // Only the ids are stored in the note, so the names are looked up again each time it is
        // opened.
        m_strRemindNames = GetRemindNames(m_strRemindIds);
        m_editNames.setText(ShortNames(m_strRemindNames));
        m_btnSave.move(260, 360);
    } else {
        m_bExpanded = false;
        m_comboCircle.hide();
        m_btnSave.move(260, 225);
    }
}

// Flips the state on each click, so m_bExpanded has to agree with the check box beforehand.
// SetNoteInfo keeps the two in step.
void CNoteSet::OnToggleRemind() {
    m_bExpanded = !m_bExpanded;
    if (m_bExpanded) {
        resize(kWidth, height() + kFold);
        m_comboCircle.show();
        // Unfolding starts again at "once" with the date shown, whatever was chosen before the
        // form was folded.
        m_comboCircle.setCurrentIndex(0);
        ShowDatePart(true, false);
        m_btnSave.move(260, 360);
    } else {
        // Folding hides the combo box by itself; the controls further down keep their visibility
        // and depend on the smaller height to drop out of view.
        resize(kWidth, height() - kFold);
        m_comboCircle.hide();
        m_btnSave.move(260, 225);
    }
}

// Daily shows the week boxes all ticked, weekly shows them clear for the user to fill, and
// anything else shows the date.
void CNoteSet::OnCircleClosed() {
    switch (m_comboCircle.currentIndex()) {
    case 1: ShowDatePart(false, true); break;
    case 2: ShowDatePart(false, false); break;
    default: ShowDatePart(true, false); break;
    }
}

// The ids already picked are kept, so going back to the message reminder brings the same people
// back.
void CNoteSet::OnDeskRemind() {
    m_radioDesk.setChecked(true);
    m_radioMsg.setChecked(false);
    m_btnPersons.hide();
    m_editNames.hide();
}

void CNoteSet::OnMsgRemind() {
    m_radioMsg.setChecked(true);
    m_radioDesk.setChecked(false);
    m_btnPersons.show();
    m_editNames.show();
}

// Builds seven characters of 0 or 1, Sunday first, the order LoadTodayNotes indexes by tm_wday.
// The scheduler reads this text only for weekly notes.
QString CNoteSet::GetWeekCircle(int icircle) const {
    QString out = QStringLiteral("0000000");
    switch (icircle) {
    case 0: {
        const std::tm now = note::LocalTime(note::Clock().NowMs() / 1000);
        out[now.tm_wday] = u'1';
        break;
    }
    case 1: out = QStringLiteral("1111111"); break;
    case 2:
        // With the Monday and Sunday boxes ticked, day 0 reads box 6 and day 1 reads box 0, giving
        // "1100000".
        for (int day = 0; day < 7; ++day) out[day] = m_week[(day + 6) % 7].isChecked() ? u'1' : u'0';
        break;
    default: break;
    }
    return out;
}

// Joins the two controls into epoch seconds, read as local time. For 2024-03-05 08:30 the fields
// are year 124, month 2, day 5, hour 8 and minute 30.
uint32_t CNoteSet::GetRemindTime() const {
    const QDate d = m_date.date();
    const QTime t = m_time.time();
    std::tm tm{};
    tm.tm_year = d.year() - 1900;
    tm.tm_mon = d.month() - 1;
    tm.tm_mday = d.day();
    tm.tm_hour = t.hour();
    tm.tm_min = t.minute();
    tm.tm_sec = t.second();
    // Leaves the daylight saving choice to mktime; a fixed value could shift the saved hour.
    tm.tm_isdst = -1;
    return static_cast<uint32_t>(static_cast<int64_t>(mktime(&tm)));
}

// Returns names in the order of the ids, each followed by a comma. The result of the lookup is not
// tested, so an id that is not found still adds its comma.
QString CNoteSet::GetRemindNames(const QString& ids) const {
    QString names;
    CNoteModule* module = CNoteModule::Instance();
    for (uint32_t id : note::CutIds(ids)) {
        if (id == 0) continue;
        tagUserInfo user;
        if (module) module->GetUserInfo(id, user);
        names += QString::fromStdString(user.realname) + u',';
    }
    return names;
}

// Affects the display only; the full names stay in m_strRemindNames. Eleven characters are kept
// whole, and twelve become seven plus three dots.
QString CNoteSet::ShortNames(const QString& names) {
    return names.size() > 11 ? names.left(7) + QStringLiteral("...") : names;
}

// Uses only the first three fields of the UUID, 18 characters with the dashes. The first two
// groups are upper case and the last is lower case, as in 1A2B3C4D-5E6F-4a7b. A null UUID gives an
// empty text.
std::u16string CNoteSet::NewGuid() {
    const QUuid u = QUuid::createUuid();
    if (u.isNull()) return {};
    return QString::asprintf("%08X-%04X-%04x", u.data1, u.data2, u.data3).toStdU16String();
}

// The title is checked before the content, and the first empty one stops the save with focus on
// its box, before m_note is touched. Content beyond 800 characters is cut.
void CNoteSet::OnSave() {
    const QString title = m_editTheme.text();
    const QString content = m_editContent.toPlainText().left(800);
    if (title.isEmpty()) {
        note::Prompter().Show(this, "note.notewarn.entertitle");
        m_editTheme.setFocus();
        return;
    }
    if (content.isEmpty()) {
        note::Prompter().Show(this, "note.notewarn.entercontent");
        m_editContent.setFocus();
        return;
    }
    // An existing GUID is kept, because CNoteList::ModifyNote finds the row to change by it.
    if (m_note.strGUID.empty()) m_note.strGUID = NewGuid();
    m_note.important = m_radioImportant.isChecked() ? 1 : 0;
    m_note.urgency = m_radioUrgency.isChecked() ? 1 : 0;
    m_note.theme = title.toStdU16String();
    m_note.content = content.toStdU16String();
    m_note.isremind = 0;
    // 0 means no reminder, 1 the desk reminder and 2 a message to the chosen people.
    if (m_checkRemind.isChecked()) m_note.isremind = m_radioDesk.isChecked() ? 1 : 2;
    // Reset on each save; LoadTodayNotes skips notes in state 2, so an edited note can be
    // scheduled again.
    m_note.state = 0;
    m_note.ulremindtime = GetRemindTime();
    // A message reminder with nobody picked goes to the user. The comma is required, since CutIds
    // drops a last piece without one.
    if (m_strRemindIds.isEmpty() && m_note.isremind == 2) {
        CNoteModule* module = CNoteModule::Instance();
        m_strRemindIds = QString::asprintf("%u,", module ? module->GetMyUserID() : 0u);
    }
    m_note.remindobjectid = m_strRemindIds.toStdU16String();
    // An empty choice counts as "once". This must be settled before the next line, which builds
    // the week text from it.
    m_note.icircle = m_comboCircle.currentIndex() < 0 ? 0 : m_comboCircle.currentIndex();
    m_note.circle = GetWeekCircle(m_note.icircle).toStdU16String();
    // The message carries the address of the dialog's own m_note, so the owner must copy what it
    // needs before the dialog goes away.
    if (m_owner) m_owner->WindowMessage(CNoteWnd::WM_NOTE_SAVED, reinterpret_cast<uintptr_t>(&m_note), 0);
    done(1);
}

// Opens the picker with the current people preselected and replaces the ids and names with the
// result. A cancelled pick, or a missing module or notify object, leaves both texts unchanged.
void CNoteSet::OnRemindPersons() {
    CNoteModule* module = CNoteModule::Instance();
    if (!module) return;
    // Keyed by id, so an id repeated in the text gives one entry.
    std::map<unsigned long, tagUserInfo> start;
    for (uint32_t id : note::CutIds(m_strRemindIds)) {
        if (id == 0) continue;
        tagUserInfo user;
        module->GetUserInfo(id, user);
        start[id] = user;
    }
    const uint32_t me = module->GetMyUserID();
    IDlgMultiUserNotify* notify = nullptr;
    if (!module->GetDepartNotifyObj(&notify) || !notify) return;
    // The lists may still hold an earlier pick, and a picker is not obliged to clear them.
    m_users.clear();
    m_departs.clear();
    m_groups.clear();
    if (!note::Picker().Pick(this, me, start, *notify, m_departs, m_groups, m_users)) return;
    // Filters the three lists before groups and departments are expanded into members, so that
    // expansion works on the filtered choice.
    FilterMulit(m_departs, m_groups, m_users);
    // Without a database the groups and departments are not expanded, and only the people picked
    // singly are used.
    if (CDBManager* db = CDBManager::GetInstance()) {
        for (const tagGROUP_ITEM& g : m_groups) {
            std::list<tagGROUP_MEMBER_ITEM> members;
            db->GetGroupMemberItemList(g.groupid, members);
            for (const tagGROUP_MEMBER_ITEM& m : members) m_users.push_back(m.userinfo);
        }
        // Receives m_users itself, so the call has to add to the list and keep the people already
        // in it.
        for (const tagDEPART_ITEM& d : m_departs) db->GetAllDepartMemberList(d.departmentid, m_users);
    }
    // Users 12 and 7 give "12,7,", with the trailing comma CutIds needs. An empty pick gives an
    // empty text, which OnSave replaces with the user's own id for a message reminder.
    QString ids, names;
    for (const tagUserInfo& u : m_users) {
        ids += QString::number(u.userid) + u',';
        names += QString::fromStdString(u.realname) + u',';
    }
    m_strRemindIds = ids;
    m_strRemindNames = names;
    m_editNames.setText(ShortNames(names));
}
