/*
 * Turns one user record into read-only texts and a face picture spread over three tab pages. The
 * shared page class builds rows of labels and edits under control ids, and each page finds its
 * edits again by the same ids, so constructor and SetUserInfo must agree on them. A record enters
 * through the window's SetUserInfo, which completes the department from the store, decides whether
 * the mobile number may show and then fills the pages. Refreshing only sends a request for the id
 * kept from the last record; the pages change when SetUserInfo is called again.
 */
#include "DlgUserInfo.h"

#include "CardCommon.h"

#include <QDate>
#include <QResizeEvent>

#include <algorithm>
#include <QImageReader>
#include <QPainter>

#include "ImLang.h"
#include "qzbase/AppLog.h"
#include "qzbase/CmdPacket.h"
#include "qzui/QZColor.h"
#include "qzui/QZSkin.h"
#include "qzui/controls/HyperLink.h"
#include "qzui/controls/SearchEdit.h"
#include "skin/SmallControls.h"
#include "skin/TabSheet.h"
#include "srvlink/DBManager.h"
#include "talkhub/ImEngine.h"
#include "talkhub/TalkhubModule.h"

namespace talkhub::org {

namespace {

// The highest day count BirthdayText accepts. It lies beyond the year 9999, so counts between the
// end of that year and this bound take the -1 branch instead of giving an empty text.
constexpr uint32_t kLastBirthday = 3615897;

QString Utf8(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

// Day 0 would be 1 January 1892, but 0 means no birthday. 31 gives "2-1", and 59 gives "2-29"
// because 1892 is a leap year. The year is dropped from the text.
QString BirthdayText(uint32_t birthday) {
    if (birthday == 0 || birthday > kLastBirthday) return QString();
    // Whole days: the count never passes through a time zone.
    const QDate date = QDate(1892, 1, 1).addDays(qint64(birthday));
    // A date past 9999 prints both parts as -1, so the text reads "-1--1".
    const bool ok = date.isValid() && date.year() <= 9999;
    return QStringLiteral("%1-%2").arg(ok ? date.month() : -1).arg(ok ? date.day() : -1);
}

// The CR LF pair has to go before the single characters, or one line break would leave two blanks.
// "A&&B\r\nC" becomes "A&B C".
QString UserInfoSignature(const std::string& signature) {
    QString s = Utf8(signature);
    s.replace(QStringLiteral("&&"), QStringLiteral("&"));
    s.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    s.replace(u'\r', u' ');
    s.replace(u'\n', u' ');
    return s;
}

// A 200 x 100 picture in a box of side 60 at (5, 5) gets height 30 and moves down by 15: (5, 20),
// 60 x 30. Turned upright it gets width 30 at (20, 5). A square takes the second branch and fills
// the box. The division is done in float, since whole numbers would cut the ratio to 0, and the
// result is cut to whole pixels.
QRect FitFace(QSize picture, int x, int y, int s) {
    if (picture.width() <= 0 || picture.height() <= 0) return QRect(x, y, s, s);
    if (picture.width() > picture.height()) {
        const int h = int(float(picture.height()) / float(picture.width()) * float(s));
        return QRect(x, y + (s - h) / 2, s, h);
    }
    const int w = int(float(picture.width()) / float(picture.height()) * float(s));
    return QRect(x + (s - w) / 2, y, w, s);
}

// ---------------------------------------------------------------------------------- pages

CUserInfoPage::CUserInfoPage(unsigned templateId, QWidget* parent) : CQZDlgEx(templateId, parent) {
    // The base is a dialog; plain widget flags keep the page embedded in its parent instead of
    // opening as a window.
    setWindowFlags(Qt::Widget);
    m_bNoFrame = true;  // a child of the tab sheet: no frame of its own, no window shape
    m_bNoDrag = true;   // and its top band does not move it about inside the sheet
    SetSysbtnStyle(0);  // no system buttons, and no resizing edges with them
    const COLORREF bg = CQZSkin::GetInstance()->m_clrChatBg;
    if (bg != QZ_CLR_NONE) SetWndBkColor(bg);
}

CUserInfoPage::~CUserInfoPage() = default;

// Rows lie 30 pixels apart. With a face they start 12 pixels to the right of its box, so AddFace
// must run before the first AddRow; without one they start at 12. On the base page that is 5 + 60
// + 12 = 77 for the labels and 165 for the edits. The width of 200 holds only until resizeEvent
// stretches the edit.
void CUserInfoPage::AddRow(int labelId, const char* key, int editId, int row) {
    const int left = m_face ? m_faceX + m_faceS + 12 : 12;
    auto* label = new CHyperLink(this);
    label->Create(QRect(left, 8 + row * 30, 84, 24), this);
    label->setObjectName(QString::number(labelId));
    label->SetHasLink(false);
    label->SetDrawCenter(true);  // on the edit's text line
    label->SetLabel(LangText(key));
    auto* edit = new CMyEdit(this);
    edit->setObjectName(QString::number(editId));
    edit->setReadOnly(true);
    const COLORREF frame = CQZSkin::GetInstance()->m_clrToolbarFrame;
    if (frame != QZ_CLR_NONE) edit->SetFrameColor(frame, frame);
    edit->setGeometry(left + 88, 8 + row * 30, 200, 24);
    m_labels[labelId] = label;
    m_edits[editId] = edit;
}

// Null for an id that no AddRow registered. The pages use the result unchecked, so an id used
// there needs its row.
QLineEdit* CUserInfoPage::Edit(int id) const {
    const auto it = m_edits.find(id);
    return it == m_edits.end() ? nullptr : it->second;
}

QLabel* CUserInfoPage::Label(int id) const {
    const auto it = m_labels.find(id);
    return it == m_labels.end() ? nullptr : it->second;
}

// Calling it again moves the existing button instead of making a second one. The side given as
// button holds only until ShowFace fits the button to a picture; from then on the box of side s
// counts.
void CUserInfoPage::AddFace(int x, int y, int button, int s) {
    if (!m_face) {
        m_face = new CImageButton(this);
        m_face->setObjectName(QString::number(IDC_FACE));
    }
    m_face->setGeometry(x, y, button, button);
    m_face->show();
    m_faceX = x, m_faceY = y, m_faceS = s;
}

// Does nothing on a page without a face. An empty or unreadable path yields an invalid size, for
// which FitFace returns the whole box. The fit starts from the stored box and not from the
// button's present place, so repeated calls do not shrink the face.
void CUserInfoPage::ShowFace(const QString& path) {
    if (!m_face) return;
    // Read once for its size; the button loads the picture it draws itself.
    const QSize size = QImageReader(path).size();
    m_face->setGeometry(FitFace(size, m_faceX, m_faceY, m_faceS));
    m_face->SetButtonImage(path);
    m_facePicture = path;
    m_face->update();
}

// Leaves 12 pixels free at the right but keeps edits at least 120 wide. On a page 435 wide, an
// edit at x = 165 becomes 258 wide.
void CUserInfoPage::resizeEvent(QResizeEvent* e) {
    CQZDlgEx::resizeEvent(e);
    // The edits reach to the page's right edge.
    for (const auto& [id, edit] : m_edits)
        edit->resize(std::max(120, width() - edit->x() - 12), edit->height());
}

// Both 0 and QZ_CLR_NONE count as no colour and leave the painting to the base class.
void CUserInfoPage::DrawBackGround(QPainter* dc, QRect& rect) {
    // The owner's background colour over the whole page: a page has no caption band.
    if (m_clrWndBk != 0 && m_clrWndBk != QZ_CLR_NONE)
        dc->fillRect(rect, QZColorToQColor(m_clrWndBk));
    else
        CQZDlgEx::DrawBackGround(dc, rect);
}

CDlgUserBaseInfo::CDlgUserBaseInfo(IImEngine& engine, FaceFile face, QWidget* parent)
    : CUserInfoPage(274, parent), m_engine(engine), m_faceFile(std::move(face)) {
    // The face comes first because AddRow reads its box to place the rows.
    AddFace(5, 5, 129, 60);
    AddRow(1124, "talkhub.userbaseinfo.account", 1066, 0);
    AddRow(1125, "talkhub.userbaseinfo.name", 1067, 1);
    AddRow(1126, "talkhub.userbaseinfo.signature", 1133, 2);
    AddRow(1128, "talkhub.userbaseinfo.sex", 1073, 3);
    AddRow(1161, "talkhub.userbaseinfo.addr", 1162, 4);
    AddRow(1132, "talkhub.userbaseinfo.department", 136, 5);
    AddRow(1131, "talkhub.userbaseinfo.birthday", 1074, 6);
    AddRow(1130, "talkhub.userbaseinfo.position", 1075, 7);
    AddRow(1137, "talkhub.userbaseinfo.homepage", 1163, 8);
}

bool CDlgUserBaseInfo::OnInitDialog() {
    CUserInfoPage::OnInitDialog();
    // 1075 is a permission number here; the position edit merely has the same number as its id.
    // Rows have fixed places, so a hidden account row leaves its space empty.
    const bool account = m_engine.PermissionValue(1075) == 1;
    Label(1124)->setVisible(account);
    Edit(1066)->setVisible(account);
    return true;
}

// Fills the account edit even while it is hidden; only OnInitDialog decides whether it shows. A
// missing face callback counts as an empty path.
void CDlgUserBaseInfo::SetUserInfo(const tagUserInfo& user) {
    ShowFace(m_faceFile ? m_faceFile(user) : QString());
    Edit(1066)->setText(Utf8(user.account));
    Edit(1067)->setText(Utf8(user.realname));
    Edit(1133)->setText(UserInfoSignature(user.signature));
    Edit(1073)->setText(LangText(user.sex != 0 ? "talkhub.userbaseinfo.female" : "talkhub.userbaseinfo.male"));
    Edit(1162)->setText(Utf8(user.nativeplace));
    Edit(136)->setText(Utf8(user.depart));
    Edit(1074)->setText(BirthdayText(user.birthday));
    Edit(1075)->setText(Utf8(user.position));
    Edit(1163)->setText(Utf8(user.homepage));
    // Setting a text leaves the cursor at its end, which would scroll a long value out of view;
    // position 0 shows its beginning.
    for (QLineEdit* e : findChildren<QLineEdit*>()) e->setCursorPosition(0);
}

CDlgUserContact::CDlgUserContact(QWidget* parent) : CUserInfoPage(276, parent) {
    AddRow(1088, "talkhub.usercontact.email", 1134, 0);
    AddRow(1127, "talkhub.usercontact.mobileno", 1070, 1);
    AddRow(1129, "talkhub.usercontact.phoneno", 1071, 2);
    AddRow(1136, "talkhub.usercontact.Cornet", 1072, 3);
}

// A mobile number that may not be seen leaves its row in place with an empty edit.
void CDlgUserContact::SetUserInfo(bool mobileVisible, const tagUserInfo& user) {
    Edit(1134)->setText(Utf8(user.email));
    Edit(1070)->setText(mobileVisible ? Utf8(user.mobile) : QString());
    Edit(1071)->setText(Utf8(user.telephone));
    Edit(1072)->setText(Utf8(user.shortno));
    for (QLineEdit* e : findChildren<QLineEdit*>()) e->setCursorPosition(0);
}

CDlgUserPicture::CDlgUserPicture(FaceFile face, QWidget* parent)
    : CUserInfoPage(277, parent), m_faceFile(std::move(face)) {
    AddFace(10, 10, 129, 129);
}

void CDlgUserPicture::SetUserInfo(const tagUserInfo& user) { ShowFace(m_faceFile ? m_faceFile(user) : QString()); }

// -------------------------------------------------------------------------------- window

CDlgUserInfo::CDlgUserInfo(IImEngine& engine, QWidget* parent)
    : CQZDlgEx(275, parent),
      m_engine(engine),
      m_tabs(new CTabSheet(this)),
      m_close(new QPushButton(this)),
      m_refresh(new QPushButton(this)) {
    resize(440, 390);
    // Reads m_facePath when a page asks for a face, not now, so SetFacePath may follow the
    // constructor but must come before the SetUserInfo that should use it.
    const auto face = [this](const tagUserInfo& user) { return UserFaceFile(m_facePath, user); };
    m_base = new CDlgUserBaseInfo(engine, face, m_tabs);
    m_contact = new CDlgUserContact(m_tabs);
    m_picture = new CDlgUserPicture(face, m_tabs);
    m_tabs->setObjectName(QString::number(IDC_TAB));
    m_close->setObjectName(QString::number(IDC_CLOSE));
    m_refresh->setObjectName(QString::number(IDC_REFRESH));
    // Closing only hides the window, so its pages and the last record stay for the next showing.
    connect(m_close, &QPushButton::clicked, this, [this] { hide(); });
    connect(m_refresh, &QPushButton::clicked, this, [this] { OnRefresh(); });
}

CDlgUserInfo::~CDlgUserInfo() = default;

bool CDlgUserInfo::OnInitDialog() {
    // The style chooses the buttons the framework makes: set before it makes them.
    SetTitleImage(4096);
    SetSysbtnStyle(256);
    CQZDlgEx::OnInitDialog();
    setWindowTitle(LangText("talkhub.userinfo.title"));
    m_close->setText(LangText("idbtnclose"));
    m_refresh->setText(LangText("talkhub.userinfo.refresh"));
    while (m_tabs->GetTabCount() > 0) m_tabs->RemovePage(0);
    // The sheet was emptied just before, so running this again rebuilds the three tabs instead of
    // adding three more.
    m_tabs->AddPage(LangText("talkhub.userinfo.pageinfo"), m_base, 0, TAB_INFO);
    m_tabs->AddPage(LangText("talkhub.userinfo.pagecontact"), m_contact, 0, TAB_CONTACT);
    m_tabs->AddPage(LangText("talkhub.userinfo.pageface"), m_picture, 0, TAB_FACE);
    m_tabs->SetTabStyle(CTabSheet::TABSTYLE_TOP);
    // A page that cannot be created fails the whole window before a tab is selected.
    for (CUserInfoPage* page : {static_cast<CUserInfoPage*>(m_base), static_cast<CUserInfoPage*>(m_contact),
                                static_cast<CUserInfoPage*>(m_picture)})
        if (!page->Create()) return false;
    m_tabs->SetCurSel(0);
    return true;
}

// At 440 x 390 the sheet is 435 x 320, each tab 435 / 3 - 3 = 142 wide, and the buttons stand at x
// = 270 and 354, 8 pixels apart.
void CDlgUserInfo::resizeEvent(QResizeEvent* e) {
    CQZDlgEx::resizeEvent(e);
    m_tabs->setGeometry(2, 28, width() - 5, height() - 70);
    m_tabs->SetTabWidth((width() - 5) / 3 - 3);
    m_close->setGeometry(width() - 86, height() - 36, 76, 26);
    m_refresh->setGeometry(width() - 170, height() - 36, 76, 26);
}

void CDlgUserInfo::DrawBackGround(QPainter* dc, QRect& rect) {
    CQZDlgEx::DrawBackGround(dc, rect);
    const QColor bg = QZColorToQColor(CQZSkin::GetInstance()->m_clrChatBg);
    // The top 26 pixels keep what the base painted there; an invalid skin colour leaves the rest
    // as well.
    if (bg.isValid()) dc->fillRect(QRect(0, 26, width(), height() - 26), bg);
}

// Works on a copy, so the caller's record keeps its own department. Without a store, or when the
// lookup fails, the department from the record is shown.
void CDlgUserInfo::SetUserInfo(const tagUserInfo& record) {
    tagUserInfo user = record;
    if (CDBManager* store = m_engine.Store()) {
        std::string depart;
        if (store->GetUserDefaultDepartLongName(user.userid, depart)) user.depart = depart;
    }
    const tagUserInfo viewer = m_engine.LocalUser();
    // Equal roles are enough: a viewer of role 2 sees the numbers of roles 2 and below, but not of
    // role 3.
    const bool mobileVisible = viewer.role >= user.role;

    m_base->SetUserInfo(user);
    m_contact->SetUserInfo(mobileVisible, user);
    m_picture->SetUserInfo(user);
    // Keeps the completed copy; OnRefresh takes the user id from it.
    m_user = user;
}

// Only sends the request and returns without waiting for an answer. False means that there was no
// user id or that SendData reported failure.
bool CDlgUserInfo::OnRefresh() {
    if (m_user.userid == 0) {
        TalkhubLog().error("the user record has no id");
        return false;
    }
    CCmdPacket p("XNS_IM", "GET_USER_ITEM", m_engine.OwnUserId(), 0);
    p.PutAttribUL("userid", m_user.userid);
    p.PutAttribUL("type", 0);
    return m_engine.SendData(p);
}

}  // namespace talkhub::org
