/*
 * Keeps child controls attached to a resizable dialog by proportional anchors. AddAnchor records a
 * control's geometry together with the dialog's size at that moment, and each resize computes the
 * new geometry from that record, not from the last layout, so rounding does not add up. Creation
 * is put off until the first show or DoModal, unless Create is called earlier.
 */
#include "qzui/ResizableDialog.h"

#include <QResizeEvent>

#include <cmath>

CResizableDialog::CResizableDialog(unsigned templateId, QWidget* parent) : QDialog(parent), m_nTemplateId(templateId) {}

CResizableDialog::~CResizableDialog() = default;

bool CResizableDialog::Create() {
    if (m_bCreated) return true;
    m_bCreated = true;
    if (OnCreate() == -1) {
        m_bCreated = false;
        return false;
    }
    DoDataExchange();
    OnInitDialog();
    return true;
}

void CResizableDialog::setVisible(bool visible) {
    if (visible && !m_bCreated && !Create()) return;
    QDialog::setVisible(visible);
}

int CResizableDialog::DoModal() {
    if (!Create()) return -1;
    return exec();
}

bool CResizableDialog::AddAnchor(QWidget* control, QPointF topLeft, QPointF bottomRight) {
    if (!control || control->parentWidget() != this) return false;
    m_anchors.insert(control, {control, topLeft, bottomRight, control->geometry(), size()});
    return true;
}

bool CResizableDialog::RemoveAnchor(QWidget* control) { return m_anchors.remove(control) > 0; }

void CResizableDialog::RemoveAllAnchors() { m_anchors.clear(); }

void CResizableDialog::ArrangeLayout() {
    const QSize now = size();
    for (auto it = m_anchors.begin(); it != m_anchors.end();) {
        Anchor& a = it.value();
        // AddAnchor refuses null, so a null control here has gone since; its entry is dropped
        // during the walk.
        if (!a.control) {
            it = m_anchors.erase(it);
            continue;
        }
        const double dx = now.width() - a.originSize.width();
        const double dy = now.height() - a.originSize.height();
        const int left = a.origin.left() + int(std::lround(a.topLeft.x() * dx));
        const int top = a.origin.top() + int(std::lround(a.topLeft.y() * dy));
        // Left plus width gives an exclusive edge. A control at left 10, width 80, with x factors
        // 0 and 1 in a dialog grown by 60 keeps left 10 and gets right 150, so width 140.
        const int right = a.origin.left() + a.origin.width() + int(std::lround(a.bottomRight.x() * dx));
        const int bottom = a.origin.top() + a.origin.height() + int(std::lround(a.bottomRight.y() * dy));
        a.control->setGeometry(left, top, std::max(0, right - left), std::max(0, bottom - top));
        ++it;
    }
}

void CResizableDialog::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    ArrangeLayout();
}
