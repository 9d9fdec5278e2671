// The add-tag dialog.
#include "fileview/AddTag.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QListWidget>
#include <QPainter>
#include <QTimerEvent>

#include <set>

#include "FvCommon.h"
#include "fileview/FileViewMsg.h"
#include "global/DBProcess.h"
#include "qzui/QZSkin.h"
#include "qzui/controls/HyperLink.h"
#include "qzui/controls/XPButton.h"
#include "skin/SmallControls.h"
#include "skin/SxGroupBox.h"

using fileview::detail::Store;
using fileview::detail::Text;

namespace {
// Builds the dialog's controls and turns the names in its text field into a list of tags. OnCreate
// has to run before OnInitDialog, which fills the type box, writes the caller's m_vecTags into the
// field and shows the first offered tags. A click on an offered tag reaches event(), which keeps
// the name and posts a message; OnMessage then appends that name to the field. The field alone
// holds the choice until OnOK parses it into m_vecTags and m_strTagIDs, so cancelling leaves both
// as they were.
constexpr int kCaretTimerId = 251;
constexpr COLORREF kAreaColour = 0xF9FDF1;  // red 241, green 253, blue 249
// Dialog units of the dialog's layout, in pixels below the caption band.
QRect Du(int x, int y, int w, int h) { return QRect(x * 3 / 2, 12 + y * 3 / 2, w * 3 / 2, h * 3 / 2); }
}  // namespace

CAddTag::CAddTag(QWidget* parent) : CQZDlgEx(4001, parent) { resize(261, 242); }

CAddTag::~CAddTag() = default;

std::vector<QString> CAddTag::SplitNames(const QString& text) {
    std::vector<QString> names;
    for (const QString& part : text.trimmed().split(u' ', Qt::SkipEmptyParts)) names.push_back(part);
    return names;
}

// Compares whole names, so "b" is still added to "ab". With "a", adding "b" gives "a b " with a
// trailing space, ready for the next name; with "a b", adding "b" gives back "a b", trimmed.
QString CAddTag::AppendName(const QString& text, const QString& name) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return name + u' ';
    for (const QString& present : SplitNames(t))
        if (present == name) return t;
    return t + u' ' + name + u' ';
}

int CAddTag::OnCreate() {
    if (CQZDlgEx::OnCreate() == -1) return -1;
    const QColor area = QZColorToQColor(kAreaColour);
    m_pEdit = new CEditEx(this);
    qzui::CreateChild(m_pEdit, this, Du(7, 17, 160, 12), IDC_EDIT, qzui::WS_CHILD | qzui::WS_VISIBLE);
    // The field has no caption of its own: it is named after the dialog, as a screen reader tells it.
    m_pEdit->setAccessibleName(Text("fileview.addtag", QStringLiteral("添加标签")));
    m_pGroup = new CSxGroupBox(this);
    qzui::CreateChild(m_pGroup, this, Du(7, 30, 160, 102), IDC_GROUP, qzui::WS_CHILD | qzui::WS_VISIBLE);
    m_pGroup->SetText(Text("fileview.addtag.common", QStringLiteral("常用标签")));
    m_pArea = new QListWidget(this);
    qzui::CreateChild(m_pArea, this, Du(10, 54, 150, 76), IDC_AREA, qzui::WS_CHILD | qzui::WS_VISIBLE);
    m_pArea->setFrameShape(QFrame::NoFrame);
    QPalette pal = m_pArea->palette();
    pal.setColor(QPalette::Base, area);
    pal.setColor(QPalette::Window, area);
    m_pArea->setPalette(pal);
    m_pTypeLabel = new CHyperLink(this);
    m_pTypeLabel->Create(Du(76, 42, 36, 11), this);
    m_pTypeLabel->SetHasLink(false);
    m_pTypeLabel->SetLabel(Text("fileview.addtag.tagtype", QStringLiteral("标签类型:")));
    m_pTypeLabel->move(Du(76, 42, 36, 11).topLeft());
    m_pTypeBox = new QComboBox(this);
    qzui::CreateChild(m_pTypeBox, this, Du(112, 39, 51, 12), IDC_TYPE, qzui::WS_CHILD | qzui::WS_VISIBLE);
    // activated fires only for a choice by the user, so filling the box or setting its index in
    // code does not redraw the offered tags.
    connect(m_pTypeBox, &QComboBox::activated, this, [this] { OnSelchangeType(); });
    m_btnOK = new CXPButton(this);
    m_btnOK->Create(Text("fileview.addtag.ok", QStringLiteral("确定(&O)")), qzui::WS_CHILD | qzui::WS_VISIBLE,
                    QRect(64, 208, 60, 20), this, IDC_OK);
    m_btnCancel = new CXPButton(this);
    m_btnCancel->Create(Text("fileview.addtag.cancel", QStringLiteral("取消(&C)")),
                        qzui::WS_CHILD | qzui::WS_VISIBLE, QRect(138, 208, 60, 20), this, IDC_CANCEL);
    // The area lies within the group box's rectangle, so it has to stay above it to be seen and
    // clicked.
    m_pArea->raise();
    return 0;
}

bool CAddTag::OnInitDialog() {
    SetSysbtnStyle(257);
    SetTitleImage(4096);
    CQZDlgEx::OnInitDialog();
    setWindowTitle(Text("fileview.addtag"));

    m_pTypeBox->clear();
    // The entry for all types carries 0 as its data, which OnSelchangeType turns into the query
    // text "-1"; the other entries carry their type id.
    m_pTypeBox->addItem(Text("docshelf.combo.all"), 0);
    std::vector<stTagTypeInfo> types;
    Store()->GetTagTypeInfo(types);
    for (const stTagTypeInfo& t : types) m_pTypeBox->addItem(QString::fromStdU16String(t.TypeName), t.TypeID);
    m_pTypeBox->setCurrentIndex(0);

    QString text;
    for (const stTagInfo& tag : m_vecTags) text += QString::fromStdU16String(tag.TagName) + u' ';
    m_pEdit->setText(text);
    DrawOfferedTags(QStringLiteral("-1"));
    // Runs once: timerEvent kills the timer on its first tick, then puts the caret behind the last
    // name.
    m_nCaretTimer = startTimer(100);
    return true;
}

void CAddTag::timerEvent(QTimerEvent* e) {
    if (e->timerId() != m_nCaretTimer) return CQZDlgEx::timerEvent(e);
    killTimer(m_nCaretTimer);
    // Timer ids from startTimer are never 0 on success, so 0 stands for no timer pending.
    m_nCaretTimer = 0;
    m_pEdit->setCursorPosition(int(m_pEdit->text().size()));
}

void CAddTag::OnSelchangeType() {
    const int data = m_pTypeBox->currentData().toInt();
    DrawOfferedTags(data == 0 ? QStringLiteral("-1") : QString::number(data));
}

// Shows up to kMaxOffered tags of a type in rows of four, four and two; further tags are left out.
// The links are made on first need and reused for later types.
void CAddTag::DrawOfferedTags(const QString& typeText) {
    // Hides the links of the previous type first, since the new type may have fewer tags and would
    // leave old names standing.
    for (CHyperLink* link : m_links)
        if (link) link->hide();
    std::vector<stTagInfo> tags;
    Store()->GetTypeTagInfo(tags, typeText.toStdU16String());
    int x = 0;
    for (size_t i = 0; i < tags.size() && i < size_t(kMaxOffered); ++i) {
        // Tags 4 and 8 start a new row at the left edge. Within a row each link begins 10 pixels
        // after the one before: widths 30 and 40 give x = 0, 40 and 90.
        if (i == 4 || i == 8) x = 0;
        const int y = i < 4 ? 5 : i < 8 ? 25 : 45;
        CHyperLink*& link = m_links[i];
        if (!link) {
            link = new CHyperLink(m_pArea->viewport());
            link->Create(QRect(0, 0, 10, 20), m_pArea->viewport());
            // Directs the link's clicks to this dialog, where event() takes them.
            link->SetRcvMsgWnd(this);
        }
        link->SetLabel(QString::fromStdU16String(tags[i].TagName));
        link->SetItemData(tags[i].TagID);
        const int tw = link->GetTextWidth();
        link->setGeometry(x, y, tw, 20);
        link->show();
        x += tw + 10;
    }
}

void CAddTag::OnOK() {
    m_vecTags.clear();
    m_strTagIDs.clear();
    std::set<QString> taken;
    for (const QString& name : SplitNames(m_pEdit->text())) {
        const QString id = QString::fromStdU16String(Store()->GetTagIDByName(name.toStdU16String()));
        // Each id is followed by a comma, and the last comma is cut after the loop: ids 3 and 5
        // give "3,5,", then "3,5". An empty field leaves the text and the list empty.
        m_strTagIDs += id + u',';
        // Whole names: "b" is its own tag beside "ab".
        if (taken.insert(name).second) m_vecTags.push_back({id.toInt(), name.toStdU16String()});
    }
    if (m_strTagIDs.endsWith(u',')) m_strTagIDs.chop(1);
    EndDialog(IDOK);
}

void CAddTag::OnCancel() { EndDialog(IDCANCEL); }

bool CAddTag::OnCommand(int id, int code) {
    if (id == IDC_OK) {
        OnOK();
        return true;
    }
    if (id == IDC_CANCEL) {
        OnCancel();
        return true;
    }
    return CQZDlgEx::OnCommand(id, code);
}

bool CAddTag::OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam, intptr_t* result) {
    if (msg == fileview::WM_FV_ADDTAG_APPEND) {
        m_pEdit->setText(AppendName(m_pEdit->text(), m_strLastName));
        m_pEdit->setCursorPosition(0);
        return true;
    }
    return CQZDlgEx::OnMessage(msg, wParam, lParam, result);
}

bool CAddTag::event(QEvent* e) {
    if (auto* click = dynamic_cast<CHyperLinkClickEvent*>(e)) {
        // The posted message carries no name, so it is kept here for OnMessage to read.
        m_strLastName = click->m_strLabel;
        qzui::PostMessageTo(this, fileview::WM_FV_ADDTAG_APPEND);
        return true;
    }
    return CQZDlgEx::event(e);
}

void CAddTag::DrawBackGround(QPainter* dc, QRect& rect) {
    CQZDlgEx::DrawBackGround(dc, rect);
    const QColor bottom = QZColorToQColor(CQZSkin::GetInstance()->m_clrDlgBottomBk);
    // QRect::bottom() is the last row inside the rectangle, hence 29 and not 30: for rows 0 to 241
    // the strip covers 212 to 241. An invalid skin colour leaves the base background.
    if (bottom.isValid()) dc->fillRect(QRect(rect.left(), rect.bottom() - 29, rect.width(), 30), bottom);
}
