#pragma once
// Fresh cool interface, cool menu and skin engine over the small program folder of
// SkinFixture, and helpers for commands, pictures and pop-up menus.
#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <utility>

#include "ParkPointer.h"
#include "SkinFixture.h"
#include "qzplatform/HiddenWindow.h"
#include "qzui/CoolBar.h"
#include "qzui/CoolInterface.h"
#include "qzui/CoolMenu.h"
#include "qzui/SkinEngine.h"

class CoolFixture : public SkinFixture {
protected:
    void SetUp() override {
        SkinFixture::SetUp();
        ParkPointer();
        ReleaseAll();
        Loaded();  // languages of the program folder
        Engine()->SetAppPath(m_root);
    }
    void TearDown() override {
        ClosePopups();
        ReleaseAll();
        SkinFixture::TearDown();
    }
    static void ReleaseAll() {
        CSkin::ReleaseInstance();
        CCoolMenu::ReleaseInstance();
        CCoolInterface::ReleaseInstance();
    }
    static CSkin* Engine() { return CSkin::GetInstance(); }
    // Plain scheme colours that are easy to tell apart in pictures.
    static void PlainColours() {
        CCoolInterface* ci = CCoolInterface::GetInstance();
        ci->m_crMidtone = QZ_RGB(212, 208, 200);
        ci->m_crMargin = QZ_RGB(240, 240, 240);
        ci->m_crBackNormal = QZ_RGB(255, 255, 255);
        ci->m_crBackSel = QZ_RGB(200, 220, 255);
        ci->m_crBackCheck = QZ_RGB(255, 230, 150);
        ci->m_crBackCheckSel = QZ_RGB(255, 200, 100);
        ci->m_crBorder = QZ_RGB(0, 0, 160);
        ci->m_crDisabled = QZ_RGB(128, 128, 128);
        ci->m_crCmdText = QZ_RGB(0, 0, 255);
        ci->m_crCmdTextSel = QZ_RGB(0, 0, 255);
    }
    static CCoolInterface* CI() { return CCoolInterface::GetInstance(); }
    static CCoolMenu* Menu() { return CCoolMenu::GetInstance(); }

    // A skin file under the program folder: <skin> + body + </skin>.
    void WriteSkin(const QString& rel, const QString& body) const {
        Write(rel, "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<skin>" + body + "</skin>");
    }

    static void ClosePopups() {
        for (int i = 0; i < 20; ++i) {
            QWidget* popup = QApplication::activePopupWidget();
            if (!popup) break;
            popup->close();
        }
    }

    // Processes events until done() holds or the deadline passes; false on the deadline.
    static bool RunUntil(const std::function<bool()>& done, int ms = 5000) {
        QElapsedTimer clock;
        clock.start();
        while (!done()) {
            if (clock.elapsed() > ms) return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return true;
    }
};

// Collects the WM_COMMAND messages posted to it.
template <class Base>
class CommandSinkOf : public Base {
public:
    using Base::Base;
    QList<std::pair<uintptr_t, intptr_t>> commands;
    bool event(QEvent* e) override {
        if (e->type() == qzplat::CMessageEvent::TypeFor(qzui::WM_COMMAND)) {
            const auto* m = static_cast<qzplat::CMessageEvent*>(e);
            commands.append({m->wParam, m->lParam});
            return true;
        }
        return Base::event(e);
    }
};
using CommandSink = CommandSinkOf<QObject>;
using CommandWidget = CommandSinkOf<QWidget>;

// Runs a step each time a menu pop-up has been shown (after its show completes); closes every
// pop-up when the deadline passes so that no test can hang in a menu loop.
class PopupDriver : public QObject {
public:
    explicit PopupDriver(std::function<void(QMenu*)> step, int deadlineMs = 5000) : m_step(std::move(step)) {
        qApp->installEventFilter(this);
        QTimer::singleShot(deadlineMs, this, [] {
            for (int i = 0; i < 20; ++i)
                if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
        });
    }
    ~PopupDriver() override { qApp->removeEventFilter(this); }
    QList<QPointer<QMenu>> shown;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            if (auto* menu = qobject_cast<QMenu*>(watched); menu && menu->isWindow()) {
                shown.append(menu);
                const QPointer<QMenu> guard(menu);
                QTimer::singleShot(0, this, [this, guard] {
                    if (guard && guard->isVisible()) m_step(guard);
                });
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void(QMenu*)> m_step;
};

inline QColor Qc(COLORREF c) { return QColor(int(QZ_GetRValue(c)), int(QZ_GetGValue(c)), int(QZ_GetBValue(c))); }

// The widget painted into an image of its own size.
inline QImage Grab(QWidget* widget) { return widget->grab().toImage().convertToFormat(QImage::Format_RGB32); }
