#pragma once
// A resizable dialog: child controls anchored by fractions of the dialog's size change, and a
// minimum and maximum size. An anchor is a point of fractions (0 to 1) for each of a
// control's two corners: when the dialog grows by (dx, dy), the corner moves by
// (fx * dx, fy * dy) from where it was when the control was anchored.
//
// Window creation runs OnCreate and then OnInitDialog once, at the first show at the latest
// (or through Create). UI thread only.
#include <QDialog>
#include <QHash>
#include <QPointer>
#include <QPointF>
#include <QRect>
#include <QSize>

#include "qzui/DialogCodes.h"

class CResizableDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr QPointF TOP_LEFT{0, 0};
    static constexpr QPointF TOP_CENTER{0.5, 0};
    static constexpr QPointF TOP_RIGHT{1, 0};
    static constexpr QPointF MIDDLE_LEFT{0, 0.5};
    static constexpr QPointF MIDDLE_CENTER{0.5, 0.5};
    static constexpr QPointF MIDDLE_RIGHT{1, 0.5};
    static constexpr QPointF BOTTOM_LEFT{0, 1};
    static constexpr QPointF BOTTOM_CENTER{0.5, 1};
    static constexpr QPointF BOTTOM_RIGHT{1, 1};

    explicit CResizableDialog(unsigned templateId = 0, QWidget* parent = nullptr);
    ~CResizableDialog() override;

    unsigned GetTemplateId() const { return m_nTemplateId; }

    // Runs OnCreate and OnInitDialog unless that has happened; false when OnCreate fails.
    bool Create();
    bool IsCreated() const { return m_bCreated; }
    // Shows the dialog modally; IDOK, IDCANCEL or the code given to EndDialog; -1 when the
    // window cannot be created.
    int DoModal();
    void EndDialog(int result) { done(result); }

    // Anchors a child control at its present place; bottomRight defaults to topLeft (the
    // control moves and keeps its size). False for a control that is not a child.
    bool AddAnchor(QWidget* control, QPointF topLeft, QPointF bottomRight);
    bool AddAnchor(QWidget* control, QPointF topLeft) { return AddAnchor(control, topLeft, topLeft); }
    bool RemoveAnchor(QWidget* control);
    void RemoveAllAnchors();
    // Places every anchored control for the present size.
    void ArrangeLayout();

    void SetMinTrackSize(const QSize& size) { setMinimumSize(size); }
    void SetMaxTrackSize(const QSize& size) { setMaximumSize(size); }

    void setVisible(bool visible) override;

protected:
    // The window's creation; -1 fails it.
    virtual int OnCreate() { return 0; }
    virtual bool OnInitDialog() { return true; }
    virtual void DoDataExchange() {}

    void resizeEvent(QResizeEvent* event) override;

private:
    struct Anchor {
        QPointer<QWidget> control;
        QPointF topLeft, bottomRight;
        QRect origin;       // the control's place when anchored
        QSize originSize;   // the dialog's size then
    };

    unsigned m_nTemplateId = 0;
    bool m_bCreated = false;
    QHash<QWidget*, Anchor> m_anchors;
};
