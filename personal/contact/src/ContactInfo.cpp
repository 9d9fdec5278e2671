// The contact edit window and its two pages.
#include "contact/ContactInfo.h"

#include <QCloseEvent>
#include <QDate>
#include <QPainter>

#include "contact/ContactDB.h"
#include "contact/ContactModule.h"
#include "contact/ContactWnd.h"
#include "DialogBottom.h"
#include "qzbase/ServerTime.h"
#include "qzui/QZSkin.h"
#include "skin/TabSheet.h"

namespace {

using contact::LangText;

// Builds the window that adds or edits one contact record and writes the edits back. Two field
// tables tie text boxes to members of tagContactInfo, so creating, filling and writing the boxes
// are loops over the same rows. SetContactInfo creates the window first, then copies a given
// record into both pages. OnOK lets the pages write into the window's m_record, collects whether
// they changed it, and hands it to the owner's module. The details page keeps its own copy too,
// where both birthdays live while the user switches calendars.
struct Field {
    int label;
    const char* key;
    int edit;
    std::string tagContactInfo::*text;
    // Counted in QString characters, while the record holds UTF-8: 20 Chinese characters can take
    // 60 bytes there.
    int limit;
};

// Row i belongs to m_edits[i] and m_labels[i]. Layout places boxes by these fixed indexes, so
// reordering rows also means changing Layout.
const Field kBaseFields[] = {
    {2004, "contact.info.name", 1002, &tagContactInfo::chinesename, 20},
    {2005, "contact.info.mobile", 1003, &tagContactInfo::mobilephone, 11},
    {2010, "contact.info.phone", 1011, &tagContactInfo::mainphone, 20},
    {1012, "contact.info.company", 1013, &tagContactInfo::company, 50},
    {1016, "contact.info.department", 1017, &tagContactInfo::department, 50},
    {1014, "contact.info.postcode", 1015, &tagContactInfo::businessaddrpostcode, 20},
    {1019, "contact.info.companyaddr", 1018, &tagContactInfo::businessaddr1, 100},
    {1020, "contact.info.label", 1021, &tagContactInfo::remark, 300},
};

// Row i belongs to m_edits[i] but to m_labels[i + 1], because the birthday label is added first.
const Field kDetailFields[] = {
    {1027, "contact.details.homeaddr", 1028, &tagContactInfo::homeaddrstreet1, 100},
    {1029, "contact.details.postcode", 1030, &tagContactInfo::homeaddrpostcode, 20},
    {1043, "contact.details.phone", 1044, &tagContactInfo::homephone, 20},
    {1031, "contact.details.homepage", 1032, &tagContactInfo::websiteinfo, 100},
    {1034, "contact.details.email", 1033, &tagContactInfo::emailaddr, 30},
    {1035, "contact.details.qzaccount", 1037, &tagContactInfo::account, 20},
    {1036, "contact.details.qqaccount", 1038, &tagContactInfo::qqnumber, 20},
    {1039, "contact.details.msnaccount", 1040, &tagContactInfo::msnnumber, 20},
    {1041, "contact.details.fetion", 1042, &tagContactInfo::fetionnumber, 20},
};
constexpr int kAccountEdit = 1037;

QString FromUtf8(const std::string& s) { return QString::fromStdString(s); }

CHyperLink* NewLabel(QWidget* parent, int id, const char* key) {
    auto* label = new CHyperLink(parent);
    label->setObjectName(QString::number(id));
    label->SetHasLink(false);
    label->SetLabel(LangText(key));
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

// A box is named by the label beside it, without the label's colon.
QString FieldName(const char* key) {
    // The loop takes off full-width and ASCII colons, however many there are. The second trim is
    // for a space before the colon: "Name :" becomes "Name ", then "Name".
    QString text = LangText(key).trimmed();
    while (text.endsWith(u'：') || text.endsWith(u':')) text.chop(1);
    return text.trimmed();
}

QLineEdit* NewEdit(QWidget* parent, int id, int limit, const char* labelKey) {
    auto* edit = new QLineEdit(parent);
    edit->setAccessibleName(FieldName(labelKey));
    edit->setObjectName(QString::number(id));
    edit->setMaxLength(limit);
    return edit;
}

// The label's right edge at x, its middle on the box's line.
void PlaceLabel(QWidget* label, int right, int y) {
    // The width follows the translated text, so labels of different lengths end at the same place.
    // With right 82 and a text 40 wide, x is 40 and two pixels stay free before the box.
    const QSize s = label->sizeHint();
    label->setGeometry(right - s.width() - 2, y, s.width(), 16);
}

// Without a skin object the answer is 0, which gives the ordinary layout, since Layout tests only
// for 2.
int SkinSet() {
    CQZSkin* skin = CQZSkin::GetInstance();
    return skin ? skin->m_nSkinSet : 0;
}

}  // namespace

// ---- base page ----

CDlgContactNormalInfo::CDlgContactNormalInfo(QWidget* parent) : QDialog(parent) {
    setWindowFlags(Qt::Widget);  // a child page, not a window of its own
    for (const Field& f : kBaseFields) {
        m_labels.push_back(NewLabel(this, f.label, f.key));
        m_edits.push_back(NewEdit(this, f.edit, f.limit, f.key));
    }
    // These two follow the eight table labels, so Layout finds them as m_labels[8] and
    // m_labels[9].
    m_labels.push_back(NewLabel(this, 2009, "contact.info.group"));
    m_labels.push_back(NewLabel(this, 1060, "talkhub.userbaseinfo.sex"));
    m_group = new QComboBox(this);
    m_group->setObjectName(QStringLiteral("2008"));
    m_group->setAccessibleName(FieldName("contact.info.group"));
    m_sex = new QComboBox(this);
    m_sex->setObjectName(QStringLiteral("1061"));
    m_sex->setAccessibleName(FieldName("talkhub.userbaseinfo.sex"));
}

// The page owns the group objects collected in Init; the widgets are deleted by their Qt parent.
CDlgContactNormalInfo::~CDlgContactNormalInfo() {
    for (tagContactTypeInfo* g : m_groups) delete g;
}

// Works because the constructor adds the boxes in table order. An id outside the table gives
// nullptr.
QLineEdit* CDlgContactNormalInfo::Edit(int id) const {
    for (size_t i = 0; i < m_edits.size(); ++i)
        if (kBaseFields[i].edit == id) return m_edits[i];
    return nullptr;
}

// Meant to run once per page: the items are appended without clearing the combo boxes, so a second
// call would list them twice.
void CDlgContactNormalInfo::Init(bool female) {
    CContactDBManager* db = CContactDBManager::GetInstance();
    // With no database m_groups stays empty, so the loop below never reaches its use of db.
    if (db) db->GetContactTypeInfo(m_groups);
    for (tagContactTypeInfo* g : m_groups)
        m_group->addItem(QString::fromStdU16String(db->GetContactTypeName(g)), QVariant(g->typeid_));
    // Group 0 is the preselected one until Fill picks the record's own.
    const int home = m_group->findData(QVariant(0));
    if (home >= 0) m_group->setCurrentIndex(home);
    // Index and item data must agree, male 0 and female 1: the window selects by index, while
    // Write reads the data.
    m_sex->addItem(LangText("talkhub.userbaseinfo.male"), 0);
    m_sex->addItem(LangText("talkhub.userbaseinfo.female"), 1);
    m_sex->setCurrentIndex(female ? 1 : 0);
    Layout();
}

// Leaves the sex box alone; the window sets it afterwards, since telling the sex from a record is
// the owner's job.
void CDlgContactNormalInfo::Fill(const tagContactInfo& record) {
    m_record = record;
    for (size_t i = 0; i < m_edits.size(); ++i) m_edits[i]->setText(FromUtf8(record.*kBaseFields[i].text));
    const int at = m_group->findData(QVariant(int32_t(record.ulContactGroupID)));
    // A group that is not in the list leaves the present selection standing.
    if (at >= 0) m_group->setCurrentIndex(at);
}

// Stores each value even when it is equal and returns whether one differed. The old sex comes in
// as a flag because the record holds it only as text.
bool CDlgContactNormalInfo::Write(tagContactInfo& record, bool isFemale) const {
    bool changed = false;
    for (size_t i = 0; i < m_edits.size(); ++i) {
        const std::string text = m_edits[i]->text().toStdString();
        std::string& field = record.*kBaseFields[i].text;
        if (text != field) changed = true;
        field = text;
    }
    // The index is -1 when no groups were loaded; the record then keeps its group.
    if (m_group->currentIndex() >= 0) {
        const uint32_t group = uint32_t(m_group->currentData().toInt());
        if (group != record.ulContactGroupID) changed = true;
        record.ulContactGroupID = group;
    }
    // Comparing flags instead of texts means that rewriting sexinfo in the current language does
    // not by itself count as a change.
    const bool female = m_sex->currentData().toInt() == 1;
    if (female != isFemale) changed = true;
    record.sexinfo = LangText(female ? "talkhub.userbaseinfo.female" : "talkhub.userbaseinfo.male").toStdString();
    return changed;
}

void CDlgContactNormalInfo::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    Layout();
}

void CDlgContactNormalInfo::Layout() {
    const int w = width(), h = height();
    const bool skin2 = SkinSet() == 2;
    const int ys[] = {10, 34, 58, 82, 106, 0, 130, 154};  // name .. remark; the postcode apart
    for (size_t i = 0; i < 8; ++i)
        if (i != 5) PlaceLabel(m_labels[i], 82, ys[i]);
    // The postcode shares the department's line. Skin set 2 moves its label and box 10 to the
    // right and makes the box 10 narrower, so the right end stays at w - 10.
    PlaceLabel(m_labels[5], w - 140 + (skin2 ? 10 : 0), 106);
    PlaceLabel(m_labels[8], w - 145, 10);
    PlaceLabel(m_labels[9], w - 145, 34);
    m_edits[0]->setGeometry(82, 7, 200, 20);
    m_edits[1]->setGeometry(82, 31, 200, 20);
    m_group->setGeometry(w - 140, 7, 130, 20);
    m_sex->setGeometry(w - 140, 31, 130, 20);
    m_edits[2]->setGeometry(82, 55, w - 92, 20);
    m_edits[3]->setGeometry(82, 79, w - 92, 20);
    m_edits[4]->setGeometry(82, 103, skin2 ? 190 : 200, 20);
    m_edits[5]->setGeometry(skin2 ? w - 130 : w - 140, 103, skin2 ? 120 : 130, 20);
    m_edits[6]->setGeometry(82, 127, w - 92, 20);
    // The remark box takes the height that is left, less a margin of 4, but at least 20: h = 200
    // gives 45, while h = 170 would give 15 and so gets 20.
    m_edits[7]->setGeometry(82, 151, w - 92, std::max(20, h - 151 - 4));
    // On a page narrower than 422 the mobile box, which ends at 282, reaches into the sex box's
    // place; this keeps the sex box on top.
    m_sex->raise();
}

// ---- details page ----

CDlgDetails::CDlgDetails(QWidget* parent, bool showAccount) : QDialog(parent), m_showAccount(showAccount) {
    setWindowFlags(Qt::Widget);
    m_labels.push_back(NewLabel(this, 1022, "contact.details.birthday"));
    // In order: calendar, year, month, day. Their ids run from 1023 to 1026, which is what Combo
    // subtracts from.
    for (int i = 0; i < 4; ++i) {
        m_boxes[i] = new QComboBox(this);
        m_boxes[i]->setObjectName(QString::number(1023 + i));
        m_boxes[i]->setAccessibleName(FieldName("contact.details.birthday"));
    }
    for (const Field& f : kDetailFields) {
        m_labels.push_back(NewLabel(this, f.label, f.key));
        m_edits.push_back(NewEdit(this, f.edit, f.limit, f.key));
    }
}

QLineEdit* CDlgDetails::Edit(int id) const {
    for (size_t i = 0; i < m_edits.size(); ++i)
        if (kDetailFields[i].edit == id) return m_edits[i];
    return nullptr;
}

QComboBox* CDlgDetails::Combo(int id) const { return id >= 1023 && id <= 1026 ? m_boxes[id - 1023] : nullptr; }

void CDlgDetails::Init() {
    m_ready = false;
    m_boxes[0]->addItem(LangText("contact.details.gregorian"), 0);
    m_boxes[0]->addItem(LangText("contact.details.lunar"), 1);
    m_boxes[0]->setCurrentIndex(0);
    m_mode = 0;
    const int thisYear = QDate::currentDate().year();
    // Newest year first, so a year's index is thisYear - year; ShowDate counts on this and on the
    // same lower bound of 1892.
    for (int y = thisYear; y >= 1892; --y) m_boxes[1]->addItem(QString::number(y) + LangText("contact.details.year"), y);
    for (int m = 1; m <= 12; ++m) m_boxes[2]->addItem(QString::number(m) + LangText("contact.details.month"), m);
    ShowDate(1980, 1, 1);
    // Layout: the birthday boxes on the first line, then the boxes two to a line.
    const int w = 316 * 3 / 2;
    PlaceLabel(m_labels[0], 82, 10);
    m_boxes[0]->setGeometry(82, 7, 70, 20);
    m_boxes[1]->setGeometry(156, 7, 80, 20);
    m_boxes[2]->setGeometry(240, 7, 60, 20);
    m_boxes[3]->setGeometry(304, 7, 60, 20);
    for (size_t i = 0; i < m_edits.size(); ++i) {
        // Box 3 gets row 2, column 1: with w = 474 its x is 237 + 82 = 319, its y is 7 + 48 = 55
        // and its width is 237 - 92 = 145.
        const int row = int(i / 2) + 1, col = int(i % 2);
        const int x = col == 0 ? 82 : w / 2 + 82;
        PlaceLabel(m_labels[i + 1], x, 10 + row * 24);
        m_edits[i]->setGeometry(x, 7 + row * 24, w / 2 - 92, 20);
    }
    // Connected only after the lists are filled. The day box is left out because a new day changes
    // no other list; SelectedCount picks it up later.
    for (QComboBox* box : {m_boxes[0], m_boxes[1], m_boxes[2]})
        connect(box, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this] { OnDateChange(); });
    m_ready = true;
}

void CDlgDetails::ShowDate(int year, int month, int day) {
    const int thisYear = QDate::currentDate().year();
    // A year outside the list has no index to select, so the whole date falls back to 1 January
    // 1980.
    if (year > thisYear || year < 1892) {
        year = 1980;
        month = 1;
        day = 1;
    }
    // Restores the earlier value instead of setting true, so a call from Init does not switch
    // OnDateChange on too early.
    const bool ready = m_ready;
    m_ready = false;  // the boxes' own change notices are not the user's
    m_boxes[1]->setCurrentIndex(thisYear - year);
    m_boxes[2]->setCurrentIndex(month - 1);
    m_boxes[3]->clear();
    const int days = QZ_Base::DaysInMonth(year, month);
    for (int d = 1; d <= days; ++d) m_boxes[3]->addItem(QString::number(d) + LangText("contact.details.day"), d);
    // A day the month does not have selects the 1st: day 31 in a list of 30 gives index 0.
    m_boxes[3]->setCurrentIndex(day <= days ? day - 1 : 0);
    m_ready = ready;
}

uint32_t CDlgDetails::SelectedCount() const {
    return QZ_Base::DayCountFromDate(m_boxes[1]->currentData().toInt(), m_boxes[2]->currentData().toInt(),
                                     m_boxes[3]->currentData().toInt());
}

void CDlgDetails::ShowCount(uint32_t count) {
    int y, m, d;
    QZ_Base::DateFromDayCount(count, y, m, d);
    ShowDate(y, m, d);
}

// Runs when the user changes calendar, year or month. The two birthdays are stored separately, and
// neither is converted into the other.
void CDlgDetails::OnDateChange() {
    if (!m_ready) return;
    // The shown date must be saved under the old m_mode before the mode is read again. Going from
    // Gregorian to lunar stores into birthday first, then shows lunarbirthday.
    const uint32_t count = SelectedCount();
    (m_mode == 1 ? m_record.lunarbirthday : m_record.birthday) = count;
    m_mode = m_boxes[0]->currentData().toInt();
    // Needed even when the calendar stayed the same, because ShowDate rebuilds the day list for
    // the new year or month.
    ShowCount(m_mode == 1 ? m_record.lunarbirthday : m_record.birthday);
}

void CDlgDetails::Fill(const tagContactInfo& record) {
    m_record = record;
    const bool ready = m_ready;
    // If the notice got through while lunar was selected, OnDateChange would write the previously
    // shown date over the lunar birthday just copied.
    m_ready = false;
    m_boxes[0]->setCurrentIndex(0);
    m_mode = 0;
    m_ready = ready;
    ShowCount(record.birthday);
    for (size_t i = 0; i < m_edits.size(); ++i) {
        if (kDetailFields[i].edit == kAccountEdit && !m_showAccount) continue;
        m_edits[i]->setText(FromUtf8(record.*kDetailFields[i].text));
    }
}

// Takes the shown date into m_record first, since a change of the day alone has not passed through
// OnDateChange.
bool CDlgDetails::Write(tagContactInfo& record) {
    (m_mode == 1 ? m_record.lunarbirthday : m_record.birthday) = SelectedCount();
    bool changed = false;
    if (m_record.birthday != record.birthday || m_record.lunarbirthday != record.lunarbirthday) changed = true;
    record.birthday = m_record.birthday;
    record.lunarbirthday = m_record.lunarbirthday;
    for (size_t i = 0; i < m_edits.size(); ++i) {
        // Without permission 1075 the account box is hidden and empty: the loaded account stays.
        if (kDetailFields[i].edit == kAccountEdit && !m_showAccount) continue;
        const std::string text = m_edits[i]->text().toStdString();
        std::string& field = record.*kDetailFields[i].text;
        if (text != field) changed = true;
        field = text;
    }
    return changed;
}

// ---- the window ----

CContactInfo::CContactInfo(QWidget* parent) : CQZDlgEx(999, parent) {
    setWindowFlag(Qt::Window);
    // closeEvent calls deleteLater itself.
    setAttribute(Qt::WA_DeleteOnClose, false);
    // Comes to 474 by 314; the details page lays out its boxes for the same 474.
    resize(316 * 3 / 2, 183 * 3 / 2 + 40);
}

CContactInfo::~CContactInfo() = default;

bool CContactInfo::OnInitDialog() {
    SetTitleImage(4096);
    SetSysbtnStyle(256);
    CQZDlgEx::OnInitDialog();
    m_sheet = new CTabSheet(this);
    m_sheet->setObjectName(QStringLiteral("2002"));
    // Without an owner or module the permission counts as missing.
    bool account = false;
    if (m_owner && m_owner->Module()) account = m_owner->Module()->HasPermission(1075);
    m_base = new CDlgContactNormalInfo(m_sheet);
    m_details = new CDlgDetails(m_sheet, account);
    m_base->Init(m_owner && m_owner->IsFemale(m_record));
    m_details->Init();
    m_sheet->AddPage(LangText("contact.baseinfo"), m_base);
    m_sheet->AddPage(LangText("contact.details"), m_details);
    m_sheet->SetTabStyle(CTabSheet::TABSTYLE_TOP);
    m_sheet->SetTabWidth(width() / 5 - 3);
    m_sheet->SetCurSel(0);
    m_ok = new CXPButton(this);
    m_ok->setObjectName(QStringLiteral("1000"));
    m_ok->setText(LangText("idtextok"));
    m_cancel = new CXPButton(this);
    m_cancel->setObjectName(QStringLiteral("1001"));
    m_cancel->setText(LangText("idtextcancel"));
    connect(m_ok, &QAbstractButton::clicked, this, [this] { OnOK(); });
    connect(m_cancel, &QAbstractButton::clicked, this, [this] { OnBnClickedSysClose(); });
    DoSize();
    return true;
}

void CContactInfo::DoSize() {
    CQZDlgEx::DoSize();
    const QRect r = rect();
    // Leaves 28 above for the title and 34 below for the buttons. The null checks let this run
    // before OnInitDialog has made the children.
    if (m_sheet) m_sheet->setGeometry(2, 28, r.width() - 4, r.height() - 62);
    if (m_ok) m_ok->setGeometry(r.right() - 166, r.bottom() - 29, 75, 23);
    if (m_cancel) m_cancel->setGeometry(r.right() - 85, r.bottom() - 29, 75, 23);
}

void CContactInfo::DrawBackGround(QPainter* dc, QRect& rect) {
    CQZDlgEx::DrawBackGround(dc, rect);
    contact::DrawDialogBottom(dc, rect);
}

void CContactInfo::SetContactInfo(const tagContactInfo* record) {
    // Must come first: the pages filled below are made in OnInitDialog. A null record means a new
    // contact and leaves their defaults.
    Create();
    if (!record) {
        setWindowTitle(LangText("contact.addcontact"));
        return;
    }
    m_record = *record;
    setWindowTitle(LangText("contact.menu.changecontact"));
    m_base->Fill(m_record);
    m_base->SexBox()->setCurrentIndex(m_owner && m_owner->IsFemale(m_record) ? 1 : 0);
    m_details->Fill(m_record);
}

bool CContactInfo::OnOK() {
    // Asked before Write replaces sexinfo in the same record.
    const bool female = m_owner && m_owner->IsFemale(m_record);
    bool changed = m_base->Write(m_record, female);
    // Id 0 marks a contact without an id. If the name is already known, answer 1 gives the record
    // the found id, so it is sent under that contact; otherwise the id stays 0.
    if (m_record.ulContactID == 0) {
        uint32_t id = 0;
        CContactDBManager* db = CContactDBManager::GetInstance();
        if (db && db->IsExist(m_record.chinesename, id) && id != 0 &&
            contact::Prompter().Show(this, "contact.cover.contactwarning", contact::IPrompter::YesNo) == 1)
            m_record.ulContactID = id;
    }
    if (changed) {
        // An empty number passes, as the loop has nothing to test; "+86" stops at the plus sign.
        for (char c : m_record.mobilephone)
            if (c < '0' || c > '9') {
                contact::Prompter().Show(this, "contact.info.errormobile", contact::IPrompter::Ok);
                return false;
            }
    }
    // Kept as a separate call so that it runs even when changed is already true; joined with || it
    // would be skipped and the details lost.
    if (m_details->Write(m_record)) changed = true;
    if (!changed) {
        close();
        return true;
    }
    if (!m_owner || !m_owner->Module()) return false;
    // A result of 0 keeps the window open with the entered text.
    if (m_owner->Module()->SendAddContactInfo(m_record) == 0) return false;
    close();
    return true;
}

void CContactInfo::closeEvent(QCloseEvent* event) {
    if (m_owner) m_owner->RemoveEditWindow(this);
    CQZDlgEx::closeEvent(event);
    // Deletion waits for the event loop, so OnOK can still return after its close() has led here.
    deleteLater();
}
