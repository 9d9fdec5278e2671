#include "qzui/SkinDialog.h"

#include <QChildEvent>
#include <QMenu>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>

#include <vector>

#include "qzui/CoolInterface.h"
#include "qzui/CoolMenu.h"
#include "qzui/QZSkin.h"
#include "qzui/SkinEngine.h"
#include "qzui/SkinWindow.h"

namespace {

// The dialogs alive now, for ReapplySkins.
std::vector<CSkinDialog*>& Dialogs() {
    static std::vector<CSkinDialog*> dialogs;
    return dialogs;
}

// Changes the frameless flag; a visible window shows again afterwards, as changing the flags
// hides it.
void SetFrameless(QWidget* w, bool frameless) {
    if (w->windowFlags().testFlag(Qt::FramelessWindowHint) == frameless) return;
    const bool visible = w->isVisible();
    w->setWindowFlag(Qt::FramelessWindowHint, frameless);
    if (visible) w->show();
}

}  // namespace

// ---------------------------------------------------------------------------- CSkinDialog

CSkinDialog::CSkinDialog(unsigned templateId, QWidget* parent) : CResizableDialog(templateId, parent) {
    // The background is never erased: derived dialogs paint all of it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
    Dialogs().push_back(this);
}

CSkinDialog::~CSkinDialog() { std::erase(Dialogs(), this); }

int CSkinDialog::OnCreate() { return CResizableDialog::OnCreate() == -1 ? -1 : 0; }

bool CSkinDialog::OnInitDialog() {
    CResizableDialog::OnInitDialog();
    return true;
}

bool CSkinDialog::SkinMe(const QString& name, unsigned iconCommand) {
    m_strSkinName = name;
    m_nSkinIcon = iconCommand;
    m_bSkinAsked = true;

    const QSize client = contentsRect().size();
    const std::shared_ptr<CSkinWindow> skin = CSkin::GetInstance()->GetWindowSkin(name);
    m_pSkin = skin;
    if (iconCommand != 0) CCoolInterface::GetInstance()->ApplyWindowIcon(iconCommand, false, this);

    QRect frame(QPoint(0, 0), client);
    clearMask();
    if (skin) {
        SetFrameless(this, true);
        skin->CalcWindowRect(frame, false);
        setContentsMargins(-frame.left(), -frame.top(), frame.right() - (client.width() - 1),
                           frame.bottom() - (client.height() - 1));
        resize(frame.size());
        skin->OnSize(this);
    } else {
        // The window system draws the frame around the client area again.
        SetFrameless(this, false);
        setContentsMargins(0, 0, 0, 0);
        resize(client);
    }
    return skin != nullptr;
}

CSkinWindow* CSkinDialog::GetSkin() {
    if (auto skin = m_pSkin.lock()) return skin.get();
    if (!m_bSkinAsked) return nullptr;
    // The engine dropped the skin this dialog took: take the skin of that name again.
    SkinMe(m_strSkinName, m_nSkinIcon);
    return m_pSkin.lock().get();
}

void CSkinDialog::ReapplySkins() {
    const std::vector<CSkinDialog*> dialogs = Dialogs();
    for (CSkinDialog* d : dialogs)
        if (d->m_bSkinAsked) d->SkinMe(d->m_strSkinName, d->m_nSkinIcon);
}

void CSkinDialog::resizeEvent(QResizeEvent* event) {
    CResizableDialog::resizeEvent(event);
    if (auto skin = m_pSkin.lock()) skin->OnSize(this);
}

// ---------------------------------------------------------------------------- CSkinChildDialog

CSkinChildDialog::CSkinChildDialog(unsigned templateId, QWidget* parent) : CResizableDialog(templateId, parent) {
    // A pane inside its parent, not a window of its own.
    setWindowFlags(Qt::Widget);
    setAutoFillBackground(false);
}

CSkinChildDialog::~CSkinChildDialog() = default;

void CSkinChildDialog::paintEvent(QPaintEvent* event) {
    // The dialog and its static texts (which are transparent) sit on the main-dialog colour.
    QPainter dc(this);
    const CQZSkin* skin = CQZSkin::m_pSkin.load();
    if (skin && skin->m_hMainDlgBkBrush.style() != Qt::NoBrush)
        dc.fillRect(event->rect(), skin->m_hMainDlgBkBrush);
    else if (skin && skin->m_clrMainDlgBk != QZ_CLR_NONE)
        dc.fillRect(event->rect(), QZColorToQColor(skin->m_clrMainDlgBk));
    else
        dc.fillRect(event->rect(), palette().brush(QPalette::Window));
}

bool CSkinChildDialog::event(QEvent* event) {
    // A menu made with the pane as parent is still being built when it is added; it is seen
    // again when it is polished, which happens before it first announces that it shows.
    if (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildPolished)
        if (auto* menu = qobject_cast<QMenu*>(static_cast<QChildEvent*>(event)->child())) WatchMenu(menu);
    return CResizableDialog::event(event);
}

void CSkinChildDialog::WatchMenu(QMenu* menu) {
    // Pop-up menus of the pane are prepared for the cool menu's drawing as they open.
    static const char* const kWatched = "qzSkinChildMenu";
    if (menu->property(kWatched).toBool()) return;
    menu->setProperty(kWatched, true);
    QPointer<QMenu> guard(menu);
    connect(menu, &QMenu::aboutToShow, this, [guard] {
        if (guard) CCoolMenu::GetInstance()->InitMenuPopup(guard);
    });
}
