/*
 * Hosts a replaceable document framer inside a widget: paint, resize and input events are passed
 * on to it, and the document calls go to it by number through Invoke. The framer is made by a
 * factory shared by the whole program, or handed in with SetFramer. Until there is one, the widget
 * paints its plain background and calls return Failed.
 */
#include "skin/FramerControl.h"

#include <QPainter>
#include <QResizeEvent>

#include "SkinLog.h"
#include "qzui/WndMsg.h"

namespace {
// Built at first use, so a factory can be set from another file's static initialiser whatever the
// order of start-up. It starts empty.
C_FramerControl::Factory& TheFactory() {
    static C_FramerControl::Factory factory;
    return factory;
}
}  // namespace

void C_FramerControl::SetFramerFactory(Factory factory) { TheFactory() = std::move(factory); }
bool C_FramerControl::HasFramerFactory() { return bool(TheFactory()); }

C_FramerControl::C_FramerControl(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
    // With tracking on, moves arrive without a pressed button too, and event() can offer them to
    // the framer.
    setMouseTracking(true);
}

C_FramerControl::~C_FramerControl() = default;

// A framer already in place is kept, so after SetFramer no factory is needed. With no factory, or
// one that returns null, the call fails before the window is touched.
bool C_FramerControl::Create(const QString& windowName, uint32_t style, const QRect& rect, QWidget* parent, int id) {
    if (!m_framer) {
        if (!TheFactory()) return false;
        std::unique_ptr<IDocumentFramer> framer = TheFactory()();
        if (!framer) return false;
        SetFramer(std::move(framer));
    }
    setWindowTitle(windowName);
    return qzui::CreateChild(this, parent, rect, id, style);
}

// Takes ownership and destroys the framer held before. The new one is told the present size here,
// since resizeEvent comes only with the next change. Null empties the control, and the repaint
// clears the old picture.
void C_FramerControl::SetFramer(std::unique_ptr<IDocumentFramer> framer) {
    m_framer = std::move(framer);
    if (m_framer) {
        m_framer->Attach(this);
        m_framer->Resize(size());
    }
    update();
}

FramerResult C_FramerControl::Invoke(int32_t dispid, IDocumentFramer::CallKind kind, const QVariantList& args,
                                     QVariant* result) {
    if (!m_framer) return FramerResult::Failed;
    const FramerResult r = m_framer->Invoke(dispid, kind, args, result);
    // Logs the call's number but not its arguments: Open and Save pass a password among them.
    if (r != FramerResult::Ok) SkinLog().info("C_FramerControl: call 0x%x failed", unsigned(dispid));
    return r;
}

using Kind = IDocumentFramer::CallKind;

FramerResult C_FramerControl::Activate() { return Invoke(DISPID_Activate, Kind::Method, {}); }
FramerResult C_FramerControl::CreateNew(const QString& progId) { return Invoke(DISPID_CreateNew, Kind::Method, {progId}); }
FramerResult C_FramerControl::Open(const QVariant& document, const QVariant& readOnly, const QVariant& progId,
                                   const QVariant& webUser, const QVariant& webPassword) {
    return Invoke(DISPID_Open, Kind::Method, {document, readOnly, progId, webUser, webPassword});
}
FramerResult C_FramerControl::Save(const QVariant& saveAsDocument, const QVariant& overwrite, const QVariant& webUser,
                                   const QVariant& webPassword) {
    return Invoke(DISPID_Save, Kind::Method, {saveAsDocument, overwrite, webUser, webPassword});
}
FramerResult C_FramerControl::Close() { return Invoke(DISPID_Close, Kind::Method, {}); }
FramerResult C_FramerControl::SetCaption(const QString& caption) {
    return Invoke(DISPID_Caption, Kind::PropertyPut, {caption});
}
FramerResult C_FramerControl::SetTitlebar(bool on) { return Invoke(DISPID_Titlebar, Kind::PropertyPut, {on}); }
// An indexed property: the item comes first in the list, the new value last.
FramerResult C_FramerControl::SetEnableFileCommand(int32_t item, bool enabled) {
    return Invoke(DISPID_EnableFileCommand, Kind::PropertyPut, {item, enabled});
}
FramerResult C_FramerControl::SetBorderStyle(int32_t style) { return Invoke(DISPID_BorderStyle, Kind::PropertyPut, {style}); }
FramerResult C_FramerControl::SetMenubar(bool on) { return Invoke(DISPID_Menubar, Kind::PropertyPut, {on}); }

// Writes the flag only after a good answer, so on failure the caller's variable keeps its value. A
// null pointer is accepted.
FramerResult C_FramerControl::GetIsDirty(bool* dirty) {
    QVariant v;
    const FramerResult r = Invoke(DISPID_IsDirty, Kind::PropertyGet, {}, &v);
    if (r != FramerResult::Ok) return r;
    if (!v.canConvert<bool>()) return FramerResult::Failed;
    if (dirty) *dirty = v.toBool();
    return r;
}

void C_FramerControl::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The base colour goes first and shows wherever the framer paints nothing.
    p.fillRect(rect(), palette().base());
    if (m_framer) m_framer->Paint(p, rect());
}

void C_FramerControl::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    if (m_framer) m_framer->Resize(e->size());
}

bool C_FramerControl::event(QEvent* e) {
    switch (e->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::InputMethod:
    case QEvent::ContextMenu:
        // Input the framer takes ends here; what it refuses gets the widget's normal handling.
        if (m_framer && m_framer->Input(e)) return true;
        break;
    default:
        break;
    }
    return QWidget::event(e);
}
