#pragma once
// A one-line text label that can act as a link. A left-button press on a link emits
// linkClicked and, when a receiver window is set, posts it QZ_MSG_LINK_CLICK (1145) as a
// CHyperLinkClickEvent: wParam points to the link's item-data text and lParam to its
// label, both copies held by the event.
#include <QLabel>
#include <QPointer>
#include <QString>

#include <memory>

#include "qzplatform/HiddenWindow.h"
#include "qzui/QZColor.h"

constexpr uint32_t QZ_MSG_LINK_CLICK = qzplat::WM_USER + 121;  // 1145

class CHyperLink;

class CHyperLinkClickEvent : public qzplat::CMessageEvent {
public:
    CHyperLinkClickEvent(CHyperLink* link, const QString& itemData, const QString& label);
    QPointer<CHyperLink> m_pLink;  // the clicked link, null once it is gone
    QString m_strItemData;
    QString m_strLabel;
};

class CHyperLink : public QLabel {
    Q_OBJECT
public:
    explicit CHyperLink(QWidget* parent = nullptr);
    ~CHyperLink() override;

    // Makes the label a visible child of parent at rect, control id 0.
    bool Create(const QRect& rect, QWidget* parent);
    bool IsWindow() const { return m_bCreated; }

    // Window text = text, label = text without surrounding blanks; measures the label in the
    // label's font and makes the control the label's width + 4 wide at its position.
    void SetLabel(const QString& text);
    QString GetLabel() const { return m_strLabel; }
    // Normal font (false) or bold font (true) of the language's style 1.
    void SetFontBolder(bool bold);
    // Link behaviour on or off; off also makes the text black. Returns the argument.
    bool SetHasLink(bool link);
    bool HasLink() const { return m_bHasLink; }
    // The window that receives QZ_MSG_LINK_CLICK (not owned).
    void SetRcvMsgWnd(QObject* receiver);
    // The label width measured by the last SetLabel or paint.
    int GetTextWidth() const { return m_nTextWidth; }
    // The text the owner attaches to the link; it travels with the click.
    void SetDocID(const QString& id) { m_strItemData = id; }
    QString GetDocID() const { return m_strItemData; }
    // The item-data text as the decimal text of value; always true.
    bool SetItemData(int value);
    // The editable look: text from x = 3, framed in "qz.frame.board" under the mouse.
    void SetEditLink(bool on);
    bool IsEditLink() const { return m_bEditLink; }
    void SetTextColor(COLORREF colour);
    // Text and hover colour of a label without link (a link draws in its own colours).
    void SetLinkTextColor(COLORREF normal, COLORREF hover);
    // The font to draw in (shared with whoever made it); the second argument is not used.
    void SetFont(std::shared_ptr<QFont> font, bool redraw = true);
    // One line centred both ways instead of word-wrapped from the top left.
    void SetDrawCenter(bool centre);
    // A null text does nothing; otherwise the tip's text, shown when activate is not 0.
    void SetTooltipText(const QString& text, int activate);
    // There are no string resources here: this finds none and does nothing.
    void SetTooltipText(int stringId, int activate);
    void ActivateTooltip(bool activate);
    QString GetTooltipText() const { return m_strTooltip; }
    // Measures text in dc's font and keeps it as the text width.
    void SetTextWidth(QPainter* dc, const QString& text);
    // Draws the label on dc.
    void DrawWnd(QPainter* dc);

    // The font the label is measured and drawn in.
    QFont LabelFont() const;
    // The text colour the label is drawn in now.
    QColor CurrentTextColour() const;

signals:
    void linkClicked(CHyperLink* link, const QString& itemData, const QString& label);

protected:
    void paintEvent(QPaintEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;

private:
    void TakeDefaultFont();
    void UpdateCursor();

    bool m_bCreated = false;
    int m_nTextWidth = 0;
    QString m_strItemData;
    QString m_strLabel;
    std::shared_ptr<QFont> m_pFont;
    bool m_bHover = false;
    bool m_bHasLink = true;
    bool m_bBold = false;
    bool m_bEditLink = false;
    bool m_bCentre = false;
    QString m_strTooltip;
    bool m_bTooltipSet = false;
    QPointer<QObject> m_pRcvMsgWnd;
    COLORREF m_clrText = 0;
    COLORREF m_clrHover = 0;
};
