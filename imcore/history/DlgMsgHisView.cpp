/*
 * Shows one conversation page by page and lets the user move through it, look for a keyword or a
 * day, clear it, and act on pictures, files and links in the text. The page buttons go through
 * ShowPage, while the search and the calendar ask the base class for a page number and pass it to
 * ShowFound, which shows that page and selects the hit. UpdatePageControls follows each page
 * change and ends in Layout. Clicks and right clicks in the text arrive through event. Dialogs,
 * menu and desktop are reached through replaceable function members.
 */
#include "DlgMsgHisView.h"

#include <QCursor>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QTextDocument>
#include <QUrl>

#include "HisViewActions.h"
#include "ImLang.h"
#include "qzbase/AppLog.h"
#include "qzui/QZColor.h"
#include "qzui/QZSkin.h"
#include "qzui/WndMsg.h"
#include "skin/MsgMarkup.h"
#include "skin/RichEditCtrlEx.h"
#include "srvlink/DBManager.h"
#include "talkhub/ImEngine.h"
#include "talkhub/TalkhubModule.h"

namespace talkhub::history {

namespace {

// QZ_CLR_NONE means the skin sets no colour here, so the fallback is used.
QColor SkinColour(COLORREF c, QColor fallback) { return c == QZ_CLR_NONE ? fallback : QZColorToQColor(c); }

// The command id travels in the action's data, where the menu tracker reads it after the choice.
QAction* Item(QMenu& menu, const char* key, int id, bool enabled = true) {
    QAction* a = menu.addAction(LangText(key));
    a->setData(id);
    a->setEnabled(enabled);
    return a;
}

// "a|b|c|d||" into the dialog's "a (b);;c (d)" form.
QString DialogFilter(const QString& filter) {
    // Skipping empty parts drops the closing bars and leaves name and pattern pairs. A name that
    // already has a parenthesis stays as it is: "GIF Files (*.gif)|*.gif||" becomes "GIF Files
    // (*.gif)".
    const QStringList parts = filter.split(u'|', Qt::SkipEmptyParts);
    QStringList out;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        out << (parts[i].contains(u'(') ? parts[i] : parts[i] + QStringLiteral(" (") + parts[i + 1] + u')');
    return out.join(QStringLiteral(";;"));
}

}  // namespace

CDlgMsgHisView::CDlgMsgHisView(IMsgHistoryWindow& window, QWidget* parent)
    : CDlgBaseMsgView(261, parent), m_window(window) {
    // Plain widget flags keep the page embedded in its parent instead of being a window of its
    // own.
    setWindowFlags(Qt::Widget);
    m_msgView.setParent(this);
    qzui::SetDlgCtrlID(&m_msgView, 29001);
    const std::pair<QWidget*, int> ids[] = {
        {&m_keyLabel, IDC_KEYLABEL}, {&m_keyword, IDC_KEYWORD}, {&m_search, IDC_SEARCH}, {&m_day, IDC_DAY},
        {&m_calButton, IDC_CALBTN},  {&m_calendar, IDC_CALENDAR}, {&m_first, IDC_FIRST}, {&m_prev, IDC_PREV},
        {&m_pageFrom, IDC_PAGEFROM}, {&m_page, IDC_PAGE},        {&m_pageOf, IDC_PAGEOF}, {&m_next, IDC_NEXT},
        {&m_last, IDC_LAST},         {&m_notFound, IDC_NOTFOUND}};
    for (const auto& [w, id] : ids) {
        w->setParent(this);
        qzui::SetDlgCtrlID(w, id);
        w->setObjectName(QString::number(id));
    }
    m_keyLabel.setText(QString::fromUtf8("\xE5\x86\x85\xE5\xAE\xB9\xEF\xBC\x9A"));  // 内容：
    m_search.setText(QString::fromUtf8("\xE6\x9F\xA5\xE8\xAF\xA2"));               // 查询
    m_calButton.setText(QString::fromUtf8("\xE2\x96\xBE"));
    const struct {
        PngButton* b;
        const char* text;
    } glyphs[] = {{&m_first, "|\xE2\x97\x82"}, {&m_prev, "\xE2\x97\x82"}, {&m_next, "\xE2\x96\xB8"},
                  {&m_last, "\xE2\x96\xB8|"}};
    for (const auto& g : glyphs) g.b->setText(QString::fromUtf8(g.text));
    m_day.setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    m_day.setDate(QDate::currentDate());
    // The date box is for display; OnCalendarSelect sets it. The palette below keeps the text of
    // the disabled box dark enough to read.
    m_day.setEnabled(false);
    QPalette dark = m_day.palette();
    dark.setColor(QPalette::Disabled, QPalette::Text, QColor(0x44, 0x4C, 0x58));
    m_day.setPalette(dark);
    m_calendar.setWindowFlags(Qt::Widget);
    m_calendar.hide();
    m_pageFrom.setText(LangText("history.pagefrom"));
    QPalette blue = m_pageFrom.palette();
    blue.setColor(QPalette::WindowText, QColor(0, 0, 255));
    m_pageFrom.setPalette(blue);
    m_pageOf.setPalette(blue);
    m_notFound.setText(LangText("history.notfind"));
    QPalette red = m_notFound.palette();
    red.setColor(QPalette::WindowText, QColor(255, 0, 0));
    m_notFound.setPalette(red);
    m_notFound.hide();
    // One shot is enough, because ShowFound starts the timer again at each miss.
    m_notFoundTimer.setSingleShot(true);
    m_notFoundTimer.setInterval(kNotFoundMs);
    connect(&m_notFoundTimer, &QTimer::timeout, this, [this] { OnTimer(TIMER_NOTFOUND); });

    // The text control: the default face, word wrap at the width, links detected, and its
    // right clicks come here as 9999.
    CHARFORMATEX f;
    f.face = QString::fromUtf8("\xE5\xAE\x8B\xE4\xBD\x93");  // 宋体
    // 200 twips are 10 points, at 20 twips to the point.
    f.heightTwips = 200;
    m_msgView.SetDefaultCharFormat(f);
    m_msgView.setLineWrapMode(QTextEdit::WidgetWidth);
    m_msgView.setWordWrapMode(QTextOption::WordWrap);
    m_msgView.AutoURLDetect(1);
    m_msgView.setReadOnly(true);
    m_msgView.SetHasMenu(false);
    m_msgView.SetParentWnd(this);

    std::vector<stbtnPathInfo> pictures;
    if (CQZSkin* skin = CQZSkin::GetInstance()) skin->GetBtnPathInfo(10, 1, pictures);
    // The five pictures of this bar, calendar button first; a set made for another bar (the
    // four-button paging set) would put its arrows on the wrong buttons, so the buttons keep
    // their glyphs then.
    PngButton* dressed[] = {&m_calButton, &m_first, &m_prev, &m_next, &m_last};
    if (pictures.size() >= 5)
        for (size_t i = 0; i < 5; ++i) {
            dressed[i]->SetBtnImages(pictures[i].NormalPath, pictures[i].OverPath, pictures[i].btnDownPath);
            dressed[i]->setText(QString());
        }
    // Tips that name the buttons, for a reader of the screen too.
    const char* tips[] = {"qz.paging.calendar", "qz.paging.first", "qz.paging.prev", "qz.paging.next", "qz.paging.last"};
    for (size_t i = 0; i < 5; ++i) dressed[i]->SetTooltipText(LangText(tips[i]), true);

    connect(&m_first, &QPushButton::clicked, this, [this] { OnFirstPage(); });
    connect(&m_prev, &QPushButton::clicked, this, [this] { OnPrevPage(); });
    connect(&m_next, &QPushButton::clicked, this, [this] { OnNextPage(); });
    connect(&m_last, &QPushButton::clicked, this, [this] { OnLastPage(); });
    connect(&m_calButton, &QPushButton::clicked, this, [this] { OnCalendarButton(); });
    connect(&m_search, &QPushButton::clicked, this, [this] { OnSearch(); });
    connect(&m_calendar, &QCalendarWidget::clicked, this, [this](QDate d) { OnCalendarSelect(d); });
    connect(&m_calendar, &QCalendarWidget::activated, this, [this](QDate d) { OnCalendarSelect(d); });

    // A notice always answers true; a question answers true for OK alone, so closing the box
    // counts as a refusal.
    m_prompter = [](QWidget* owner, const QString& text, bool question) {
        if (!question) {
            QMessageBox::information(owner, QStringLiteral("QZ"), text);
            return true;
        }
        return QMessageBox::question(owner, QStringLiteral("QZ"), text, QMessageBox::Ok | QMessageBox::Cancel) ==
               QMessageBox::Ok;
    };
    m_chooser = [](QWidget* owner, const QString& name, const QString& filter, int* chosen) {
        const QString filters = DialogFilter(filter);
        QString selected;
        const QString path = QFileDialog::getSaveFileName(owner, QString(), name, filters, &selected,
                                                          QFileDialog::DontUseNativeDialog);
        // The index of the filter the user picked, counted from 0, or -1 when it isn't in the
        // list. SaveCopy depends on 0 being the first filter it passed.
        if (chosen) *chosen = static_cast<int>(filters.split(QStringLiteral(";;")).indexOf(selected));
        return path;
    };
    m_opener = [](const QString& url) { OpenWithDesktop(url); };
    m_revealer = [](const QString& path) { return RevealInFileManager(path); };
    m_tracker = [](QMenu& menu, QPoint at) {
        const QAction* a = menu.exec(at);
        // 0 stands for a menu closed without a choice; HandleCommand does nothing for it.
        return a ? a->data().toInt() : 0;
    };
    // Clicks on the text go to the control's viewport and not to this widget, so eventFilter needs
    // them to close the calendar.
    m_msgView.viewport()->installEventFilter(this);
    UpdatePageControls();
}

CDlgMsgHisView::~CDlgMsgHisView() = default;

// mkpath creates missing parent folders too and accepts a folder that is already there. An empty
// name creates nothing but still replaces the prefix.
void CDlgMsgHisView::SetPictureFolder(const QString& folder) {
    if (!folder.isEmpty()) QDir().mkpath(folder);
    m_msgView.m_strPicPathPrefix = folder;
}

// Gives null for ids that belong to no button, such as those of the edits and labels.
QPushButton* CDlgMsgHisView::Button(int id) {
    switch (id) {
    case IDC_FIRST: return &m_first;
    case IDC_PREV: return &m_prev;
    case IDC_NEXT: return &m_next;
    case IDC_LAST: return &m_last;
    case IDC_CALBTN: return &m_calButton;
    case IDC_SEARCH: return &m_search;
    default: return nullptr;
    }
}

// What is kept here decides what DeleteShownConversation removes and which kind PagingKind uses in
// the view of all kinds.
void CDlgMsgHisView::SetShown(uint32_t kind, const tagCmdPacketKey& key) {
    m_shownKind = kind;
    m_shownKey = key;
}

RES_MSG_TYPE CDlgMsgHisView::PagingKind() const {
    const uint32_t resolved = m_window.State().Resolved();
    // When the window shows all kinds, paging needs the kind of the conversation on show; until
    // SetShown has given one, HK_ALL stays.
    return static_cast<RES_MSG_TYPE>(resolved == HK_ALL && m_shownKind != 0 ? m_shownKind : resolved);
}

// The page isn't checked against the range. The callers rely on UpdatePageControls, which disables
// the buttons that would lead before page 1 or past the last page.
void CDlgMsgHisView::ShowPage(int page) {
    m_nCurPage = page;
    ShowItemMsg(PagingKind(), m_window.State().key, m_strBeginTime, m_strEndTime, m_nCurPage, kPageSize);
    UpdatePageControls();
}

void CDlgMsgHisView::OnFirstPage() { ShowPage(1); }
void CDlgMsgHisView::OnPrevPage() { ShowPage(m_nCurPage - 1); }
void CDlgMsgHisView::OnNextPage() { ShowPage(m_nCurPage + 1); }
void CDlgMsgHisView::OnLastPage() { ShowPage(m_nPageCount); }

void CDlgMsgHisView::UpdatePageControls() {
    // All four start enabled, and the two checks below switch off those that lead nowhere: on page
    // 1 of 3 the first and previous buttons, on page 1 of 1 all four.
    for (PngButton* b : {&m_first, &m_prev, &m_next, &m_last}) b->setEnabled(true);
    m_page.setText(QString::number(m_nCurPage));
    QString of = LangText("history.pageof");
    of.replace(QLatin1String("%d"), QString::number(m_nPageCount));
    m_pageOf.setText(of);
    if (m_nCurPage <= 1) {
        m_first.setEnabled(false);
        m_prev.setEnabled(false);
    }
    if (m_nCurPage >= m_nPageCount) {
        m_next.setEnabled(false);
        m_last.setEnabled(false);
    }
    // The width of the page count text sets where the paging controls stand, so a new text needs a
    // new layout.
    Layout();
}

void CDlgMsgHisView::OnCalendarButton() {
    // isVisibleTo tells whether the calendar itself is open, even while the whole page is hidden.
    if (m_calendar.isVisibleTo(this)) {
        m_calendar.hide();
        return;
    }
    // Inside the text control the calendar lies over the text. Moving a widget to a new parent
    // hides it, so show has to come afterwards, and Layout then places it in the coordinates of
    // that parent.
    m_calendar.setParent(&m_msgView);
    m_calendar.show();
    m_calendar.raise();
    Layout();
}

void CDlgMsgHisView::OnCalendarSelect(const QDate& day) {
    m_calendar.hide();
    // Days up to the end of 1970 are refused with a notice; the date box and the page on show stay
    // as they were.
    if (!day.isValid() || day.year() <= 1970) {
        Prompt(OutOfRangeText(), false);
        return;
    }
    m_day.setDate(day);
    const QString text = day.toString(QStringLiteral("yyyy-MM-dd"));
    // The page on show is kept, because m_nCurPage is overwritten before the lookup and ShowFound
    // returns to this page when nothing is found.
    const int remembered = m_nCurPage;
    m_nCurPage = 2;
    QString header, body;
    // The result is the page of the hit, or 0 for none; header and body come back as the texts
    // that ShowFound then selects on that page.
    const int found = ShowTimeMsg(PagingKind(), m_window.State().key, header, body, text, m_strBeginTime,
                                  m_strEndTime, 2, kPageSize);
    ShowFound(found, remembered, header, body);
}

void CDlgMsgHisView::OnSearch() {
    QString keyword = m_keyword.text();
    // An empty keyword starts no search and leaves page and note alone.
    if (keyword.isEmpty()) return;
    const int remembered = m_nCurPage;
    m_nCurPage = 2;
    QString header, body;
    const int found = ShowSearchMsg(PagingKind(), m_window.State().key, keyword, header, body, m_strBeginTime,
                                    m_strEndTime, 2, kPageSize);
    ShowFound(found, remembered, header, body);
}

void CDlgMsgHisView::ShowFound(int found, int remembered, const QString& header, const QString& text) {
    const RES_MSG_TYPE k = PagingKind();
    const tagCmdPacketKey key = m_window.State().key;
    // With page 3 on show, a hit on page 7 shows page 7 and hides the note; a miss shows page 3
    // again with the note on top.
    if (found != 0) {
        m_notFound.hide();
        m_nCurPage = found;
        ShowItemMsg(k, key, m_strBeginTime, m_strEndTime, found, kPageSize);
    } else {
        m_nCurPage = remembered;
        ShowItemMsg(k, key, m_strBeginTime, m_strEndTime, remembered, kPageSize);
        // Stopping first gives a second miss the full display time again, instead of what was left
        // of the first.
        m_notFoundTimer.stop();
        m_notFound.show();
        m_notFound.raise();
        m_notFoundTimer.start();
        ++m_notFoundStarts;
    }
    UpdatePageControls();
    if (found == 0) return;
    // The header is found first, and the text is then searched from there, so the same words
    // earlier on the page aren't taken for the hit. The second selection replaces the first.
    // Without a header the search starts at the top of the page.
    const int at = header.isEmpty() ? -1 : FindAndSelect(header, 0);
    if (!text.isEmpty()) FindAndSelect(text, at < 0 ? 0 : at);
}

// Gives the start of the hit, or -1 for an empty text or no match. Case and whole words count, so
// "cat" isn't found in "Cat" or "category". The focus moves to the text along with the selection.
int CDlgMsgHisView::FindAndSelect(const QString& text, int from) {
    if (text.isEmpty()) return -1;
    const QTextDocument::FindFlags flags = QTextDocument::FindCaseSensitively | QTextDocument::FindWholeWords;
    QTextCursor hit = m_msgView.document()->find(text, from, flags);
    if (hit.isNull()) return -1;
    m_msgView.setTextCursor(hit);
    m_msgView.setFocus();
    return hit.selectionStart();
}

void CDlgMsgHisView::OnTimer(int id) {
    if (id != TIMER_NOTFOUND) return;
    m_notFoundTimer.stop();
    m_notFound.hide();
}

void CDlgMsgHisView::BuildMenu(QMenu& menu) {
    int value = 0;
    bool animated = false;
    // A selected object gets a menu of its own with copy and save. Otherwise the text menu
    // follows, where copy is enabled just while something is selected.
    if (m_msgView.GetSelObject(value, animated, nullptr)) {
        Item(menu, "history.menu.copy", ID_LIST_COPY);
        Item(menu, "history.menu.picsaveas", ID_PICSAVEAS);
        return;
    }
    Item(menu, "history.menu.selectall", ID_LIST_SELECTALL);
    Item(menu, "history.menu.copy", ID_LIST_COPY, m_msgView.textCursor().hasSelection());
    menu.addSeparator();
    Item(menu, "history.menu.clearall", ID_RL_CLEARALL);
}

void CDlgMsgHisView::HandleCommand(int command) {
    switch (command) {
    case ID_RL_CLEARALL:
        m_msgView.setReadOnly(true);
        // The question comes before both steps, since after a yes the view is cleared and the
        // stored messages are deleted as well.
        if (!Prompt(LangText("history.remindinfo"), true)) return;
        OnRlClearall();
        DeleteShownConversation();
        break;
    case ID_LIST_SELECTALL: OnListSelectall(); break;
    case ID_LIST_COPY: OnListCopy(); break;
    case ID_PICSAVEAS: SavePictureAs(); break;
    default: break;
    }
}

void CDlgMsgHisView::OnTextMenu(QPoint global) {
    QMenu menu(this);
    BuildMenu(menu);
    // Without a tracker the command is 0, which does nothing.
    HandleCommand(m_tracker ? m_tracker(menu, global) : 0);
}

// Goes by the kind and key last given to SetShown, not by the window's present state, so it
// deletes the conversation that was put on show.
void CDlgMsgHisView::DeleteShownConversation() {
    if (CDBManager* store = m_window.Engine().Store())
        store->DeleteMsgItem(static_cast<RES_MSG_TYPE>(m_shownKind), m_shownKey);
}

void CDlgMsgHisView::SavePictureAs() {
    int value = 0;
    bool animated = false;
    QImage image;
    if (!m_msgView.GetSelObject(value, animated, &image) || !m_chooser) return;
    // Value 1000 goes on to the end, where the image itself is written in a picture format. Other
    // values stand for faces, which are copied as files, so an animated one keeps its frames.
    if (value != 1000) {
        CQZSkin* skin = CQZSkin::GetInstance();
        QString face;
        // Values from 0 to kFaceCount - 1 have their file under the application's path. Beyond
        // that range just animated ones are looked up, in the skin's map; whatever yields no
        // existing file ends without a dialog.
        if (skin && value >= 0 && value < CMsgMarkup::kFaceCount)
            face = CMsgMarkup::FaceFilePath(skin->m_strAppPath, value);
        else if (skin && animated)
            face = skin->m_mapImagePath.value(value);
        if (face.isEmpty() || !QFileInfo(face).isFile()) return;
        const QString chosen = m_chooser(this, QString(), QStringLiteral("All Picture Files (*.gif)|*.gif|GIF Files (*.gif)|*.gif||"), nullptr);
        if (chosen.isEmpty()) return;
        const QString target = FaceTarget(chosen);
        if (!CopyFileOver(face, target)) TalkhubLog().notice("history: the face could not be saved");
        return;
    }
    const QString chosen = m_chooser(this, QString(),
                                     QStringLiteral("All Picture Files (*.bmp, *.jpg, *.png)|*.bmp; *.jpg; *.png|"
                                                    "BITMAP Files (*.bmp)|*.bmp|PNG Files (*.png)|*.png|JPEG Files "
                                                    "(*.jpg)|*.jpg||"),
                                     nullptr);
    if (chosen.isEmpty()) return;
    // The namespace has to be written out, because inside the class the plain name finds this
    // method and not the function that writes the file.
    if (!history::SavePictureAs(image, chosen)) TalkhubLog().notice("history: the picture could not be saved");
}

void CDlgMsgHisView::OnElement(unsigned code, uint32_t key) {
    QString target;
    {
        // The lock covers the lookup alone. The target is copied out, so no lock is held while the
        // prompts and file dialogs below wait for the user.
        CAutoLock lock(&m_csLink);
        auto it = m_mapLink.find(key);
        if (it == m_mapLink.end()) return;
        target = it->second;
    }
    // The last digit of the code picks the action on a file: 401 opens it, 402 shows it in its
    // folder, 403 saves a copy. Digits without a case do nothing.
    if (code >= 400 && code <= 499) {
        if (target.isEmpty()) return;
        // filePath joins a relative target to the folder and leaves an absolute one as it is.
        const QString path = m_fileFolder.isEmpty() ? target : QDir(m_fileFolder).filePath(target);
        switch (code % 10) {
        case 1:
            if (OpenReceivedFile(path, m_opener) == FileOpenResult::Missing)
                Prompt(LangText("history.msg.filenotexist"), false);
            break;
        case 2: ShowInFolder(path, m_revealer, m_opener); break;
        case 3: SaveCopy(path); break;
        default: break;
        }
        return;
    }
    // Of the link codes those ending in 1 count, such as 501. The address is posted to the engine,
    // so this handler returns without waiting for it to be opened.
    if (code >= 500 && code <= 599 && code % 10 == 1) {
        m_lastLink = target;
        tagEngineMsg msg;
        msg.id = EM_OPEN_ADDRESS;
        msg.text1 = target.toStdU16String();
        m_window.Engine().PostEngineMsg(std::move(msg));
    }
}

void CDlgMsgHisView::SaveCopy(const QString& path) {
    if (!m_chooser) return;
    const QFileInfo file(path);
    const QString ext = file.suffix();
    // A file "a.pdf" gets "pdf Files (*.pdf)" as filter 0 and all files as filter 1; a name
    // without an extension gets all files alone.
    const QString filter = ext.isEmpty() ? QStringLiteral("All Files (*.*)|*.*||")
                                         : QStringLiteral("%1 Files (*.%1)|*.%1|All Files (*.*)|*.*||").arg(ext);
    int chosenFilter = -1;
    const QString chosen = m_chooser(this, file.fileName(), filter, &chosenFilter);
    if (chosen.isEmpty()) return;
    // The flag is true when the user chose the file's own type. The extension is checked too,
    // since without one filter 0 means all files.
    const QString target = CopyTarget(path, chosen, !ext.isEmpty() && chosenFilter == 0);
    if (!CopyFileOver(path, target)) TalkhubLog().notice("history: the copy of a received file failed");
}

bool CDlgMsgHisView::Prompt(const QString& text, bool question) {
    // Without a prompter a notice counts as shown and a question as refused, so nothing is deleted
    // unasked.
    return m_prompter ? m_prompter(this, text, question) : !question;
}

// Places the search row at the top, the text in the middle and the paging bar at the bottom. In a
// page of 600 by 400, R and B are 598 and D is 378; the text then starts at y 29 and is 339 high,
// which leaves the bar free.
void CDlgMsgHisView::Layout() {
    const QRect r = rect().adjusted(1, 1, -1, -1);
    const int L = r.left(), T = r.top(), R = r.right(), B = r.bottom(), D = B - 20;
    m_msgView.setGeometry(L, T + 28, std::max(0, R - L), std::max(0, B - T - 58));
    m_keyLabel.setGeometry(3, T + 4, 47, 20);
    m_keyword.setGeometry(50, 2, 150, 20);
    m_search.setGeometry(220, 2, 80, 20);
    m_day.setGeometry(3, D, 92, 17);
    m_calButton.setGeometry(100, D, 16, 19);
    // The size has to be settled first, because the calendar is placed by its lower edge, 59
    // pixels above B.
    m_calendar.adjustSize();
    if (m_calendar.parentWidget() == &m_msgView) {
        // Once opened, the calendar is a child of the text control, so the point has to be turned
        // into that control's coordinates.
        const QPoint at = m_msgView.mapFrom(this, QPoint(101, B - 59 - m_calendar.height()));
        m_calendar.move(at);
    } else {
        m_calendar.move(101, B - 59 - m_calendar.height());
    }
    m_notFound.adjustSize();
    m_notFound.move(140, B - 17);
    m_last.setGeometry(R - 23, D, 16, 16);
    m_next.setGeometry(R - 42, D, 16, 16);
    const QFontMetrics fm(m_pageOf.font());
    const int w68 = fm.horizontalAdvance(m_pageOf.text()), h = fm.height() + 4;
    // The paging controls are set from right to left, each from the one before. With R at 598 and
    // a count text 60 wide, that text starts at 493 and the page box at 454; a label 20 wide then
    // puts the previous button at 415 and the first at 396.
    const int x68 = R - 45 - w68;
    m_pageOf.setGeometry(x68, B - 18, w68, h);
    const int x66 = x68 - 39;
    m_page.setGeometry(x66, D, 36, 19);
    const int w67 = QFontMetrics(m_pageFrom.font()).horizontalAdvance(LangText("history.pagefrom"));
    const int x67 = x66 - w67;
    m_pageFrom.setGeometry(x67, B - 18, w67, h);
    m_prev.setGeometry(x67 - 19, D, 16, 16);
    m_first.setGeometry(x67 - 38, D, 16, 16);
}

bool CDlgMsgHisView::event(QEvent* e) {
    if (const qzui::CNotifyEvent* n = qzui::AsNotify(e)) {
        // Notifications of the text control end here even when they carry no link record; those of
        // other senders go on to the base class.
        if (n->header.hwndFrom == &m_msgView) {
            if (const _HYPERLINKINFO* link = n->Record<_HYPERLINKINFO>()) OnElement(n->header.code, link->key);
            return true;
        }
    }
    if (const qzplat::CMessageEvent* m = qzui::AsMessage(e)) {
        if (m->msg == CRichEditCtrlEx::WM_RICHEDIT_CONTEXTMENU) {
            // The menu opens at the mouse pointer; the message's own data aren't read.
            OnTextMenu(QCursor::pos());
            return true;
        }
    }
    return CDlgBaseMsgView::event(e);
}

bool CDlgMsgHisView::eventFilter(QObject* watched, QEvent* e) {
    // A left press outside the open calendar closes it, while one on the calendar or its children
    // leaves it open. The event goes on to the base class, so the press can still reach the text.
    if (e->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton &&
        m_calendar.isVisible() && watched != &m_calendar && !m_calendar.isAncestorOf(qobject_cast<QWidget*>(watched)))
        m_calendar.hide();
    return CDlgBaseMsgView::eventFilter(watched, e);
}

void CDlgMsgHisView::mousePressEvent(QMouseEvent* e) {
    // geometry is in the coordinates of the calendar's parent, which may be the text control or
    // this widget, so the click is mapped there before the test.
    if (e->button() == Qt::LeftButton && m_calendar.isVisible() &&
        !m_calendar.geometry().contains(m_calendar.parentWidget()->mapFrom(this, e->position().toPoint())))
        m_calendar.hide();
    CDlgBaseMsgView::mousePressEvent(e);
}

void CDlgMsgHisView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    CQZSkin* skin = CQZSkin::GetInstance();
    // The fixed colours serve both when there is no skin and when the skin leaves the colour
    // unset.
    p.fillRect(rect(), skin ? SkinColour(skin->m_clrChatBg, QColor(0xF4, 0xF7, 0xFB)) : QColor(0xF4, 0xF7, 0xFB));
    p.setPen(skin ? SkinColour(skin->m_clrToolbarFrame, QColor(0xA8, 0xB8, 0xCC)) : QColor(0xA8, 0xB8, 0xCC));
    // The line parts the text from the paging bar: at a height of 400 it lies at y 372, between
    // the end of the text and the buttons at 378.
    p.drawLine(0, height() - 28, width(), height() - 28);
}

void CDlgMsgHisView::resizeEvent(QResizeEvent* e) {
    CDlgBaseMsgView::resizeEvent(e);
    Layout();
}

void CDlgMsgHisView::keyPressEvent(QKeyEvent* e) {
    const int key = e->key();
    // Escape and Enter end here: the base class never sees them, and as the event stays accepted,
    // Qt doesn't pass it on to the parent either.
    if (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter) return;
    CDlgBaseMsgView::keyPressEvent(e);
}

}  // namespace talkhub::history
