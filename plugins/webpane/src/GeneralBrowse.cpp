/*
 * Draws and runs the browser panel: two counts, a tree of recent files, a tag cloud page and two
 * hand-painted rows of tags. ReDrawPanel reads the store into members, refills the tree and starts
 * a cloud build; paintEvent draws from those members and leaves the hit rectangles that mouse
 * presses test. Clicks on files and tags end in ShowInfo, whose window is watched by one timer at
 * a time until the cursor has left. Commands act on the item and document id set by TakeItem, so
 * it has to run before OnCommand.
 */
#include "GeneralBrowse.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QTreeWidget>
#include <QTimer>
#include <QUrl>

#include <mutex>

#include "HtmlCtrl.h"
#include "IMTree.h"
#include "fileview/FileOpener.h"
#include "fileview/FileViewMsg.h"
#include "fileview/FileViewShow.h"
#include "fileview/MainFileInfoDlg.h"
#include "global/DBProcess.h"
#include "global/FileProcess.h"
#include "global/KbPrompter.h"
#include "qzbase/AppLog.h"
#include "qzbase/QZPath.h"
#include "qzmodule/QZPlugin.h"
#include "qzui/QZSkin.h"
#include "qzui/WndMsg.h"
#include "qzui/controls/CustomMenu.h"
#include "skin/SkinExp.h"
#include "docshelf/ShelfListView.h"
#include "kbshared/ShelfNames.h"
#include "docshelf/ShelfState.h"

namespace webpane {

namespace {

std::u16string U(const QString& s) { return s.toStdU16String(); }
QString Q(const std::u16string& s) { return QString::fromStdU16String(s); }

using docshelf::Text;

QFont LangFont() {
    // Falls back to the application's font when there is no skin or the skin has no such font.
    if (CQZSkin* skin = CQZSkin::GetInstance())
        if (std::shared_ptr<QFont> f = skin->GetLangFontInfo(1, 1)) return *f;
    return QApplication::font();
}

QString ProgramPath(const char* file) { return ProgramFile(QLatin1String(file)); }

int ScreenWidth(const QWidget* w) {
    QScreen* s = QGuiApplication::primaryScreen();
    (void)w;
    return s ? s->geometry().width() : 0;
}

QRect ScreenRect(const QWidget* w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); }

constexpr QColor kPen(186, 232, 221);

}  // namespace

QRect TagPopupRect(const QRect& anchor, int screenWidth) {
    // An anchor starting in the right half of the screen gets its popup on the left, any other on
    // the right. With a screen 1920 wide and an anchor at 1200, x is 892 and the popup ends 43
    // pixels short of the anchor; an anchor at 100 that is 200 wide gives x = 315.
    int x = anchor.left() > screenWidth / 2 ? anchor.left() - 308 : anchor.left() + anchor.width() + 15;
    return QRect(x, anchor.top() - 5, 265, 230);
}

CGeneralBrowse::CGeneralBrowse(QWidget* owner, CFileViewShow* hostView, QWidget* parent)
    : QWidget(parent), m_owner(owner), m_hostView(hostView), m_info(hostView) {
    qzui::SetDlgCtrlID(this, kCtrlId);
    setFocusPolicy(Qt::ClickFocus);
    // Tells Qt not to erase the background, so paintEvent has to cover every pixel; its white
    // rectangle over the whole canvas does that.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_cursor = [] { return QCursor::pos(); };

    m_cloud = new CHtmlCtrl(this);
    qzui::SetDlgCtrlID(m_cloud, 11202);
    // Title changes of the page arrive in event() through this, which is how a click in the cloud
    // reaches the panel.
    m_cloud->SetNotifyWnd(this);
    if (CDBProcess* store = CDBProcess::GetInstance(false)) m_settings = LoadCloudSettings(*store);

    m_tree = new CIMTree(this);
    qzui::SetDlgCtrlID(m_tree, CIMTree::kCtrlId);
    m_tree->setFont(LangFont());
    m_tree->SetGroupTexts(Text("webpane.recentopenfiles"), Text("webpane.recenteditfiles"));
    m_tree->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_tree, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) { OnTreeClick(item); });
    connect(m_tree, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) { OnTreeDoubleClick(item); });
    // The position comes in viewport coordinates, which is what itemAt expects; only the menu's
    // place is mapped to the screen. itemAt gives null over empty space, and OnTreeRightClick
    // ignores that.
    connect(m_tree, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        OnTreeRightClick(m_tree->itemAt(pos), m_tree->viewport()->mapToGlobal(pos));
    });
    m_tree->installEventFilter(this);

    QPixmap marker(ProgramPath("Res/DOCSHELF/li1.bmp"));
    for (QLabel*& m : m_markers) {
        m = new QLabel(this);
        m->setAlignment(Qt::AlignCenter);
        if (!marker.isNull()) m->setPixmap(marker.scaled(16, 16));
    }

    m_rename = new QLineEdit(this);
    qzui::SetDlgCtrlID(m_rename, 11201);
    m_rename->hide();
    m_rename->installEventFilter(this);

    m_vbar = new QScrollBar(Qt::Vertical, this);
    m_scroll = std::make_unique<CScrollHelper>(*m_vbar);
    // The children don't sit in a scroll area, so scrolling moves them by hand and repaints the
    // parts drawn by paintEvent.
    connect(m_vbar, &QScrollBar::valueChanged, this, [this] {
        LayoutChildren();
        update();
    });

    // No callback is passed, so this build only writes the page; DrawTagCloud, called from
    // ReDrawPanel, shows it. The timer rebuilds the page every 60 seconds in the same way.
    m_builder.Start(m_settings, TagCloudPagePath());
    StartTimer(kTimerCloud, 60000);
    LayoutChildren();
}

CGeneralBrowse::~CGeneralBrowse() {
    for (auto& [id, timer] : m_timers) timer.stop();
    // Both joins wait for background work before the members go, since the builder's callback uses
    // this panel.
    m_builder.Join();
    if (m_tree) m_tree->JoinFill();
    if (m_info) {
        m_info->DestroyWnd();
        if (m_infoOwned) delete m_info;
        m_info = nullptr;
    }
}

void CGeneralBrowse::ReDrawPanel() {
    CDBProcess* store = CDBProcess::GetInstance(false);
    // Without a store the counts are 0 and both rows are empty, and the panel still draws.
    m_files = store ? store->GetCtrlFileNumNewFunc() : 0;
    m_tags = store ? store->GetTagNum() : 0;
    m_newest = store ? ParseTagList(Q(store->GetNewestTags(1, 5))) : std::vector<TagEntry>();
    m_latest = store ? ParseTagList(Q(store->GetNewestTags(2, 5))) : std::vector<TagEntry>();
    // Refresh replaces the tree's items, so the pointer to one has to be dropped first.
    m_curItem = nullptr;
    // The items go: an edit still open on one ends.
    m_renaming = false;
    m_renameItem = nullptr;
    m_rename->hide();
    m_tree->Refresh();
    // The cloud shows the tags as they are now: a page built afresh, shown once written (the
    // last page meanwhile, and alone when a build is already running).
    DrawTagCloud();
    m_builder.Start(m_settings, TagCloudPagePath(), [this] {
        // The queued call runs DrawTagCloud from the event loop of the panel's own thread,
        // whichever thread the builder calls back on.
        QMetaObject::invokeMethod(this, [this] { DrawTagCloud(); }, Qt::QueuedConnection);
    });
    QFontMetrics fm(LangFont());
    m_layout = LayoutPanel(m_newest, m_latest, width(), [&](const QString& t) { return fm.horizontalAdvance(t); });
    // The content height is at least the panel's height, so a short layout leaves nothing to
    // scroll.
    m_scroll->SetDisplaySize(width(), std::max(m_layout.contentHeight, height()), height());
    LayoutChildren();
    repaint();
}

void CGeneralBrowse::DrawTagCloud() { m_cloud->Navigate(QUrl::fromLocalFile(TagCloudPagePath())); }

void CGeneralBrowse::LayoutChildren() {
    // Each child's y is its place in the unscrolled content less the scroll position. Scrolled by
    // 100, the tree moves from 40 to -60 and the cloud from 275 to 175. The null checks cover
    // calls made before the scroll bar exists.
    const int y0 = m_scroll ? m_scroll->GetScrollPos() : 0;
    const int cx = width() - (m_vbar && m_vbar->isVisible() ? m_vbar->sizeHint().width() : 0);
    // The lower bound keeps a very narrow panel from asking for a negative width.
    m_tree->setGeometry(2, 40 - y0, std::max(0, cx - 5), 200);
    m_cloud->setGeometry(7, 275 - y0, std::max(0, cx - 15), 95);
    const int ys[] = {2, 20, 248};
    for (int i = 0; i < 3; ++i) m_markers[size_t(i)]->setGeometry(2, ys[i] - y0, 16, 16);
    if (m_vbar) m_vbar->setGeometry(width() - m_vbar->sizeHint().width(), 0, m_vbar->sizeHint().width(), height());
}

void CGeneralBrowse::resizeEvent(QResizeEvent*) {
    QFontMetrics fm(LangFont());
    // The layout depends on the width, so it is worked out again before the scroll range is taken
    // from it.
    m_layout = LayoutPanel(m_newest, m_latest, width(), [&](const QString& t) { return fm.horizontalAdvance(t); });
    m_scroll->SetDisplaySize(width(), std::max(m_layout.contentHeight, height()), height());
    LayoutChildren();
}

void CGeneralBrowse::paintEvent(QPaintEvent*) {
    const int y0 = m_scroll->GetScrollPos();
    // Everything is drawn on a pixmap and copied to the screen in one go, which avoids flicker.
    QPixmap canvas(size());
    QPainter p(&canvas);
    QFont font = LangFont();
    p.setFont(font);
    QFontMetrics fm(font);
    // Computed afresh on each paint, because the end of this method shifts the hit rectangles by
    // the scroll position. On a kept layout the shifts would add up from paint to paint.
    m_layout = LayoutPanel(m_newest, m_latest, width(), [&](const QString& t) { return fm.horizontalAdvance(t); });
    p.setPen(kPen);
    p.setBrush(Qt::white);
    // An outline one pixel wide reaches one pixel past the given size, hence the -1 that keeps the
    // right and bottom edges on the canvas.
    p.drawRect(0, 0, width() - 1, height() - 1);
    const int ascent = fm.ascent();
    // Takes the top of the line and adds the ascent, as drawText wants the baseline. It returns
    // the x just after the text, so pieces of different colour can be chained.
    auto text = [&](int x, int y, const QString& t, const QColor& c) {
        p.setPen(c);
        p.drawText(x, y + ascent, t);
        return x + fm.horizontalAdvance(t);
    };
    auto stat = [&](int y, int number, const char* key) {
        int x = text(20, y - y0, Text("webpane.all"), Qt::black);
        x = text(x, y - y0, QString::number(number), QColor(255, 0, 0));
        text(x, y - y0, Text(key), Qt::black);
    };
    stat(4, m_files, "webpane.numberfiles");
    stat(22, m_tags, "webpane.numbertags");
    text(21, 250 - y0, Text("webpane.k-hots"), Qt::black);
    p.setPen(kPen);
    p.setBrush(Qt::NoBrush);
    // A QRect made from two points includes both corners. Unscrolled, the cloud covers y 275 to
    // 369 and this frame runs from 270 to 375 around it.
    p.drawRect(QRect(QPoint(5, 270 - y0), QPoint(m_cloud->width() + 10, 375 - y0)));
    QPixmap picture(ProgramPath("Res/DOCSHELF/16.bmp"));
    auto row = [&](int headingY, const char* key, const std::vector<TagEntry>& entries, const RowLayout& layout) {
        if (!picture.isNull()) p.drawPixmap(QRect(2, headingY - 2 - y0, 16, 16), picture);
        text(20, headingY - y0, Text(key), Qt::black);
        // Stops at the shorter of the two lists, so an entry without a rectangle isn't drawn.
        for (size_t i = 0; i < entries.size() && i < layout.rects.size(); ++i) {
            const TagEntry& e = entries[i];
            const QRect& r = layout.rects[i];
            int x = r.x(), y = r.y() - y0;
            // Splits an entry to paint its count red: Linux(12) becomes Linux( in black, 12 in red
            // and the closing bracket in black. The length test makes sure there is room for both
            // brackets; other texts are drawn whole.
            if (e.text.endsWith(u')') && e.text.size() >= e.name.size() + 2) {
                x = text(x, y, e.name + u'(', Qt::black);
                x = text(x, y, e.count, QColor(255, 0, 0));
                text(x, y, QStringLiteral(")"), Qt::black);
            } else {
                text(x, y, e.text, Qt::black);
            }
        }
    };
    row(382, "webpane.newest-k", m_newest, m_layout.newest);
    row(m_layout.latestHeadingY + 2, "webpane.latestconcern-k", m_latest, m_layout.latest);
    p.end();
    QPainter screen(this);
    screen.drawPixmap(0, 0, canvas);
    // Hit rectangles in client coordinates.
    for (QRect& r : m_layout.hits)
        if (!r.isNull()) r.translate(0, -y0);
}

void CGeneralBrowse::mousePressEvent(QMouseEvent* e) {
    setFocus();
    const QPoint pt = e->position().toPoint();
    // The rectangles are those left by the last paint, already in client coordinates. Indexes 0 to
    // 4 belong to the newest tags and those from 5 on to the latest ones, matching the five asked
    // for in ReDrawPanel: a hit at 7 is m_latest[2]. A negative index is a miss.
    int i = HitTag(m_layout.hits, pt);
    if (i >= 0) {
        const TagEntry& tag = i >= 5 ? m_latest[size_t(i - 5)] : m_newest[size_t(i)];
        QString id;
        if (CDBProcess* store = CDBProcess::GetInstance(false)) id = Q(store->GetTagIDByName(U(tag.name)));
        ShowInfo(2, TagPopupRect(ScreenRect(m_cloud), ScreenWidth(this)), id, tag.name, kTimerRowPopup);
    }
    QWidget::mousePressEvent(e);
}

void CGeneralBrowse::wheelEvent(QWheelEvent* e) { m_scroll->OnWheel(e->angleDelta().y()); }

// The map makes the timer on first use. Starting one that is already running restarts it with the
// new interval, so each id has at most one timer.
void CGeneralBrowse::StartTimer(int id, int ms) { m_timers[id].start(ms, this); }
void CGeneralBrowse::StopTimer(int id) {
    auto it = m_timers.find(id);
    if (it != m_timers.end()) it->second.stop();
}

void CGeneralBrowse::timerEvent(QTimerEvent* e) {
    // Translates Qt's timer id back into the panel's own. It returns straight after the call, so
    // OnTimer can add a timer to the map without upsetting this loop.
    for (auto& [id, timer] : m_timers)
        if (timer.timerId() == e->timerId()) return OnTimer(id);
    QWidget::timerEvent(e);
}

bool CGeneralBrowse::KeepPopup(int timer) const {
    const QPoint cursor = m_cursor();
    bool over = false;
    if (timer == kTimerFilePopup) {
        QPoint local = m_tree->viewport()->mapFromGlobal(cursor);
        // itemAt gives null over empty space; without the test of m_curItem, null would equal null
        // and the popup would stay open.
        over = m_curItem && m_tree->itemAt(local) == m_curItem;
    } else if (timer == kTimerCloudPopup) {
        over = ScreenRect(m_cloud).contains(cursor);
    } else if (timer == kTimerRowPopup) {
        over = HitTag(m_layout.hits, mapFromGlobal(cursor)) >= 0;
    }
    // Needs a window: OnTimer checks m_info before it calls this. The cursor may rest on the
    // source or in the popup itself, and an open modal dialog also keeps the popup.
    if (over || m_info->IsPtInDlg()) return true;
    skin::CSkin* skin = skin::SkinExp::GetSkin();
    return skin && skin->m_nModalDlg != 0;
}

void CGeneralBrowse::OnTimer(int id) {
    if (id == kTimerCloud) {
        m_builder.Start(m_settings, TagCloudPagePath());
        return;
    }
    if (id == kTimerClick) {
        // Basic timers repeat, so this one is stopped by hand to fire once per click.
        StopTimer(kTimerClick);
        // TakeItem sets the mode to 1 for a double click and 2 for a right click, so either of
        // them within the delay calls off the popup of the single click.
        if (m_clickMode != 0 || m_curDocId.isEmpty()) return;
        QString path;
        if (CDBProcess* store = CDBProcess::GetInstance(false)) path = Q(store->GetDocURLByDocID(U(m_curDocId), true));
        ShowInfo(0, kbshared::InfoWindowRect(this), m_curDocId, path, kTimerFilePopup);
        return;
    }
    // A timer that no longer belongs to the current popup just stops.
    if (id != m_popupTimer) {
        StopTimer(id);
        return;
    }
    if (!m_info) {
        StopTimer(id);
        m_popupTimer = 0;
        return;
    }
    // The cursor is looked at every 3 seconds, and the first look that finds no reason to keep the
    // window closes it.
    if (KeepPopup(id))
        StartTimer(id, 3000);
    else
        CloseInfoWindow();
}

void CGeneralBrowse::ShowInfo(int kind, const QRect& rect, const QString& id, const QString& text, int timer) {
    // Uses the window at hand, the host's or an earlier one of its own, and makes one only when
    // there is none. m_infoOwned records which kind it is, and with that who deletes it.
    if (!m_info) {
        m_info = new CFileViewShow;
        m_info->SetFileOpenRsvMsgWnd(m_owner);
        m_info->CreateWnd(nullptr);
        m_info->SetCloseFileViewRsvMsgWnd(this);
        m_infoOwned = true;
    }
    m_info->SetDlgPosition(rect.x(), rect.y(), rect.width(), rect.height());
    m_info->ShowWnd(nullptr);
    m_info->SetShowInfo(kind, id, text);
    // The timer of the previous popup goes before the new one starts, so only one source is
    // watched at a time.
    if (m_popupTimer) StopTimer(m_popupTimer);
    m_popupTimer = timer;
    StartTimer(timer, 3000);
}

void CGeneralBrowse::CloseInfoWindow() {
    if (m_popupTimer) StopTimer(m_popupTimer);
    m_popupTimer = 0;
    if (!m_info) return;
    if (m_infoOwned) {
        m_info->DestroyWnd();
        delete m_info;
    } else {
        m_info->CloseWnd();  // the host's window stays the host's
    }
    // Dropped in both cases. After the host's window has been closed here, the next ShowInfo
    // therefore creates one that the panel owns.
    m_info = nullptr;
    m_infoOwned = false;
}

bool CGeneralBrowse::event(QEvent* e) {
    if (const CTitleEvent* t = AsTitle(e)) {
        const QString prefix = QLatin1String(kTitlePrefix);
        // A page reports a clicked tag by setting its title to the prefix followed by the tag's
        // id, and what is left after the prefix is looked up as that id. Titles without the prefix
        // are consumed and do nothing.
        if (t->title.startsWith(prefix)) {
            QString id = t->title.mid(prefix.size());
            QString name;
            if (CDBProcess* store = CDBProcess::GetInstance(false)) name = Q(store->GetTagNameByID(U(id)));
            ShowInfo(2, TagPopupRect(ScreenRect(m_cloud), ScreenWidth(this)), id, name, kTimerCloudPopup);
        }
        return true;
    }
    if (e->type() == qzplat::CMessageEvent::TypeFor(fileview::WM_FV_CLOSED)) {
        CloseInfoWindow();
        return true;
    }
    return QWidget::event(e);
}

// ---- the tree

bool CGeneralBrowse::TakeItem(QTreeWidgetItem* item, int clickMode) {
    // Mode 0 is a click, 1 a double click and 2 a right click. The item and its id are stored for
    // groups as well; the result tells the caller whether it is a file.
    if (clickMode != 1) m_tree->setCurrentItem(item);
    m_curItem = item;
    KeyParts key = PartsOf(item);
    m_curDocId = key.id;
    m_clickMode = clickMode;
    return key.kind == QLatin1String("File");
}

void CGeneralBrowse::OnTreeClick(QTreeWidgetItem* item) {
    if (!item) return;
    if (TakeItem(item, 0)) {
        // The popup waits half a second, which leaves time for a double click.
        StartTimer(kTimerClick, 500);
        return;
    }
    // An open group with children is folded and a folded one is refilled. A group without children
    // has nothing to fold, so only its open flag is flipped.
    if (item->childCount() > 0 && item->isExpanded()) {
        item->setExpanded(false);
        m_tree->SetGroupOpen(item, false);
    } else if (item->childCount() > 0) {
        m_tree->RefillGroup(item);
    } else {
        m_tree->SetGroupOpen(item, !m_tree->IsGroupOpen(item));
    }
}

void CGeneralBrowse::OnTreeDoubleClick(QTreeWidgetItem* item) {
    if (item && TakeItem(item, 1)) OnCommand(kCmdOpen);
}

void CGeneralBrowse::OnTreeRightClick(QTreeWidgetItem* item, const QPoint& globalPos) {
    if (item && TakeItem(item, 2)) ShowContextMenu(globalPos);
}

void CGeneralBrowse::ShowContextMenu(const QPoint& globalPos) {
    QMenu menu(this);
    auto add = [&](int id, const char* key) {
        QAction* a = menu.addAction(Text(key));
        connect(a, &QAction::triggered, this, [this, id] { OnCommand(id); });
    };
    add(kCmdOpen, "webpane.menu.open");
    add(kCmdDefaultOpen, "webpane.menu.defaultopen");
    add(kCmdOpenDir, "webpane.menu.opendir");
    menu.addSeparator();
    add(kCmdAttributes, "webpane.menu.qzproperty");
    menu.addSeparator();
    add(kCmdCopy, "webpane.menu.createcopy");
    add(kCmdRename, "webpane.menu.renamefile");
    add(kCmdDelete, "webpane.menu.deletefile");
    CCustomMenu custom;
    custom.ReInit();
    custom.ChangeMenuItem(&menu);
    // The menu lives on this method's stack, so a runner has to be done with it before it returns.
    // exec() blocks until the menu closes.
    if (m_runMenu)
        m_runMenu(menu, globalPos);
    else
        menu.exec(globalPos);
}

QString CGeneralBrowse::DocPath() const {
    CDBProcess* store = CDBProcess::GetInstance(false);
    // Looked up by id on each call, so a path changed by a rename is picked up.
    return store ? Q(store->GetDocURLByDocID(U(m_curDocId), true)) : QString();
}

void CGeneralBrowse::Refill() {
    // Refills only the group that holds the item. The pointer is cleared afterwards because the
    // refill may have deleted the item.
    if (m_curItem && m_curItem->parent()) m_tree->RefillGroup(m_curItem->parent());
    m_curItem = nullptr;
}

// ---- commands

void CGeneralBrowse::OnCommand(int id) {
    // Comes before the store check because StartRename works from the current item and tests it
    // itself.
    if (id == kCmdRename) return StartRename();
    CDBProcess* store = CDBProcess::GetInstance(false);
    if (!store || m_curDocId.isEmpty()) return;
    const QString path = DocPath();
    // isFile is false for a folder, so a path that leads to one counts as missing.
    const bool exists = !path.isEmpty() && QFileInfo(path).isFile();
    IFileOpener& desktop = IFileOpener::Get();
    switch (id) {
    case kCmdOpen:
        if (!exists) {
            // A file the program can open itself goes to the owner as an event, any other to the
            // desktop's own application.
            KbPrompter::Get().Message("docshelf.filenotexist", u"");
        } else if (store->IsFileCanOpenByQZ(U(path)) == 1) {
            // The event queue takes over the posted event and deletes it. The name is what follows
            // the last slash: /a/b/x.docx gives x.docx.
            if (m_owner)
                QCoreApplication::postEvent(
                    m_owner, new fileview::CFileOpenEvent({m_curDocId, path.mid(path.lastIndexOf(u'/') + 1), path}));
        } else {
            desktop.OpenUrl(QUrl::fromLocalFile(path));
        }
        break;
    case kCmdDefaultOpen:
        if (exists) desktop.OpenUrl(QUrl::fromLocalFile(path));
        break;
    case kCmdOpenDir:
        // With the file gone but its path known, the folder is opened instead: /a/b/x.docx opens
        // /a/b.
        if (exists)
            desktop.OpenFolder(path);
        else if (!path.isEmpty())
            desktop.OpenUrl(QUrl::fromLocalFile(path.left(path.lastIndexOf(u'/'))));
        break;
    case kCmdAttributes:
        docshelf::ShowAttributes(ProgramFile(QString()), path, this);
        break;
    case kCmdCopy: {
        // A document whose file has gone loses its record too, and the whole panel is redrawn
        // because the counts and lists may have changed.
        if (!exists) {
            KbPrompter::Get().Message("fileview.msg.filenotexist", u"");
            store->DeleteOneDocByDocID(U(m_curDocId));
            ReDrawPanel();
            break;
        }
        const QString name = Q(store->GetDocNameByID(U(m_curDocId)));
        const QString folder = path.left(path.lastIndexOf(u'/') + 1);
        const QString target = kbshared::ReserveCopyName(folder, Text("docshelf.copy"), name, 2);
        if (target.isEmpty()) break;
        if (!CFileProcess().gCopyFile(U(target), U(path), true, true)) {
            // A failed copy must not leave its target in the folder.
            QFile::remove(target);
            break;
        }
        // The copy is recorded before the refill, so that the group is read with the new record in
        // the store.
        store->FCopyAdd(U(target), U(m_curDocId));
        Refill();
        break;
    }
    case kCmdDelete:
        if (!CFileProcess().IsFileExists(U(path))) {
            KbPrompter::Get().Message("docshelf.filenotexist", u"");
        } else if (CFileProcess().DeleteFolderOrFileToRecycle(U(path)) != 0) {
            ReDrawPanel();
        }
        break;
    default:
        break;
    }
}

void CGeneralBrowse::StartRename() {
    QTreeWidgetItem* item = m_curItem;
    // Groups can be the current item as well, so the kind is checked before an edit starts.
    if (!item || PartsOf(item).kind != QLatin1String("File")) return;
    QRect r = m_tree->visualItemRect(item);
    // The item's rectangle is relative to the tree's viewport while the box is a child of the
    // panel, so the corner has to be mapped.
    r.moveTopLeft(m_tree->viewport()->mapTo(this, r.topLeft()));
    r.setRight(r.right() + 5);
    if (m_tree->topLevelItemCount() > 0) m_tree->setCurrentItem(m_tree->topLevelItem(0));
    // Only the base name is offered for editing. For report.docx the box shows report, and
    // CommitRename joins the kept extension on again.
    kbshared::SplitName split = kbshared::SplitCaption(item->text(0), kbshared::SplitKind::Extension);
    m_oldBase = split.name;
    m_oldExt = split.suffix;
    m_rename->setFont(m_tree->font());
    m_rename->setGeometry(r);
    m_rename->setText(m_oldBase);
    m_rename->show();
    m_rename->raise();
    m_rename->setFocus();
    m_rename->selectAll();
    // Set last, once the box has the focus, because the event filter treats a loss of focus as a
    // commit from here on.
    m_renaming = true;
    m_renameItem = item;
}

bool CGeneralBrowse::ApplyRename(const QString& newName) {
    // False makes CommitRename open the box again. An unchanged name returns true without touching
    // the file.
    if (!kbshared::IsValidName(newName) || !m_renameItem) return false;
    KeyParts key = PartsOf(m_renameItem);
    if (key.kind != QLatin1String("File") || newName == m_oldBase + m_oldExt) return true;
    // The file and its record move together.
    return CFileProcess().RenameFile(U(key.id), U(newName)) == 1;
}

void CGeneralBrowse::CommitRename(bool enter) {
    if (!enter && !m_renaming) return;
    // Cleared before anything else, because a message or hiding the box moves the focus, and the
    // event filter would then commit a second time.
    m_renaming = false;
    const QString text = m_rename->text();
    if (text.isEmpty()) {
        // Enter on an empty box brings up the message and leaves the box open. On a loss of focus
        // the box is hidden and the old name stays, with the message only if there is an
        // extension.
        if (enter || !m_oldExt.isEmpty()) KbPrompter::Get().Message("docshelf.msg.filenamenull", u"");
        if (!enter) m_rename->hide();
        return;
    }
    const QString newName = kbshared::JoinName(text, m_oldExt);
    if (ApplyRename(newName)) {
        m_renameItem->setText(0, newName);
        m_tree->setCurrentItem(m_renameItem);
        m_rename->hide();
        // Dropped before ReDrawPanel, which replaces the items.
        m_renameItem = nullptr;
        ReDrawPanel();
        return;
    }
    m_curItem = m_renameItem;
    // Reopens the box from the event loop, not from inside the focus or key event being handled.
    // StartRename reads m_curItem, hence the line before, and it puts the old base name back in
    // the box.
    QTimer::singleShot(0, this, [this] { StartRename(); });
}

bool CGeneralBrowse::eventFilter(QObject* watched, QEvent* e) {
    if (watched == m_rename) {
        if (e->type() == QEvent::KeyPress) {
            auto* k = static_cast<QKeyEvent*>(e);
            if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
                CommitRename(true);
                return true;
            }
            if (k->key() == Qt::Key_Escape) {
                // Cleared before the box is hidden, so that the loss of focus this causes isn't
                // taken for a commit.
                m_renaming = false;
                m_rename->hide();
                return true;
            }
        } else if (e->type() == QEvent::FocusOut && m_renaming && m_rename->isVisible()) {
            CommitRename(false);
        }
        // Other keys and the focus event itself go on to the line edit, which still needs them.
        return false;
    }
    if (watched == m_tree && e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        // Delete acts on files only; with a group as the current item the key goes on to the tree.
        if (k->key() == Qt::Key_Delete && m_curItem &&
            PartsOf(m_curItem).kind == QLatin1String("File")) {
            OnCommand(kCmdDelete);
            return true;
        }
    }
    return QWidget::eventFilter(watched, e);
}

}  // namespace webpane
