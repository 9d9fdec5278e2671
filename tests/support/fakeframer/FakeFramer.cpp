/*
 * Stands in for a document framer: Invoke logs a call in the shared script and answers from it,
 * while Paint and Input cover drawing and events. The open document is no more than its name, held
 * per fake, so fakes made with one script share the log and the flags but not the document.
 */
#include "fakeframer/FakeFramer.h"

#include <QEvent>
#include <QPainter>

#include <algorithm>

namespace fakeframer {

FramerResult FakeFramer::Invoke(int32_t dispid, CallKind kind, const QVariantList& args, QVariant* result) {
    m_script->calls.push_back({dispid, kind, args});
    const auto& u = m_script->unsupported;
    // The call is already logged here, so a test sees unsupported ids too. This check outranks the
    // switch: an unsupported Open leaves m_document as it was.
    if (std::find(u.begin(), u.end(), dispid) != u.end()) return FramerResult::NotSupported;
    switch (dispid) {
    case C_FramerControl::DISPID_Open:
        if (m_script->openFails) return FramerResult::Failed;
        m_document = args.value(0).toString();
        return FramerResult::Ok;
    case C_FramerControl::DISPID_Close:
        m_document.clear();
        return FramerResult::Ok;
    case C_FramerControl::DISPID_IsDirty:
        // Only a property read is answered; with a null result it still succeeds.
        if (kind != CallKind::PropertyGet) return FramerResult::Failed;
        if (result) *result = m_script->dirty;
        return FramerResult::Ok;
    default:
        return FramerResult::Ok;
    }
}

void FakeFramer::Paint(QPainter& painter, const QRect& area) {
    const QRect page = area.adjusted(24, 16, -24, 0);
    painter.fillRect(area, QColor(0xd8, 0xdc, 0xe2));
    painter.fillRect(page, Qt::white);
    painter.setPen(QColor(0x30, 0x30, 0x30));
    painter.drawText(page.adjusted(20, 20, -20, -20), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                     m_document.isEmpty() ? QStringLiteral("(no document)") : m_document);
    painter.setPen(QColor(0xb0, 0xb8, 0xc4));
    for (int y = page.top() + 60; y < page.bottom() - 20; y += 18) painter.drawLine(page.left() + 20, y, page.right() - 40, y);
}

bool FakeFramer::Input(QEvent* event) {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::MouseButtonPress) return false;
    ++m_script->inputs;
    return true;
}

C_FramerControl::Factory Factory(std::shared_ptr<Script> script) {
    return [script] { return std::make_unique<FakeFramer>(script); };
}

}  // namespace fakeframer
