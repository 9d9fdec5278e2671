#include "qzui/WindowRules.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <vector>

#include "OtherWindows.h"

namespace qzui {

namespace {

const char* const kAppModal = "qzApplicationModal";
const char* const kPlaced = "qzPlacedByRule";

bool IsPlainWindow(const QWidget* w) {
    if (!w->isWindow()) return false;
    switch (w->windowType()) {
        case Qt::Popup:
        case Qt::ToolTip:
        case Qt::SplashScreen:
        case Qt::Desktop:
        case Qt::SubWindow: return false;
        default: break;
    }
    return !w->testAttribute(Qt::WA_DontShowOnScreen) && !(w->windowFlags() & Qt::X11BypassWindowManagerHint);
}

class WindowRules : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() == QEvent::WindowActivate) {
            auto* w = qobject_cast<QWidget*>(watched);
            if (w && IsPlainWindow(w)) m_lastActive = w;
        } else if (e->type() == QEvent::Show) {
            auto* w = qobject_cast<QWidget*>(watched);
            if (w && IsPlainWindow(w)) {
                if (w->testAttribute(Qt::WA_ShowModal)) MakeWindowModal(w);
                Place(w);
            }
        }
        return false;
    }

private:
    QWidget* Owner(QWidget* w) const {
        if (QWidget* p = w->parentWidget()) return p->window();
        QWidget* active = QApplication::activeWindow();
        if (active && active != w && active->isVisible() && IsPlainWindow(active)) return active;
        if (m_lastActive && m_lastActive != w && m_lastActive->isVisible()) return m_lastActive;
        return nullptr;
    }

    void MakeWindowModal(QWidget* w) {
        if (w->windowModality() != Qt::ApplicationModal || w->property(kAppModal).toBool()) return;
        QWidget* owner = Owner(w);
        if (owner && !w->parentWidget() && w->windowHandle() && owner->windowHandle())
            w->windowHandle()->setTransientParent(owner->windowHandle());
        // Without an owner it blocks nothing: better than blocking every window.
        w->setWindowModality(Qt::WindowModal);
        // The widget already shows modally, so its window takes the modality only when told.
        if (QWindow* window = w->windowHandle()) window->setModality(Qt::WindowModal);
    }

    // A window nobody placed opens where the window manager puts it; one placed at the
    // screen's corner or exactly over another top-level window is moved on by a cascade step.
    void Place(QWidget* w) {
        if (w->property(kPlaced).toBool() || w->isFullScreen() || w->isMaximized()) return;
        w->setProperty(kPlaced, true);
        // A dialog of an owner that nobody placed is centred over the owner here rather than by
        // the window manager: the position is then the program's own from the start (one the
        // window manager gives is not always told to the toolkit, and a screen reader or a
        // click on a control's reported place would miss it).
        const bool owned = w->parentWidget() || w->windowModality() != Qt::NonModal;
        if (!w->testAttribute(Qt::WA_Moved) && !owned) return;
        QScreen* screen = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
        if (!screen) return;
        const QRect avail = screen->availableGeometry();
        QPoint at = w->pos();
        const QPoint client = w->geometry().topLeft();
        if (!w->testAttribute(Qt::WA_Moved) || client == QPoint(0, 0) || client == avail.topLeft() ||
            at == avail.topLeft()) {
            QWidget* owner = Owner(w);
            const QRect around = owner ? owner->frameGeometry() : avail;
            at = around.center() - QPoint(w->width() / 2, w->height() / 2);
        }
        const std::vector<QPoint> taken = TakenCorners(w);
        auto isTaken = [&](const QPoint& p) {
            for (const QPoint& t : taken)
                if ((t - p).manhattanLength() < 8) return true;
            return false;
        };
        constexpr int kStep = 30;
        // Beside the window it would cover, when there is room: both stay readable.
        if (isTaken(at)) {
            for (const QPoint& beside : {at - QPoint(w->frameSize().width() + 12, 0),
                                         at + QPoint(w->frameSize().width() + 12, 0)}) {
                if (avail.contains(QRect(beside, w->frameSize())) && !isTaken(beside)) {
                    at = beside;
                    break;
                }
            }
        }
        for (int i = 0; i < 20 && isTaken(at); ++i) {
            at += QPoint(kStep, kStep);
            if (!avail.contains(QRect(at, w->frameSize())))
                at = avail.topLeft() + QPoint(kStep * (i % 8 + 1), kStep);
        }
        // Inside the available area.
        at.setX(std::clamp(at.x(), avail.left(), std::max(avail.left(), avail.right() - w->width())));
        at.setY(std::clamp(at.y(), avail.top(), std::max(avail.top(), avail.bottom() - w->height())));
        if (at != w->pos()) w->move(at);
    }

    // The top-left corners of the other top-level windows on the screen: ours and, on an X
    // display, every other program's.
    static std::vector<QPoint> TakenCorners(const QWidget* self) {
        std::vector<QPoint> out;
        for (QWidget* o : QApplication::topLevelWidgets())
            if (o != self && o->isVisible() && IsPlainWindow(o)) out.push_back(o->pos());
        std::vector<unsigned long> ours;
        for (QWidget* o : QApplication::topLevelWidgets())
            if (o->testAttribute(Qt::WA_WState_Created) && o->windowHandle()) ours.push_back(o->winId());
        for (const QPoint& p : detail::OtherProgramsWindowCorners(ours)) out.push_back(p);
        return out;
    }

    QPointer<QWidget> m_lastActive;
};

}  // namespace

namespace {
QPointer<WindowRules> g_rules;
}

void InstallWindowRules() {
    if (g_rules || !qApp) return;
    g_rules = new WindowRules;
    g_rules->setParent(qApp);
    qApp->installEventFilter(g_rules);
}

void RemoveWindowRules() { delete g_rules.data(); }

void RequireApplicationModal(QWidget* dialog) {
    if (!dialog) return;
    dialog->setProperty(kAppModal, true);
    dialog->setWindowModality(Qt::ApplicationModal);
}

}  // namespace qzui
