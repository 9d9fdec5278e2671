/*
 * Builds the widgets in the constructor, fills them in OnInitDialog and hands the result to Save
 * in OnOK. The docId from LoadHeader splits the path: an item in the library gets its tags, tag
 * links, marks and remark and an enabled OK button, while one outside gets a painted notice and,
 * if it is a file, AskMonitor on a later turn of the event loop. Clicked tag links only change the
 * text in m_tags; nothing is stored before OK. m_head and m_marks are loaded during initialisation
 * and read again when saving.
 */
#include "QZAttribDlg.h"

#include <QApplication>
#include <QComboBox>
#include <QPainter>
#include <QPushButton>
#include <QTimer>

#include "DiskAddMonitor.h"
#include "global/DBProcess.h"
#include "global/KbPrompter.h"
#include "plugincommon/DialogUnits.h"
#include "qzui/QZSkin.h"
#include "qzui/controls/HyperLink.h"
#include "skin/SmallControls.h"
#include "skin/SxGroupBox.h"

namespace qzattrib {

using plugincommon::DluToPixels;

namespace {
// A function-local static, built on first use and shared by every dialog, so a hook stays set
// until it is replaced.
CQZATTRIB::MonitorHook& Hook() {
    static CQZATTRIB::MonitorHook hook;
    return hook;
}

const QColor kLinkBack(241, 253, 249);
// The notice of a file outside the library starts below the header rows.
constexpr int kTextTop = 90;

QColor BottomColour() {
    COLORREF c = CQZSkin::GetInstance()->m_clrDlgBottomBk;
    if (c == QZ_CLR_NONE) return QApplication::palette().color(QPalette::AlternateBase);
    return QColor(static_cast<int>(QZ_GetRValue(c)), static_cast<int>(QZ_GetGValue(c)), static_cast<int>(QZ_GetBValue(c)));
}

CDBProcess* Store() { return CDBProcess::GetInstance(false); }
}  // namespace

void CQZATTRIB::SetMonitorHook(MonitorHook hook) { Hook() = std::move(hook); }

CQZATTRIB::CQZATTRIB(int kind, const QString& text, QWidget* parent) : CQZDlgEx(192, parent), m_kind(kind), m_text(text) {
    setFixedSize(DluToPixels(0, 0, 275, 295).size());
    auto place = [](QWidget* w, int x, int y, int cx, int cy) { w->setGeometry(DluToPixels(x, y, cx, cy)); };
    auto label = [&](const char* key, const QString& fallback, int x, int y, int cx) {
        auto* l = new CHyperLink(this);
        l->SetHasLink(false);
        l->SetLabel(Text(key, fallback));
        place(l, x, y, cx, 10);
        m_labels.push_back(l);
        return l;
    };
    auto field = [&](int y) {
        auto* l = new CHyperLink(this);
        l->SetHasLink(false);
        place(l, 48, y, 215, 10);
        return l;
    };
    // Has to stay the first label() call: OnInitDialog shows or hides this text as m_labels[0].
    label("qzattrib.qzattribdlg.category", QStringLiteral("类别:"), 10, 24, 36);
    m_category = field(24);
    label("qzattrib.qzattribdlg.title", QStringLiteral("标题:"), 10, 38, 36);
    m_title = field(38);
    label("qzattrib.qzattribdlg.path", QStringLiteral("路径:"), 10, 52, 36);
    m_path = field(52);
    // Holds the tag, mark, author and remark controls, so one hide() removes them together. It
    // covers the whole dialog, which keeps its children's coordinates equal to the dialog's, and
    // is lowered so that it does not lie over the header texts made before it.
    m_fields = new QWidget(this);
    m_fields->setGeometry(rect());
    m_fields->lower();
    label("qzattrib.qzattribdlg.tags", QStringLiteral("标签:"), 10, 68, 36)->setParent(m_fields);
    m_tags = new CEditEx(m_fields);
    m_tags->setMaxLength(kMaxTagsText);
    place(m_tags, 48, 66, 215, 13);
    m_common = new CSxGroupBox(m_fields);
    m_common->SetText(Text("qzattrib.qzattribdlg.common", QStringLiteral("常用标签")));
    place(m_common, 8, 84, 259, 80);
    label("qzattrib.qzattribdlg.tagtype", QStringLiteral("标签类型:"), 14, 98, 40)->setParent(m_fields);
    m_tagTypes = new QComboBox(m_fields);
    place(m_tagTypes, 56, 96, 110, 12);
    m_linkArea = new QWidget(m_fields);
    m_linkArea->setObjectName(QStringLiteral("1092"));
    m_linkArea->setAutoFillBackground(true);
    QPalette pal = m_linkArea->palette();
    pal.setColor(QPalette::Window, kLinkBack);
    m_linkArea->setPalette(pal);
    place(m_linkArea, 14, 112, 247, 46);
    label("qzattrib.qzattribdlg.marks", QStringLiteral("标注:"), 10, 170, 36)->setParent(m_fields);
    m_markArea = new QWidget(m_fields);
    m_markArea->setObjectName(QStringLiteral("1145"));
    place(m_markArea, 48, 170, 215, 44);
    auto* authorLabel = label("qzattrib.qzattribdlg.author", QStringLiteral("作者:"), 10, 220, 36);
    authorLabel->setParent(m_fields);
    authorLabel->hide();
    m_author = new QComboBox(m_fields);
    m_author->setEditable(true);
    place(m_author, 48, 218, 120, 12);
    // While this box is hidden OnOK reports authorShown as false, and Save then leaves the stored
    // author alone.
    m_author->hide();
    label("qzattrib.qzattribdlg.remark", QStringLiteral("备注:"), 10, 224, 36)->setParent(m_fields);
    m_remark = new CEditEx(m_fields);
    place(m_remark, 48, 222, 215, 13);
    m_ok = new QPushButton(Text("idbtnok", QStringLiteral("确定")), this);
    place(m_ok, 80, 270, 50, 14);
    m_cancel = new QPushButton(Text("idbtncancel", QStringLiteral("取消")), this);
    place(m_cancel, 145, 270, 50, 14);
    m_ok->setEnabled(false);
    connect(m_ok, &QPushButton::clicked, this, &CQZATTRIB::OnOK);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    // textEdited fires for typing but not for setText(), so loading the remark in FillMarks does
    // not count as a change.
    connect(m_remark, &QLineEdit::textEdited, this, [this] { m_remarkChanged = true; });
    // activated fires only on a user's choice, so filling the box and setting its index in
    // OnInitDialog runs no query from here.
    connect(m_tagTypes, &QComboBox::activated, this, [this](int index) {
        QString id = QString::number(m_tagTypes->itemData(index).toInt());
        // The entry for all types holds 0, but the tag query is given -1 for it, as in the first
        // load.
        ShowTypeTags(id == QLatin1String("0") ? QStringLiteral("-1") : id);
    });
}

bool CQZATTRIB::OnInitDialog() {
    SetSysbtnStyle(256);
    SetTitleImage(4096);
    bool ok = CQZDlgEx::OnInitDialog();
    m_head = LoadHeader(Store(), m_kind, m_text);
    setWindowTitle(m_head.caption);
    m_category->SetLabel(m_head.category);
    m_title->SetLabel(m_head.title);
    m_path->SetLabel(m_head.path);
    m_labels[0]->setVisible(m_head.showCategory);
    m_category->setVisible(m_head.showCategory);
    if (!InLibrary(m_head.docId)) {
        m_fields->hide();
        // Deferred until the event loop runs, because AskMonitor opens a nested dialog and then
        // closes this one, which must not happen in the middle of initialising. A site outside the
        // library only gets the notice.
        if (m_kind == kKindFile) QTimer::singleShot(0, this, &CQZATTRIB::AskMonitor);
        return ok;
    }
    CDBProcess* store = Store();
    m_tagTypes->clear();
    m_tagTypes->addItem(Text("docshelf.combo.all", QStringLiteral("全部")), 0);
    std::vector<stTagTypeInfo> types;
    store->GetTagTypeInfo(types);
    for (const stTagTypeInfo& t : types) m_tagTypes->addItem(QString::fromStdU16String(t.TypeName), t.TypeID);
    m_tagTypes->setCurrentIndex(0);
    std::vector<stTagInfo> tags;
    store->GetDocTagInfo(m_head.docId.toStdU16String(), tags);
    QStringList names;
    for (const stTagInfo& t : tags) names << QString::fromStdU16String(t.TagName);
    m_tags->setText(names.join(QLatin1Char(' ')));
    ShowTypeTags(QStringLiteral("-1"));
    FillMarks();
    m_ok->setEnabled(true);
    // Brought to the front once shown, the caret after the tags.
    QTimer::singleShot(100, this, [this] {
        m_tags->setFocus();
        m_tags->setCursorPosition(m_tags->text().size());
        raise();
        activateWindow();
    });
    return ok;
}

void CQZATTRIB::AskMonitor() {
    CDiskAddMonitor monitor;
    monitor.SetFolder(FolderOf(m_head.filePath), false);
    if (Hook()) Hook()(monitor);
    // The answer is not looked at: this dialog closes as rejected even after an import, and the
    // file has to be opened again to edit its attributes.
    monitor.exec();
    hide();
    done(QDialog::Rejected);
}

void CQZATTRIB::ShowTypeTags(const QString& typeId) {
    // Links are reused between calls; hiding them all first keeps leftovers from a longer list out
    // of sight.
    for (CHyperLink* link : m_links) link->hide();
    std::vector<stTagInfo> rows;
    if (CDBProcess* store = Store()) store->GetTypeTagInfo(rows, typeId.toStdU16String());
    int x = 0, y = 3;
    for (size_t i = 0; i < rows.size() && i < 10; ++i) {
        // The pool grows one link at a time, so i never exceeds its size, and the click is
        // connected once per link however often it is refilled.
        if (i == m_links.size()) {
            auto* link = new CHyperLink(m_linkArea);
            link->SetHasLink(true);
            connect(link, &CHyperLink::linkClicked, this,
                    [this](CHyperLink*, const QString&, const QString& text) { OnTagLink(text); });
            m_links.push_back(link);
        }
        CHyperLink* link = m_links[i];
        link->SetLabel(QString::fromStdU16String(rows[i].TagName));
        link->SetItemData(rows[i].TagID);
        // Five links to a row: the sixth starts again at x 0, with y going from 3 to 23.
        if (i == 5) {
            x = 0;
            y += 20;
        }
        int w = link->fontMetrics().horizontalAdvance(link->text()) + 4;
        link->setGeometry(x, y, w, 20);
        link->show();
        x += w + 10;
    }
}

void CQZATTRIB::OnTagLink(const QString& label) {
    m_lastTag = label;
    QString tags = AppendTag(m_tags->text(), label);
    // A link may take the text past the box's limit; OK refuses it then.
    m_tags->setMaxLength(std::max<int>(kMaxTagsText, tags.size()));
    // setText() cuts at the maximum length, so the limit has to be raised before it: 200
    // characters plus the tag "more" make 206 with the two spaces.
    m_tags->setText(tags);
    m_tags->setFocus();
    m_tags->setCursorPosition(tags.size());
}

// Only the first eight marks get a box; m_marks keeps the full list so that OnOK can pass on the
// carried ones past the eighth. Boxes are added and never cleared, which fits the single call from
// OnInitDialog.
void CQZATTRIB::FillMarks() {
    QString remark;
    m_marks = LoadMarks(Store(), m_head.docId, &remark);
    for (size_t i = 0; i < m_marks.size() && i < static_cast<size_t>(kMarkBoxes); ++i) {
        auto* box = new CCheckBoxEx(m_markArea);
        box->setText(m_marks[i].name);
        box->setObjectName(QString::number(2002 + i));
        box->setGeometry(90 * (i % 4), 20 * (i / 4), 80, 20);
        box->setChecked(m_marks[i].carried);
        box->setProperty("markId", m_marks[i].id);
        if (auto font = CQZSkin::GetInstance()->GetLangFontInfo(1, 1)) box->setFont(*font);
        box->show();
        m_markBoxes.push_back(box);
    }
    m_remark->setText(remark);
}

void CQZATTRIB::OnOK() {
    SaveInput in;
    in.docId = m_head.docId;
    in.tagsText = m_tags->text();
    for (CCheckBoxEx* box : m_markBoxes)
        if (box->isChecked()) in.marks.push_back(box->property("markId").toInt());
    // Without these ids the save would drop marks the user had no box to see.
    for (int id : KeptMarks(m_marks)) in.marks.push_back(id);
    in.authorShown = m_author->isVisible();
    in.author = m_author->currentText();
    in.remarkChanged = m_remarkChanged;
    in.remark = m_remark->text();
    // The dialog closes only on Saved; after either message it stays open with the entered values.
    switch (Save(Store(), in)) {
    case SaveResult::Saved:
        accept();
        return;
    case SaveResult::TooLong:
        KbPrompter::Get().Message("qzattrib.qzattribdlg.toolong", u"");
        return;
    case SaveResult::Failed:
        KbPrompter::Get().Message("qzattrib.qzattribdlg.savefailed", u"");
        return;
    }
}

void CQZATTRIB::paintEvent(QPaintEvent* event) {
    CQZDlgEx::paintEvent(event);
    QPainter painter(this);
    painter.fillRect(QRect(QPoint(1, height() - 40), QPoint(width() - 3, height() - 3)), BottomColour());
    if (InLibrary(m_head.docId)) return;
    if (auto font = CQZSkin::GetInstance()->GetLangFontInfo(1, 1)) painter.setFont(*font);
    painter.setPen(palette().color(QPalette::WindowText));
    // Baselines at y 140, 160 and 180 fall in the area that the hidden m_fields leaves free.
    painter.drawText(30, 50 + kTextTop, Text("qzattrib.qzattribdlg.cannotattrib", QStringLiteral("该文件不在QZ知识库中，")));
    painter.drawText(30, 70 + kTextTop, Text("qzattrib.qzattribdlg.monitor", QStringLiteral("请先将其所在目录添加为监控目录，")));
    painter.drawText(30, 90 + kTextTop, Text("qzattrib.qzattribdlg.addattrib", QStringLiteral("然后再添加属性。")));
}

}  // namespace qzattrib
