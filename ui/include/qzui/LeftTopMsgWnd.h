#pragma once
// The notice strip a window shows along its top-left area: a warning picture, a one- or
// two-line message and a bold "×" link that asks the owner to close the notice (message
// QZ_MSG_NOTICE_CLOSE, 1148, both parameters 0, posted to the owner).
#include <QImage>
#include <QPointer>
#include <QWidget>

#include <memory>

#include "qzplatform/HiddenWindow.h"
#include "qzui/controls/HyperLink.h"

constexpr uint32_t QZ_MSG_NOTICE_CLOSE = qzplat::WM_USER + 124;  // 1148

class CLeftTopMsgWnd : public QWidget {
    Q_OBJECT
public:
    explicit CLeftTopMsgWnd(QWidget* parent = nullptr);
    ~CLeftTopMsgWnd() override;

    // Makes the strip a visible child of parent at rect, with its two labels and picture.
    bool Create(QWidget* parent, const QRect& rect);

    // The window that receives the close request (not owned).
    void SetParentWnd(QObject* owner) { m_pParentWnd = owner; }
    // The height the owner should give the strip: 20, or 35 for a two-line message.
    int GetHeight() const { return m_nHeight; }
    // Shows the text and settles the height.
    void SetWndMsg(const QString& text);

protected:
    virtual int OnCreate();
    bool event(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

    CHyperLink m_linkMsg;
    CHyperLink m_linkClose;
    QPointer<QObject> m_pParentWnd;
    std::unique_ptr<QImage> m_pWarningImage;
    int m_nHeight = 20;

private:
    bool m_bCreated = false;
};
