// The attributes page of the file-information frame.
#include "fileview/FileViewDlg.h"

#include <QDateTime>
#include <QKeyEvent>
#include <QPainter>

#include "FvCommon.h"
#include "fileview/AddTag.h"
#include "fileview/FileViewMsg.h"
#include "fileview/MainFileInfoDlg.h"
#include "global/DBProcess.h"
#include "qzui/QZSkin.h"
#include "qzui/WndMsg.h"
#include "qzui/controls/HyperLink.h"
#include "qzui/controls/XPButton.h"
#include "skin/SmallControls.h"

using fileview::detail::Store;
using fileview::detail::Text;

namespace {
std::u16string U(const QString& s) { return s.toStdU16String(); }
QString Q(const std::u16string& s) { return QString::fromStdU16String(s); }
}  // namespace

CFileViewDlg::CFileViewDlg(QWidget* parent) : QDialog(parent) {}

CFileViewDlg::~CFileViewDlg() = default;

// Reuses the hyperlink control as plain text by switching its link off. The page is the Qt parent,
// so the labels are deleted with it.
CHyperLink* CFileViewDlg::MakeLabel(const QString& text) {
    auto* link = new CHyperLink(this);
    link->Create(QRect(0, 0, 40, 20), this);
    link->SetHasLink(false);
    link->SetLabel(text);
    return link;
}

// Makes the fixed controls once and leaves the page hidden until the frame's LayoutPages shows it.
// Tag links and mark boxes are not made here: DrawTagInfo and DrawMarkInfo create them when first
// needed, so other code must expect null entries in those arrays.
bool CFileViewDlg::Create(CMainFileInfoDlg* frame) {
    m_pFrame = frame;
    // Qt::Widget drops the dialog's window flag, so the page lies inside the frame instead of
    // being a window of its own.
    setParent(frame, Qt::Widget);
    m_lblTitle = MakeLabel(Text("fileview.title"));
    m_lblPath = MakeLabel(Text("fileview.path"));
    m_lblTag = MakeLabel(Text("fileview.tag"));
    m_lblMark = MakeLabel(Text("fileview.label"));
    m_lblRemark = MakeLabel(Text("fileview.remark"));
    m_lblTitleValue = MakeLabel(QString());
    m_lblPathValue = MakeLabel(QString());
    m_lblTag->move(10, 40);

    m_pRemarkEdit = new CEditEx(this);
    qzui::CreateChild(m_pRemarkEdit, this, QRect(50, 95, 200, 60), IDC_REMARK, qzui::WS_CHILD | qzui::WS_VISIBLE);
    // Typing in the remark comes back to event() as WM_EDITEX_CHAR, which marks the page modified.
    m_pRemarkEdit->SetRcvMsgWnd(this);

    m_btnSave = new CXPButton(this);
    m_btnSave->Create(Text("fileview.saveattribute"), qzui::WS_CHILD | qzui::BS_OWNERDRAW, QRect(10, 165, 60, 20), this,
                      IDC_SAVE);
    m_btnSmart = new CXPButton(this);
    m_btnSmart->Create(Text("fileview.smart related"), qzui::WS_CHILD, QRect(80, 165, 60, 20), this, IDC_SMART);
    m_btnSave->hide();
    m_btnSmart->hide();
    hide();
    return true;
}

void CFileViewDlg::SetTagLabelShow(bool show) {
    for (CHyperLink* link : m_tagLinks)
        if (link) link->setVisible(show);
    if (m_pAddLink) m_pAddLink->setVisible(show);
}

// Sets up the top rows by kind: 1 shows a file's path, 2 a site's title and address, and 0, a
// search, neither. Both document kinds share the path labels at different heights, so each branch
// places them again.
void CFileViewDlg::DrawFileInfo(int kind, const QString& id, const QString&) {
    if (kind == 1) {
        // A path of up to 32 characters is shown whole; from 33 on only the part after the last
        // slash fits the row. Without a slash lastIndexOf gives -1, and mid(0) keeps the whole
        // text.
        if (m_strPath.size() < 33) {
            m_lblPath->SetLabel(Text("fileview.path"));
            m_lblPathValue->SetLabel(m_strPath);
        } else {
            m_lblPath->SetLabel(Text("fileview.file"));
            m_lblPathValue->SetLabel(m_strPath.mid(m_strPath.lastIndexOf(u'/') + 1));
        }
        m_lblPath->setGeometry(10, 10, 240, 20);
        m_lblPathValue->setGeometry(50, 10, 240, 20);
        m_lblTitle->hide();
        m_lblTitleValue->hide();
        m_lblPath->show();
        m_lblPathValue->show();
    } else if (kind == 2) {
        stSiteInfo site;
        Store()->GetSiteRecByID(U(id), site);
        m_lblTitleValue->SetLabel(Q(site.DocName));
        m_lblTitle->setGeometry(10, 10, 240, 20);
        m_lblTitleValue->setGeometry(50, 10, 240, 20);
        m_lblPathValue->SetLabel(Q(site.qzpDocName));
        m_lblPath->setGeometry(10, 25, 240, 20);
        m_lblPathValue->setGeometry(50, 25, 240, 20);
        m_lblTitle->show();
        m_lblTitleValue->show();
        m_lblPath->show();
        m_lblPathValue->show();
    }
    m_btnSave->setEnabled(m_bModified != 0);
    m_btnSave->show();
    // The related button starts hidden after each full refresh; WM_FV_SMARTBTN with lParam 1
    // brings it up once a tag or mark has been clicked.
    m_btnSmart->hide();
    m_btnSmart->setEnabled(true);
    if (kind == 1 || kind == 2) {
        m_btnSmart->setText(Text("fileview.smart related"));
    } else if (kind == 0) {
        m_btnSmart->setText(Text("fileview.searchresult"));
        m_lblTitle->hide();
        m_lblTitleValue->hide();
        m_lblPath->hide();
        m_lblPathValue->hide();
        // The remark stays hidden for a search, because DrawRemarkInfo returns early for the
        // document id "0" and so does not show it again.
        m_lblRemark->hide();
        m_pRemarkEdit->hide();
        m_btnSave->hide();
    }
}

// Lays the tags out as flowing text and puts the "++" link after the last one. Links are kept and
// reused between documents, so all are hidden first and only those needed now are shown again. It
// also rebuilds m_strTagIDs, which the related search takes over.
void CFileViewDlg::DrawTagInfo(const QString& id) {
    for (CHyperLink* link : m_tagLinks)
        if (link) link->hide();
    if (m_pAddLink) m_pAddLink->hide();
    m_strTagIDs.clear();

    int x = 50, y = 40;
    const QRect label = m_lblTag->geometry();
    // A search has no file rows above the tags, so its tags start at 20 instead of 40.
    if (m_nKind == 0) {
        m_lblTag->setGeometry(label.x(), 20, label.width(), label.height());
        y = 20;
    } else {
        m_lblTag->setGeometry(label.x() > 0 ? label.x() : 10, 40, label.width(), label.height());
    }
    m_lblTag->show();
    const int client = width();
    const size_t count = std::min(m_vecTags.size(), size_t(kMaxTags));
    for (size_t i = 0; i < count; ++i) {
        const stTagInfo& tag = m_vecTags[i];
        m_strTagIDs += QString::number(tag.TagID) + u',';
        // A reference to the array slot, so that a link created below is stored for the next
        // refresh.
        CHyperLink*& link = m_tagLinks[i];
        if (!link) {
            link = new CHyperLink(this);
            link->Create(QRect(0, 0, 10, 20), this);
            link->SetRcvMsgWnd(this);
        }
        link->SetLabel(Q(tag.TagName));
        // The id comes back in the click event, where OnHyperClick uses it to choose the tag whose
        // files are listed.
        link->SetItemData(tag.TagID);
        const int tw = link->GetTextWidth();
        // Wraps when the text and a 10 pixel margin do not fit. On a page 300 wide, a 60 wide tag
        // at x 230 needs exactly 300 and stays; at x 231 it moves to the next row, 25 lower, back
        // at x 50.
        if (client < tw + x + 10) {
            y += 25;
            x = 50;
        }
        // The control keeps the link's own 4 pixels beyond the text.
        link->setGeometry(x, y, tw + 4, 20);
        link->show();
        x += tw + 10;
    }
    if (!m_pAddLink) {
        m_pAddLink = new CHyperLink(this);
        m_pAddLink->Create(QRect(0, 0, 10, 20), this);
        m_pAddLink->SetRcvMsgWnd(this);
    }
    // OnHyperClick recognises the add link by this very text, so the two must change together.
    m_pAddLink->SetLabel(QStringLiteral("++"));
    m_pAddLink->SetItemData(0);
    m_pAddLink->SetDocID(id);
    const int tw = m_pAddLink->GetTextWidth();
    if (client > 0 && client < tw + x + 10) {
        y += 25;
        x = 50;
    }
    m_pAddLink->setGeometry(x, y, tw + 4, 20);
    m_pAddLink->show();
    // The loop ends each id with a comma: tags 3 and 7 give "3,7,", which becomes "3,7" here.
    if (m_strTagIDs.endsWith(u',')) m_strTagIDs.chop(1);
}

// Needs DrawTagInfo to have run before: the add link must exist, and its position decides where
// the marks begin. With the link at y 40 and 20 high, the marks start at 70.
void CFileViewDlg::DrawMarkInfo(const QString& id) {
    const int top = m_pAddLink->geometry().y() + m_pAddLink->height() + 10;
    const QRect label = m_lblMark->geometry();
    m_lblMark->setGeometry(10, top, label.width(), label.height());
    m_lblMark->show();

    std::vector<stMarkInfo> marks;
    Store()->GetDocMarkInfo(U(id), marks);
    m_mapMark.clear();
    m_vecUnboxedMarks.clear();
    const auto font = CQZSkin::GetInstance()->GetLangFontInfo(2, 1);
    int row = 95;
    for (size_t i = 0; i < marks.size(); ++i) {
        const stMarkInfo& mark = marks[i];
        if (i >= size_t(kMaxMarks)) {
            // A carried mark without a box cannot be ticked or cleared here. It is remembered so
            // that OnbtnSave can pass it on with the ticked ones; otherwise it would be absent
            // from the saved list.
            if (mark.Carried) m_vecUnboxedMarks.push_back(Q(mark.MarkID));
            continue;
        }
        // The control id encodes the box index. OnBtnMarkClick subtracts IDC_MARK0 to get back to
        // the box, and OnCommand accepts ids only up to IDC_MARK0 + 8.
        const int ctrlId = IDC_MARK0 + int(i);
        CCheckBoxEx*& box = m_markBoxes[i];
        if (!box) {
            box = new CCheckBoxEx(this);
            qzui::CreateChild(box, this, QRect(0, 0, 60, 20), ctrlId, qzui::WS_CHILD | qzui::WS_VISIBLE);
            box->SetRcvMsgWnd(this);
        }
        box->setText(Q(mark.MarkName));
        box->m_bWholeClick = m_nKind == 0 ? 1 : 0;
        box->setChecked(mark.Carried != 0);
        // With several carried marks the last remark stays in the edit. For a real document
        // DrawRemarkInfo then replaces it with the document's own remark.
        if (mark.Carried) m_pRemarkEdit->setText(Q(mark.Remark));
        m_mapMark[ctrlId] = Q(mark.MarkID).toInt();
        // The id is kept as text for saving, while m_mapMark holds it as a number for the related
        // search.
        box->setProperty("markId", Q(mark.MarkID));
        // Three boxes to a row: index 4 gets column 1 and row 1, so x is 120 and y is top + 20.
        const int c = int(i) % 3, r = int(i) / 3;
        box->setGeometry(50 + 70 * c, top + 20 * r, 60, 20);
        box->setEnabled(true);
        if (font) box->setFont(*font);
        box->show();
        // The remark row moves down 25 for every three marks: two marks leave it at 95, three to
        // five put it at 120, and the buttons then lie at 190. DrawRemarkInfo may still move the
        // remark, but not the buttons.
        row = 95 + 25 * ((int(i) + 1) / 3);
        m_lblRemark->setGeometry(10, row, std::max(30, m_lblRemark->GetTextWidth() + 4), 20);
        m_pRemarkEdit->setGeometry(50, row, 200, 60);
        m_btnSave->setGeometry(10, row + 70, 60, 20);
        m_btnSmart->setGeometry(80, row + 70, 60, 20);
    }
    // Boxes left from a longer list must be hidden, since saving and the remark layout count every
    // box that is not hidden.
    for (size_t i = marks.size(); i < size_t(kMaxMarks); ++i)
        if (m_markBoxes[i]) m_markBoxes[i]->hide();
    m_nRemarkRow = row;
}

// Fits the remark between the marks and the save button, so it must run after DrawMarkInfo has
// placed both. An empty id or "0" means no document and changes nothing.
void CFileViewDlg::DrawRemarkInfo(const QString& id) {
    if (id.isEmpty() || id == u"0") return;
    const QString remark = Q(Store()->GetRemarkByDocID(U(id)));
    // Below the marks, or below their label when there is none: never over the path and tags.
    int b = m_lblMark->isHidden() ? 0 : m_lblMark->geometry().y() + m_lblMark->height();
    // isHidden tells the box's own state. isVisible would be false for every box while the page
    // itself is still hidden.
    for (CCheckBoxEx* box : m_markBoxes)
        if (box && !box->isHidden()) b = std::max(b, box->geometry().y() + box->height());
    b += 10;
    // Set even when the edit ends up hidden for lack of room, because OnbtnSave reads the remark
    // from the edit.
    m_pRemarkEdit->setText(remark);
    // Down to 180, and clear of the save button below it.
    int h = 180 - b;
    // With one row of marks from 70 to 90, b is 100 and h is 80. The save button at 165 leaves 165
    // - 5 - 100, so h becomes 60.
    if (m_btnSave && !m_btnSave->isHidden() && m_btnSave->y() > b) h = std::min(h, m_btnSave->y() - 5 - b);
    if (h > 20) {
        m_lblRemark->setGeometry(10, b, m_lblRemark->GetTextWidth() + 4, 20);
        m_pRemarkEdit->setGeometry(50, b, 200, h);
        m_lblRemark->show();
        m_pRemarkEdit->show();
    } else {
        m_lblRemark->hide();
        m_pRemarkEdit->hide();
    }
}

// The order of the draws matters: the tags place the add link, the marks start below it, and the
// remark goes below the marks. With reread false the tags in m_vecTags are drawn as they are,
// which keeps picks that are not saved yet.
void CFileViewDlg::OnRefesh(bool reread, bool withFileInfo) {
    if (reread) {
        m_vecTags.clear();
        Store()->GetDocTagInfo(U(m_strDocID), m_vecTags);
    }
    if (withFileInfo) DrawFileInfo(m_nKind, m_strDocID, m_strPath);
    DrawTagInfo(m_strDocID);
    DrawMarkInfo(m_strDocID);
    DrawRemarkInfo(m_strDocID);
}

// Writes the marks, the remark and the tags as they stand on the page, replacing the document's
// tag links as a whole. Enter, the save button and the frame's question on closing all end up
// here.
void CFileViewDlg::OnbtnSave() {
    // A search shows no document: there is nothing to save.
    if (m_nKind == 0) return;
    QStringList markIds;
    for (size_t i = 0; i < m_markBoxes.size(); ++i) {
        CCheckBoxEx* box = m_markBoxes[i];
        if (box && !box->isHidden() && box->isChecked()) markIds << box->property("markId").toString();
    }
    for (const QString& kept : m_vecUnboxedMarks) markIds << kept;
    const std::u16string doc = U(m_strDocID);
    CDBProcess* store = Store();
    const std::u16string time = U(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    bool saved = false;
    {
        // The marks and every tag link together: a failure leaves the old ones.
        CDBProcess::CTransaction unit(store);
        bool ok = store->SaveMarkInfo(doc, U(markIds.join(u',')), U(m_pRemarkEdit->text()));
        if (ok) {
            // All links go first and the full m_vecTags is written back, so a tag taken off the
            // list disappears. The list is not cut at kMaxTags, so tags without a link on the page
            // are saved too.
            store->DeleteDocTagByDocID(doc);
            for (const stTagInfo& tag : m_vecTags) {
                std::u16string type;
                if (store->SaveDocTag(doc, tag.TagName, type, time) != 1) {
                    ok = false;
                    break;
                }
            }
        }
        saved = ok && unit.Commit();
    }
    // After a failure the page stays modified and the button enabled, so the user can try again.
    if (!saved) return;
    store->UpdateDocTagListByDocID(doc);
    m_bModified = 0;
    m_btnSave->setEnabled(false);
}

void CFileViewDlg::OnOK() { OnbtnSave(); }

void CFileViewDlg::SetModified() {
    m_bModified = 1;
    m_btnSave->setEnabled(true);
}

// Lets the user edit a copy of the tags; cancelling leaves the page's own list untouched. Accepted
// tags are only shown and marked modified here, and reach the store with OnbtnSave.
void CFileViewDlg::OpenAddTag() {
    CAddTag dlg(this);
    dlg.m_vecTags = m_vecTags;
    // While the frame is busy CFileViewShow::IsPtInDlg answers true wherever the cursor is, so the
    // window counts as in use during the modal dialog.
    if (m_pFrame) m_pFrame->SetBusy(true);
    const int result = dlg.DoModal();
    if (m_pFrame) m_pFrame->SetBusy(false);
    if (result != IDOK) return;
    m_vecTags = dlg.m_vecTags;
    // lParam 1 redraws without reading the store, which would replace the new picks with the saved
    // tags.
    qzui::SendMessageTo(this, fileview::WM_FV_REFRESH_TAG, 0, 1);
    // After a tag click the lower page lists that tag's files, so the related list is refreshed
    // only when no tag click is in force.
    if (!m_bTagClick && m_pFrame) {
        m_pFrame->m_SmartAccDlg.m_strTagIDs = dlg.m_strTagIDs;
        qzui::PostMessageTo(&m_pFrame->m_SmartAccDlg, fileview::WM_FV_REFRESH_SMART);
    }
    SetModified();
}

// A tag click switches the lower page to the files of that tag. The first such click also brings
// up the related button, the way back to the related list; m_bTagClick stops later clicks from
// asking for it again.
void CFileViewDlg::OnHyperClick(const QString& itemData, const QString& label) {
    if (label == u"++") {
        OpenAddTag();
        return;
    }
    if (!m_bTagClick) {
        qzui::PostMessageTo(this, fileview::WM_FV_SMARTBTN, 0, 1);
        m_bTagClick = 1;
    }
    if (!m_pFrame) return;
    m_pFrame->SetMode(1);
    qzui::PostMessageTo(m_pFrame, fileview::WM_FV_RELAYOUT);
    // Set after the relayout is posted but still in time, since posted messages are handled only
    // once control is back in the event loop.
    m_pFrame->m_TagFileDlg.m_nTagID = itemData.toInt();
    m_pFrame->m_TagFileDlg.m_strTagName = label;
    qzui::PostMessageTo(&m_pFrame->m_TagFileDlg, fileview::WM_FV_REFRESH_TAGFILE);
}

// For a document, the related list is searched by the one mark clicked. For a search, all ticked
// marks are gathered and joined with commas, so each click narrows or widens the same query.
void CFileViewDlg::OnBtnMarkClick(int ctrlId) {
    const auto it = m_mapMark.find(ctrlId);
    if (it == m_mapMark.end() || !m_pFrame) return;
    m_bTagClick = 0;
    m_pFrame->SetMode(0);
    CSmartAccDlg& related = m_pFrame->m_SmartAccDlg;
    if (m_nKind == 1 || m_nKind == 2) {
        related.m_nKind = 1;
        related.m_strID = QString::number(it->second);
        related.m_strTagIDs.clear();
        qzui::PostMessageTo(this, fileview::WM_FV_SMARTBTN, 0, 1);
    } else if (m_nKind == 0) {
        QStringList ticked;
        for (const auto& [id, mark] : m_mapMark) {
            CCheckBoxEx* box = m_markBoxes[size_t(id - IDC_MARK0)];
            if (box && box->isChecked()) ticked << QString::number(mark);
        }
        related.m_strMarkIDs = ticked.join(u',');
    }
    qzui::PostMessageTo(&related, fileview::WM_FV_REFRESH_SMART);
    qzui::PostMessageTo(m_pFrame, fileview::WM_FV_RELAYOUT);
}

// Returns the lower page to the documents related to this one, undoing the switch made by a tag or
// mark click.
void CFileViewDlg::OnbtnSmartAss() {
    if (!m_pFrame) return;
    m_pFrame->SetMode(0);
    qzui::PostMessageTo(m_pFrame, fileview::WM_FV_RELAYOUT);
    CSmartAccDlg& related = m_pFrame->m_SmartAccDlg;
    // Kind 2 is a search, whose criteria must survive; otherwise kind, id and tags are set back
    // from a mark to the document.
    if (related.m_nKind != 2) {
        related.m_nKind = 0;
        related.m_strID = m_strDocID;
        related.m_strTagIDs = m_strTagIDs;
    }
    qzui::PostMessageTo(&related, fileview::WM_FV_REFRESH_SMART);
    qzui::PostMessageTo(this, fileview::WM_FV_SMARTBTN, 0, 0);
    m_bTagClick = 0;
}

void CFileViewDlg::OnCommand(int id) {
    if (id == IDC_SAVE) OnbtnSave();
    else if (id == IDC_SMART) OnbtnSmartAss();
    else if (id >= IDC_MARK0 && id <= IDC_MARK0 + 8) OnBtnMarkClick(id);
}

// Link clicks come as their own event class and are tested before the general messages. For both
// refresh messages lParam 0 reads the tags from the store again, and any other value keeps those
// in memory. A message not listed here is consumed as well.
bool CFileViewDlg::event(QEvent* e) {
    if (auto* click = dynamic_cast<CHyperLinkClickEvent*>(e)) {
        OnHyperClick(click->m_strItemData, click->m_strLabel);
        return true;
    }
    const qzplat::CMessageEvent* m = qzui::AsMessage(e);
    if (!m) return QDialog::event(e);
    switch (m->msg) {
        case qzui::WM_COMMAND: OnCommand(int(qzui::LoWord(m->wParam))); break;
        case fileview::WM_FV_REFRESH_ATTRIB: OnRefesh(m->lParam == 0, true); break;
        case fileview::WM_FV_REFRESH_TAG: OnRefesh(m->lParam == 0, false); break;
        case fileview::WM_FV_SMARTBTN:
            m_btnSmart->setVisible(m->lParam != 0);
            repaint();
            break;
        case skin::WM_EDITEX_CHAR:
        case skin::WM_CHECKBOXEX_BOX: SetModified(); break;
        default: break;
    }
    return true;
}

void CFileViewDlg::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        OnOK();
        return;
    }
    // QDialog would reject on Escape and hide this page inside its frame, so the key is swallowed.
    if (e->key() == Qt::Key_Escape) return;
    QDialog::keyPressEvent(e);
}

void CFileViewDlg::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const CQZSkin* skin = CQZSkin::GetInstance();
    const QColor back = QZColorToQColor(skin->m_clrNormalBack);
    p.fillRect(rect(), back.isValid() ? back : QColor(Qt::white));
    const QColor board = QZColorToQColor(skin->m_clrFrameBoard);
    if (board.isValid()) p.fillRect(QRect(0, height() - 3, width(), 3), board);
}
