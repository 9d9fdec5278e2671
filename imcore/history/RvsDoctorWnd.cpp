/*
 * Draws a small always-on-top button that opens a display window for the scene found on the user's
 * desktop. Showing the button starts a load of the scene list, and the loader's callback posts the
 * finished set to the UI thread, where it replaces m_scenes. A click, or a drop of text used as
 * keyword, runs StartRvsScene, which matches open windows or browser pages against that set and
 * opens the address for the resulting code. The display then follows the button through
 * PlaceDisplay. Without the host's knowledgeBase no list is loaded and no address opened.
 */
#include "RvsDoctorWnd.h"

#include <QContextMenuEvent>
#include <QFile>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

#include "DlgRvsDisplay.h"
#include "ImLang.h"
#include "qzbase/QZPath.h"
#include "qzui/controls/CustomMenu.h"

namespace talkhub::history {

namespace {
const char kListPath[] = "/rvs/rvservice/rvs_rvservice_main/rvsRvserviceMain.do?method=rvservice2Qz";
const char kDisplayPath[] = "/rvs/rvservice/rvs_rvservice_main/rvsRvserviceMain.do?method=display";

// The corner is a diameter: 8 gives a radius of 4.
QRegion Rounded(const QRect& r, int corner) {
    QPainterPath path;
    path.addRoundedRect(QRectF(r), corner / 2.0, corner / 2.0);
    return QRegion(path.toFillPolygon().toPolygon());
}
}  // namespace

bool InDoctorDragStrip(const QPoint& local, const QSize& size) {
    // The strip covers x from 0 to kDragStrip - 1 over the full height; a point outside the window
    // is refused even when its x is small.
    return QRect(QPoint(0, 0), size).contains(local) && local.x() < CRvsDoctorWnd::kDragStrip;
}

// A null scanner selects the one from MakeDesktopScanner. m_scenes starts from an empty list, so
// GetLocalScene has a set to read before the first load ends.
CRvsDoctorWnd::CRvsDoctorWnd(tagDoctorHost host, std::unique_ptr<IDesktopScanner> scanner,
                             CSceneListLoader::Pause pause, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      m_host(std::move(host)),
      m_scanner(scanner ? std::move(scanner) : MakeDesktopScanner()),
      m_loader(std::move(pause)),
      m_scenes(MakeSceneSet({})) {
    setAcceptDrops(true);
    setWindowOpacity(kOpacity / 255.0);
    resize(93, 23);
    setMask(Rounded(rect(), 8));
}

CRvsDoctorWnd::~CRvsDoctorWnd() {
    Stop();
    // The display is created without a parent argument, so it has to be deleted here.
    delete m_display.data();
}

void CRvsDoctorWnd::Stop() { m_loader.Stop(); }

void CRvsDoctorWnd::Join() { m_loader.Join(); }

void CRvsDoctorWnd::LoadSceneList() {
    if (!m_host.knowledgeBase) return;
    const QString base = m_host.knowledgeBase();
    if (base.isEmpty()) return;
    QString address = base + QLatin1String(kListPath);
    if (m_host.sso) address = m_host.sso(address);
    QPointer<CRvsDoctorWnd> self(this);
    m_loader.Start(address.toUtf8().toStdString(), m_host.store, [self](SceneSetPtr set) {
        // The finished set goes to the UI thread whole; a window gone by then drops it.
        QMetaObject::invokeMethod(
            qApp, [self, set] {
                // The whole pointer is swapped on the UI thread, so a reader there sees either the
                // old set or the new one, not a mixture.
                if (self) self->m_scenes = set;
            },
            Qt::QueuedConnection);
    });
}

QString CRvsDoctorWnd::GetLocalScene() {
    // The local copy pins one set for the whole lookup, even if m_scenes is replaced meanwhile.
    const SceneSetPtr set = m_scenes;
    const std::vector<tagTopWindow> windows = FrontWindows(m_scanner->TopLevelWindows(), winId());
    std::vector<tagBrowserPage> pages;
    m_scanner->GetIeList(pages);
    if (!pages.empty()) {
        QString address;
        // Windows are tried in list order and the first that owns a page supplies the address; the
        // remaining pages are ignored.
        for (const tagTopWindow& w : windows) {
            const auto page = std::find_if(pages.begin(), pages.end(), [&](const tagBrowserPage& p) { return p.window == w.id; });
            if (page != pages.end()) {
                address = page->address;
                break;
            }
        }
        // Once any browser page exists the address lookup is used, even if the first window is no
        // browser. When no window matches a page, the address stays empty and just the first
        // caption is left to go by.
        return SceneByAddress(address, windows.empty() ? QString() : windows.front().caption, set->maps);
    }
    if (windows.empty()) return {};
    return SceneByCaption(windows.front().caption, m_scanner->ProgramOf(windows.front()), set->maps);
}

void CRvsDoctorWnd::StartRvsScene(const QString& keyword) {
    // Read before the display is created, shown or activated, so that opening it cannot change
    // which window is in front.
    const QString code = GetLocalScene();
    if (!m_display) {
        QPointer<CRvsDoctorWnd> self(this);
        m_display = new CDlgRvsDisplay(m_host.sso, [self] {
            // Deletion is deferred because this runs from within the display's own closing; the
            // next start then builds a new one.
            if (self && self->m_display) self->m_display->deleteLater();
        });
    }
    if (!m_display->IsCreated()) m_display->Create();
    // A visible display keeps its page and is just placed and raised again.
    if (m_display->isVisible()) return PlaceDisplay();
    if (!m_host.knowledgeBase) return;
    const QString base = m_host.knowledgeBase();
    if (base.isEmpty()) return;
    QString name;
    // The loop does not stop at a match, so the last scene with the code gives the title; an
    // unknown code leaves it empty.
    for (const tagRvsScene& s : m_scenes->scenes)
        if (QString::fromStdU16String(s.scenecode) == code) name = QString::fromStdU16String(s.scenename);
    m_display->SetSceneTitle(name);
    m_display->OpenRvsUrl(base + QLatin1String(kDisplayPath), code, keyword);
    PlaceDisplay();
}

// The host's work area takes precedence; without it and without a screen the result is an empty
// rectangle.
QRect CRvsDoctorWnd::WorkArea() const {
    if (m_host.workArea) return m_host.workArea();
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

void CRvsDoctorWnd::PlaceDisplay() {
    if (!m_display) return;
    // Restored first, so that the geometry set below applies to a normal window.
    if (m_display->isMinimized()) m_display->showNormal();
    m_display->show();
    m_display->setGeometry(PlaceBesideAssistant(geometry(), m_display->geometry(), WorkArea()));
    m_display->raise();
    m_display->activateWindow();
}

std::unique_ptr<CCustomMenu> CRvsDoctorWnd::MakeMenu() {
    auto menu = std::make_unique<CCustomMenu>();
    menu->CreatePopupMenu();
    QMenu* m = menu->GetSafeHmenu();
    const std::pair<const char*, int> items[] = {{"talkhub.rvsdoctor.showrvsdoctor", ID_HIDE},
                                                  {"talkhub.rvsdoctor.showmain", ID_SHOWMAIN},
                                                  {"talkhub.rvsdoctor.exitapp", ID_EXITAPP}};
    for (const auto& [key, id] : items) {
        QAction* a = m->addAction(LangText(key));
        // The command id travels in the action's data, where contextMenuEvent reads it back for
        // OnCommand; the translated text plays no part.
        a->setData(id);
    }
    menu->ChangeMenuItem(m);
    return menu;
}

void CRvsDoctorWnd::OnCommand(int id) {
    switch (id) {
    case ID_HIDE:
        hide();
        // The host is told as well, so its record of the button being shown can follow the hiding.
        if (m_host.setShown) m_host.setShown(0);
        break;
    case ID_SHOWMAIN:
        if (m_host.showMain) m_host.showMain();
        break;
    case ID_EXITAPP:
        if (m_host.exitApp) m_host.exitApp();
        break;
    default:
        break;
    }
}

void CRvsDoctorWnd::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QString file = QString::fromStdU16String(QZ_Base::GetAppPath()) +
                         (m_pressed ? QStringLiteral("/Res/IM/rdoctoron.png") : QStringLiteral("/Res/IM/rdoctor.png"));
    QPixmap picture;
    // A file that exists but fails to load also ends in the drawn button.
    if (QFile::exists(file) && picture.load(file)) {
        p.drawPixmap(rect(), picture);
    } else {
        // Without the picture: a button with the drag strip at its left.
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(rect(), m_pressed ? QColor(0x1d, 0x4f, 0x91) : QColor(0x2b, 0x6c, 0xc4));
        p.fillRect(QRect(0, 0, kDragStrip, height()), QColor(0x17, 0x3f, 0x75));
        p.setPen(QColor(0xd8, 0xe6, 0xf7));
        // Six grip dots: at the height of 23 set in the constructor, y runs over 7, 11 and 15,
        // with x at 7 and 13.
        for (int y = height() / 2 - 4; y <= height() / 2 + 4; y += 4)
            for (int x = 7; x <= 13; x += 6) p.drawPoint(x, y);
        p.setPen(Qt::white);
        QFont f = font();
        f.setPixelSize(12);
        f.setBold(true);
        p.setFont(f);
        p.drawText(QRect(kDragStrip, 0, width() - kDragStrip, height()), Qt::AlignCenter,
                   LangText("talkhub.rvsdisplay.title"));
    }
}

// From the first resize event on, this mask replaces the constructor's: a radius of 2.5 instead of
// 4, on a rectangle one pixel larger each way.
void CRvsDoctorWnd::resizeEvent(QResizeEvent*) { setMask(Rounded(QRect(0, 0, width() + 1, height() + 1), 5)); }

void CRvsDoctorWnd::moveEvent(QMoveEvent*) {
    // The visibility test matters because PlaceDisplay shows the window, so moving the button
    // would otherwise reopen a hidden display.
    if (m_display && m_display->isVisible()) PlaceDisplay();
}

// Runs at each showing, so hiding the button and showing it again asks for the list anew.
void CRvsDoctorWnd::showEvent(QShowEvent*) { LoadSceneList(); }

void CRvsDoctorWnd::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    if (InDoctorDragStrip(e->position().toPoint(), size())) {
        m_dragging = true;
        // The grip point is kept relative to the window: at position (100, 50), a press at (105,
        // 60) stores (5, 10), and moving the pointer to (205, 160) puts the window at (200, 150).
        m_dragOffset = e->globalPosition().toPoint() - pos();
        return;
    }
    m_pressed = true;
    update();
}

void CRvsDoctorWnd::mouseMoveEvent(QMouseEvent* e) {
    if (m_dragging) move(e->globalPosition().toPoint() - m_dragOffset);
}

void CRvsDoctorWnd::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    // The end of a drag is not a click and must not open the display.
    if (m_dragging) {
        m_dragging = false;
        return;
    }
    // A release counts just when its press began on the button part.
    if (!m_pressed) return;
    m_pressed = false;
    update();
    StartRvsScene(QString());
}

void CRvsDoctorWnd::contextMenuEvent(QContextMenuEvent* e) {
    std::unique_ptr<CCustomMenu> menu = MakeMenu();
    // exec blocks until the menu closes and returns null when it is dismissed, in which case no
    // command runs.
    if (QAction* a = menu->GetSafeHmenu()->exec(e->globalPos())) OnCommand(a->data().toInt());
}

bool CRvsDoctorWnd::CanDrop(const QMimeData* data) { return data && data->hasText(); }

bool CRvsDoctorWnd::Drop(const QMimeData* data) {
    if (!CanDrop(data)) return false;
    StartRvsScene(data->text());
    return true;
}

void CRvsDoctorWnd::dragEnterEvent(QDragEnterEvent* e) {
    if (CanDrop(e->mimeData())) e->acceptProposedAction();
    else e->ignore();
}

void CRvsDoctorWnd::dragMoveEvent(QDragMoveEvent* e) {
    if (!CanDrop(e->mimeData())) return e->ignore();
    // Copy is forced whatever the source proposes, so a source offering a move is not told to
    // remove its text.
    e->setDropAction(Qt::CopyAction);
    e->accept();
}

void CRvsDoctorWnd::dropEvent(QDropEvent* e) {
    if (!CanDrop(e->mimeData())) return e->ignore();
    e->setDropAction(Qt::CopyAction);
    e->accept();
    Drop(e->mimeData());
}

}  // namespace talkhub::history
