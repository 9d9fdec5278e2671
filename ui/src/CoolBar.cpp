// The flat toolbar and its buttons: layout, painting, mouse tracking, commands and tool tips.
#include "qzui/CoolBar.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include "CoolUtil.h"
#include "qzplatform/HiddenWindow.h"
#include "qzui/Caption.h"
#include "qzui/CoolInterface.h"
#include "qzui/CoolMenu.h"
#include "qzui/QZSkin.h"
#include "qzui/SkinEngine.h"
#include "qzui/XPDrawing.h"

using namespace qzui::cool;

namespace {

CCoolInterface* CI() { return CCoolInterface::GetInstance(); }

// A name the skin has no picture for is expected to give a null pixmap, so callers test isNull()
// and fall back to plain drawing.
QPixmap SkinPicture(const char* name) { return CSkin::GetInstance()->GetWatermark(QString::fromLatin1(name)); }

void Frame(QPainter& dc, const QRect& r, COLORREF colour) { qz::Drawing::XPCDC::DrawFrame(&dc, r, colour); }

// The fixed tool tips of five commands, which the bar's own tip window shows: the language's
// text, or the built-in one when the language has none (the lookup then gives the key back).
QString FixedTipText(unsigned id) {
    const CQZSkin* skin = CQZSkin::GetInstance();
    QString text;
    const char16_t* fallback = nullptr;
    switch (id) {
        case 2027: text = skin->GetLangTextInfo(QStringLiteral("qzui.coolbar.tip.friends")), fallback = u"好友"; break;
        case 2028: text = skin->GetLangTextInfo(QStringLiteral("qzui.coolbar.tip.groups")), fallback = u"群组"; break;
        case 2029: text = skin->GetLangTextInfo(QStringLiteral("qzui.coolbar.tip.meetingrooms")), fallback = u"会议室"; break;
        case 2030: text = skin->GetLangTextInfo(QStringLiteral("qzui.coolbar.tip.organization")), fallback = u"组织机构"; break;
        case 2031: text = skin->GetLangTextInfo(QStringLiteral("qzui.coolbar.tip.homepage")), fallback = u"公司主页"; break;
        default: return QString();
    }
    return text.startsWith(QLatin1String("qzui.coolbar.tip.")) ? QString::fromUtf16(fallback) : text;
}

// The range has to match the cases in FixedTipText. An id added to only one of the two gets either
// an empty tip or none from the bar's own window.
bool HasFixedTip(unsigned id) { return id >= 2027 && id <= 2031; }

}  // namespace

// ---- CCoolToolTip ----

CCoolToolTip::CCoolToolTip(QWidget* owner) : QLabel(owner, Qt::ToolTip | Qt::BypassGraphicsProxyWidget), m_pOwner(owner) {
    // The timer fires once for each wait. RelayEvent starts it and OnDelay shows the label, so the
    // tip appears only after the pointer has been over the tool for the interval.
    m_timer.setSingleShot(true);
    m_timer.setInterval(500);
    QObject::connect(&m_timer, &QTimer::timeout, this, [this] { OnDelay(); });
    setMargin(2);
    // Showing the tip must not activate its window, or an edit on the bar would lose the focus
    // while the user types.
    setAttribute(Qt::WA_ShowWithoutActivating);
}

void CCoolToolTip::Activate(bool bActivate) {
    m_bActive = bActivate;
    if (!bActivate) {
        m_timer.stop();
        hide();
    }
}

// There is one tool at a time: the new text and rectangle replace the old ones. A tip already on
// screen changes its text in place, without a new delay.
void CCoolToolTip::AddTool(const QString& text, const QRect& rect) {
    m_strText = text;
    m_rcTool = rect;
    if (isVisible()) setText(text);
}

// Takes the pointer position in the owner's coordinates. Leaving the rectangle, an empty text or
// an inactive tip cancels the wait and hides the label.
void CCoolToolTip::RelayEvent(const QPoint& pos) {
    if (!m_bActive || m_strText.isEmpty() || !m_rcTool.contains(pos)) {
        m_timer.stop();
        hide();
        return;
    }
    // A running timer is not started again, so the delay counts from the first move over the tool
    // and further small moves do not postpone the tip.
    if (!isVisible() && !m_timer.isActive()) m_timer.start();
}

void CCoolToolTip::OnDelay() {
    // The text may have been replaced by an empty one since the timer was started, so the
    // conditions are tested again before showing.
    if (!m_bActive || m_strText.isEmpty()) return;
    setText(m_strText);
    adjustSize();
    move(QCursor::pos() + QPoint(0, 20));
    show();
}

// ---- CCoolBarItem ----

CCoolBarItem::CCoolBarItem(CCoolBarCtrl* bar, unsigned id, int imageSize)
    : m_nID(id), m_pBar(bar), m_nImageSize(imageSize) {
    // The size runs along the bar. A separator takes 7 pixels, a line of 1 with 3 on each side;
    // the align marker takes none; a button with a picture of 16 takes 25. SetText replaces this
    // value once there is a caption.
    m_nSize = id == 0 ? 7 : id == kAlignMarker ? 0 : imageSize + 9;
}

CCoolBarItem::CCoolBarItem(CCoolBarCtrl* bar, const CCoolBarItem& other)
    : m_nID(other.m_nID), m_pBar(bar), m_nImageSize(other.m_nImageSize) {
    // The fields are set directly, without the setters, so that the copied size stands for an item
    // without text. The image index is looked up again before SetText, which needs it, and the new
    // bar's direction and font, to measure the caption.
    m_strTip = other.m_strTip;
    m_bShown = other.m_bShown;
    m_bEnabled = other.m_bEnabled;
    m_bChecked = other.m_bChecked;
    m_crText = other.m_crText;
    m_nSize = other.m_nSize;
    m_bStacked = other.m_bStacked;
    if (m_nID != 0 && m_nID != kAlignMarker) m_nImage = CI()->FindImage(m_nID, ImageSet());
    SetText(other.m_strText);
}

CCoolBarItem::~CCoolBarItem() = default;

int CCoolBarItem::ImageSet() const { return m_nImageSize == 16 ? QZ_IMAGES_16 : QZ_IMAGES_32; }

void CCoolBarItem::Enable(bool bOn) {
    // Set even when the state stays the same, so it tells that Enable was called at all during an
    // update pass. OnUpdateCmdUI clears it before each item.
    m_bEnableChanged = true;
    if (m_bEnabled == bOn) return;
    m_bEnabled = bOn;
    m_bDirty = true;
}

void CCoolBarItem::SetCheck(int nCheck) {
    // Only the value 1 counts as checked; 0 and other values clear the mark.
    const bool checked = nCheck == 1;
    if (m_bChecked == checked) return;
    m_bChecked = checked;
    m_bDirty = true;
}

void CCoolBarItem::SetRadio(bool bOn) { SetCheck(bOn ? 1 : 0); }

// Stores the caption and measures the item anew. The result depends on the image, the stacking and
// the bar's font and direction at this moment, and an unchanged text returns early, so those have
// to be set before the text.
void CCoolBarItem::SetText(const QString& text) {
    if (m_strText == text) return;
    m_strText = text;
    m_bDirty = true;

    const QFontMetrics metrics(m_pBar && m_pBar->IsBold() ? CI()->m_fntBold : CI()->m_fntNormal);
    const int cx = qzui::CaptionWidth(metrics, text);
    const int cy = metrics.height();
    const bool image = m_nImage >= 0;
    if (m_pBar && m_pBar->IsVertical()) {
        // Along a vertical bar the size is a height: 29 for a picture of 16, plus the font height
        // when the caption stands below it. The caption's width plays no part here.
        m_nSize = image ? m_nImageSize + 13 : 9;
        if (m_bStacked) m_nSize += cy;
    } else if (!image) {
        m_nSize = cx + 9;
    } else {
        // With a picture of 16 and a caption 30 wide the item takes 16 + 30 + 13 = 59 pixels.
        // Stacked, the picture is above the text and only the caption's width counts, which gives
        // 43.
        m_nSize = m_bStacked ? cx + 13 : m_nImageSize + cx + 13;
    }
}

void CCoolBarItem::SetVisible(bool bVisible) {
    if (m_bShown == bVisible) return;
    m_bShown = bVisible;
    m_bDirty = true;
}

// Takes the picture registered for another command while the item keeps its own id. An unknown id
// gives -1, an item without a picture. The size is not measured again.
void CCoolBarItem::SetImageFor(unsigned id) {
    const int image = CI()->FindImage(id, ImageSet());
    if (m_nImage == image) return;
    m_nImage = image;
    m_bDirty = true;
}

void CCoolBarItem::SetTipText(const QString& tip) {
    if (m_strTip == tip) return;
    m_strTip = tip;
    m_bDirty = true;
}

void CCoolBarItem::SetTextColour(COLORREF colour) {
    if (m_crText == colour) return;
    m_crText = colour;
    m_bDirty = true;
}

// Only marks the item as changed. The size still belongs to the former arrangement until SetText
// is given a different text.
void CCoolBarItem::SetStacked(bool bStacked) {
    if (m_bStacked == bStacked) return;
    m_bStacked = bStacked;
    m_bDirty = true;
}

// Hands the item to the update handler, which calls the setters on it. An empty handler, or one
// that returns false, counts as not handled, and then the item is greyed if the caller asked for
// that.
bool CCoolBarItem::DoUpdate(const CoolUpdateHandler& target, bool bDisableIfNoHandler) {
    const bool handled = target && target(*this);
    if (!handled && bDisableIfNoHandler) Enable(false);
    return handled;
}

// Draws the item from the outside in: frame, background, caption, then image. rc shrinks on the
// way, so each later step relies on the insets made before it. With bTransparent the mid tone is
// left out and the watermark already painted underneath stays visible.
void CCoolBarItem::Paint(QPainter& dc, QRect rc, bool bDown, bool bHot, bool bMenuStyle, bool bTransparent) {
    CCoolInterface* ci = CI();
    const bool vertical = m_pBar && m_pBar->IsVertical();
    if (rc.isEmpty()) return;

    if (m_nID == 0) {
        const QPixmap picture = SkinPicture("CCoolbar.Separator");
        if (!picture.isNull()) {
            CCoolInterface::TileBitmap(&dc, rc, picture);
            return;
        }
        if (!vertical) {
            // The 3 pixels on each side of the line at offset 3 make up the 7 pixels reserved for
            // a separator. Over a watermark only the line itself is drawn.
            if (!bTransparent) {
                dc.fillRect(QRect(rc.left(), rc.top(), 3, rc.height()), ToQColor(ci->m_crMidtone));
                dc.fillRect(QRect(rc.left() + 4, rc.top(), 3, rc.height()), ToQColor(ci->m_crMidtone));
            }
            dc.fillRect(QRect(rc.left() + 3, rc.top(), 1, rc.height()), ToQColor(ci->m_crDisabled));
        } else {
            if (!bTransparent) {
                dc.fillRect(QRect(rc.left(), rc.top(), rc.width(), 3), ToQColor(ci->m_crMidtone));
                dc.fillRect(QRect(rc.left(), rc.top() + 4, rc.width(), 3), ToQColor(ci->m_crMidtone));
            }
            dc.fillRect(QRect(rc.left(), rc.top() + 3, rc.width(), 1), ToQColor(ci->m_crDisabled));
        }
        return;
    }

    if (!bTransparent) Frame(dc, rc, ci->m_crMidtone);
    rc.adjust(1, 1, -1, -1);

    const char* pictureName;
    if (m_nImage <= 0)
        pictureName = bDown ? "CCoolMenuBar.Down" : bHot ? "CCoolMenuBar.Hover" : "CCoolMenuBar.Up";
    else
        pictureName = !m_bEnabled ? "CCoolbar.Disabled"
                      : bDown     ? "CCoolbar.Down"
                      : bHot      ? "CCoolbar.Hover"
                      : m_bChecked ? "CCoolbar.Checked"
                                   : "CCoolbar.Up";
    m_hPicture = SkinPicture(pictureName);
    m_bHasPicture = !m_hPicture.isNull();

    COLORREF back = QZ_CLR_NONE;
    // A skin picture replaces both frame and background, so back stays QZ_CLR_NONE. The one pixel
    // shift of the contents goes along the bar, right or down.
    if (m_bHasPicture) {
        CCoolInterface::TileBitmap(&dc, rc, m_hPicture);
        rc.translate(vertical ? 0 : 1, vertical ? 1 : 0);
    } else if (m_bEnabled && (bHot || bDown || m_bChecked)) {
        Frame(dc, rc, bDown && bMenuStyle ? ci->m_crDisabled : ci->m_crBorder);
        rc.adjust(1, 1, -1, -1);
        // The first match wins. An item whose menu is open takes the normal back colour even if it
        // is checked, and checked comes before pressed, so a checked item under the pointer looks
        // the same whether or not the button is down.
        if (bDown && bMenuStyle)
            back = ci->m_crBackNormal;
        else if (m_bChecked && bHot)
            back = ci->m_crBackCheckSel;
        else if (m_bChecked)
            back = ci->m_crBackCheck;
        else if (bDown && bHot)
            back = ci->m_crBackCheckSel;
        else
            back = ci->m_crBackSel;
    } else {
        // The second mid tone frame keeps the contents at the same inset as in the framed state,
        // so caption and image do not jump when the pointer enters.
        if (!bTransparent) Frame(dc, rc, ci->m_crMidtone);
        rc.adjust(1, 1, -1, -1);
        back = bTransparent ? QZ_CLR_NONE : ci->m_crMidtone;
    }

    COLORREF textColour;
    // A colour set for the item goes before the others, even when the item is disabled. The item
    // of an open menu uses the normal text colour, to match its normal back colour.
    if (m_crText != QZ_CLR_NONE)
        textColour = m_crText;
    else if (!m_bEnabled)
        textColour = ci->m_crDisabled;
    else if (!(bHot || bDown || m_bChecked) || (bDown && bMenuStyle))
        textColour = ci->m_crCmdText;
    else
        textColour = ci->m_crCmdTextSel;

    const bool hasImage = m_nImage >= 0;
    // The caption starts imageArea + 2 pixels into the contents. For the 59 pixel item with a
    // picture of 16, two insets leave 55; the text starts at 20 + 2 = 22 and has 33 pixels for its
    // 30. A change here needs the matching change in SetText.
    const int imageArea = hasImage ? m_nImageSize + 4 : 1;
    QRect imageRect = rc;
    if (!m_strText.isEmpty()) {
        QRect textRect = rc;
        if (m_bStacked) {
            textRect.setTop(rc.top() + imageArea + 2);
            // The image part ends one pixel before the text part, so the two background fills meet
            // without a gap or an overlap.
            imageRect.setBottom(textRect.top() - 1);
        } else {
            textRect.setLeft(rc.left() + imageArea + 2);
            imageRect.setRight(textRect.left() - 1);
        }
        dc.save();
        // The clip is intersected with the one set by the caller, and save and restore keep it,
        // the font and the pen away from the image drawing that follows.
        dc.setClipRect(rc, Qt::IntersectClip);
        if (back != QZ_CLR_NONE && !m_bHasPicture) dc.fillRect(textRect, ToQColor(back));
        dc.setFont(m_pBar && m_pBar->IsBold() ? ci->m_fntBold : ci->m_fntNormal);
        dc.setPen(ToQColor(textColour));
        if (m_bStacked)
            qzui::DrawCaption(dc, textRect, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, m_strText);
        else
            qzui::DrawCaption(dc, textRect.translated(0, -1), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                              m_strText);
        dc.restore();
    }

    if (back != QZ_CLR_NONE && !m_bHasPicture) dc.fillRect(imageRect, ToQColor(back));
    if (hasImage) {
        const int size = m_nImageSize;
        QPoint at;
        if (vertical || m_bStacked)
            at = QPoint(imageRect.left() + (imageRect.width() - size) / 2,
                        m_bStacked && !vertical ? imageRect.top() + 3 : imageRect.top() + (imageRect.height() - size) / 2);
        else
            at = QPoint(imageRect.left() + 3, imageRect.top() + (imageRect.height() - size) / 2);
        const int set = ImageSet();
        if (!m_bEnabled) {
            ci->DrawImageEx(dc, m_nImage, at, QSize(), QZ_CLR_NONE, ci->m_crShadow, QZ_ILD_BLEND50, set);
        } else if (m_bChecked) {
            // A checked image lies flat: this case comes before the hover and press cases, so it
            // is neither raised nor tinted.
            ci->DrawImage(dc, m_nImage, at, QZ_ILD_NORMAL, set);
        } else if (bHot != bDown) {
            ci->DrawImageEx(dc, m_nImage, at + QPoint(1, 1), QSize(), QZ_CLR_NONE, ci->m_crShadow, QZ_ILD_MASK, set);
            ci->DrawImage(dc, m_nImage, at - QPoint(1, 1), QZ_ILD_NORMAL, set);
        } else if (bHot && bDown) {
            ci->DrawImageEx(dc, m_nImage, at, QSize(), QZ_CLR_NONE, ci->m_crBackNormal, QZ_ILD_BLEND25, set);
        } else {
            ci->DrawImage(dc, m_nImage, at, QZ_ILD_NORMAL, set);
        }
    }
}

// ---- CCoolBarCtrl ----

CCoolBarCtrl::CCoolBarCtrl(QWidget* parent) : QWidget(parent), m_wndTip(this) {
    // Without mouse tracking Qt reports moves only while a button is down, and hovering would not
    // be seen.
    setMouseTracking(true);
    // Qt no longer clears the background before painting, so DoPaint has to cover the whole
    // widget, the space between and around the items included.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_timer.setInterval(kTrackPeriod);
    connect(&m_timer, &QTimer::timeout, this, [this] { OnTimer(1); });
    InitToolTip();
}

CCoolBarCtrl::~CCoolBarCtrl() {
    m_timer.stop();
    // The bar owns its items; they are plain pointers made by Add and Copy and deleted here or in
    // Clear.
    qDeleteAll(m_lstItems);
    m_lstItems.clear();
}

bool CCoolBarCtrl::Create(QWidget* parent, unsigned style, unsigned id) {
    // setParent hides the widget, so showing it comes after. The control id set below is what
    // PreTranslateKey sends to the owner.
    setParent(parent);
    setWindowTitle(QStringLiteral("CCoolBarCtrl"));
    qzui::SetDlgCtrlID(this, int(id));
    if (style & qzui::WS_VISIBLE) show();
    return true;
}

// An owner that was set receives the commands; otherwise the parent widget does.
QObject* CCoolBarCtrl::GetOwner() const { return m_pOwner ? m_pOwner.data() : parentWidget(); }

// A position inside the list inserts before that item, and a negative one or one past the end
// appends. The bar keeps ownership of the returned item. No repaint is requested here.
CCoolBarItem* CCoolBarCtrl::Add(unsigned id, int imageSize, const QString& text, int position) {
    auto* item = new CCoolBarItem(this, id, imageSize);
    if (position >= 0 && position < m_lstItems.size())
        m_lstItems.insert(position, item);
    else
        m_lstItems.append(item);
    // The image has to be known before SetText measures the item; the other way round, the size
    // would leave no room for the picture.
    if (id != 0 && id != CCoolBarItem::kAlignMarker) item->m_nImage = CI()->FindImage(id, item->ImageSet());
    if (!text.isNull()) item->SetText(text);
    return item;
}

// Appends to the items already there rather than replacing them. Separators become items with id
// 0, and the other actions use the images of 16 pixels.
bool CCoolBarCtrl::LoadToolBar(const QList<QAction*>& actions) {
    if (actions.isEmpty()) return false;
    for (QAction* action : actions) Add(action->isSeparator() ? 0 : CoolActionCommand(action), 16);
    return true;
}

void CCoolBarCtrl::Copy(const CCoolBarCtrl* other) {
    // The present items are deleted first, so the source has to be a different bar; copying a bar
    // onto itself leaves it empty. A null source simply empties the bar.
    Clear();
    if (!other) return;
    // The direction comes first so that the texts are measured along the bar they end up in.
    m_bVertical = other->m_bVertical;
    for (const CCoolBarItem* item : other->m_lstItems) m_lstItems.append(new CCoolBarItem(this, *item));
    update();
}

void CCoolBarCtrl::Clear() {
    // Both pointers refer to items about to be deleted. Once they are cleared, a mouse release
    // still to come finds nothing pressed and posts no command.
    m_pPressed = m_pHover = nullptr;
    qDeleteAll(m_lstItems);
    m_lstItems.clear();
    m_bmWatermark = QPixmap();
    update();
}

CCoolBarItem* CCoolBarCtrl::GetIndex(int n) const { return n >= 0 && n < m_lstItems.size() ? m_lstItems[n] : nullptr; }

// Returns the first match, so with duplicate ids the later items are not reached, and id 0 gives
// the first separator.
CCoolBarItem* CCoolBarCtrl::GetID(unsigned id) const {
    for (CCoolBarItem* item : m_lstItems)
        if (item->m_nID == id) return item;
    return nullptr;
}

int CCoolBarCtrl::GetIndexForID(unsigned id) const {
    for (int i = 0; i < m_lstItems.size(); ++i)
        if (m_lstItems[i]->m_nID == id) return i;
    return -1;
}

// Works like a radio group: items with this id are checked and the others are unchecked. An id
// that is not on the bar clears the marks.
void CCoolBarCtrl::SetCheck(unsigned id) {
    for (CCoolBarItem* item : m_lstItems) item->SetCheck(item->m_nID == id ? 1 : 0);
    update();
}

// Changes the font used for painting but does not measure the items again; their sizes follow only
// when SetText gets a new text. SetAlignVert behaves the same way.
void CCoolBarCtrl::SetBold(bool bBold) {
    m_bBold = bBold;
    update();
}

void CCoolBarCtrl::SetAlignVert(bool bVertical) {
    m_bVertical = bVertical;
    update();
}

void CCoolBarCtrl::SetWatermark(const QPixmap& bitmap, bool /*bDetach*/) {
    // Pictures are shared values: detaching and deleting both just drop this reference.
    m_bmWatermark = bitmap;
    update();
}

void CCoolBarCtrl::OnUpdated() { update(); }

// DoPaint uses the same inset of 2 and 1 pixels. The two have to agree, or clicks would land
// beside the painted items.
void CCoolBarCtrl::PrepareRect(QRect& rect) const { rect = this->rect().adjusted(2, 1, -2, -1); }

// Gives one rectangle per item, in list order, so indexes match those of m_lstItems; a hidden item
// gets an empty one and takes no space. Painting and hit testing both go through here.
QList<QRect> CCoolBarCtrl::Layout(const QRect& area) const {
    QList<QRect> rects;
    rects.reserve(m_lstItems.size());
    int pos = m_bVertical ? area.top() : area.left();
    const int far = m_bVertical ? area.top() + area.height() : area.left() + area.width();
    bool marker = false;
    for (int i = 0; i < m_lstItems.size(); ++i) {
        const CCoolBarItem* item = m_lstItems[i];
        if (!item->m_bShown) {
            rects.append(QRect());
            continue;
        }
        if (item->m_nID == CCoolBarItem::kAlignMarker && !marker) {
            marker = true;
            int sum = 0;
            for (int j = i + 1; j < m_lstItems.size(); ++j)
                if (m_lstItems[j]->m_bShown) sum += m_lstItems[j]->m_nSize;
            // The first shown marker pushes what follows to the far end. With the area from 2 to
            // 302, 50 pixels used before it and 75 after it, pos moves from 52 to 227. If the rest
            // does not fit, it follows on directly. Later markers do nothing.
            if (pos + sum <= far) pos = far - sum;
        }
        rects.append(m_bVertical ? QRect(area.left(), pos, area.width(), item->m_nSize)
                                 : QRect(pos, area.top(), item->m_nSize, area.height()));
        pos += item->m_nSize;
    }
    return rects;
}

bool CCoolBarCtrl::GetItemRect(const CCoolBarItem* item, QRect& rect) const {
    if (!item || !item->m_bShown || m_lstItems.isEmpty()) return false;
    // An item that belongs to another bar is not found and gives false; rect is then left as it
    // was.
    const int index = int(m_lstItems.indexOf(const_cast<CCoolBarItem*>(item)));
    if (index < 0) return false;
    QRect area;
    PrepareRect(area);
    rect = Layout(area)[index];
    return true;
}

CCoolBarItem* CCoolBarCtrl::HitTest(const QPoint& point, QRect* rect, bool bSeparators) const {
    if (m_lstItems.isEmpty()) return nullptr;
    QRect area;
    PrepareRect(area);
    const QList<QRect> rects = Layout(area);
    for (int i = 0; i < m_lstItems.size(); ++i) {
        CCoolBarItem* item = m_lstItems[i];
        if (!item->m_bShown || !rects[i].contains(point)) continue;
        // A separator ends the search with no item unless the caller asked for separators. Hidden
        // items and the align marker have empty rectangles, which contain no point, so they are
        // not hit.
        if (item->m_nID == 0 && !bSeparators) return nullptr;
        if (rect) *rect = rects[i];
        return item;
    }
    return nullptr;
}

// Opens a menu below an item and waits for the choice. Returns 0 without a menu or a matching
// item. With bCommand the chosen command is returned, 0 if none; without it the command is posted
// to the parent window and the result is 1.
unsigned CCoolBarCtrl::ThrowMenu(unsigned id, QMenu* menu, QWidget* parent, bool bCommand, int /*nExtra*/) {
    if (!menu) return 0;
    if (!parent) parent = QApplication::activeWindow() ? QApplication::activeWindow() : this;
    CCoolBarItem* item = GetID(id);
    if (!item) return 0;
    // The item stays pressed while the menu is open. Together with m_bMenuStyle this also makes
    // OnTimer leave the hover state alone. The repaint is immediate, so the look is right before
    // the menu appears.
    m_pPressed = item;
    m_bMenuStyle = true;
    repaint();

    QRect rc;
    GetItemRect(item, rc);
    rc = QRect(mapToGlobal(rc.topLeft()), rc.size()).adjusted(1, 2, -1, -2);
    const QPoint at(rc.left(), rc.top() + rc.height());
    // The menu gets the left end, height and width of the edge it shares with the item. For an
    // item at top 1 and height 30 the shrunken rectangle gives 3 + 26 = 29, two pixels above the
    // item's lower end.
    CCoolMenu::SetMenuEdge(at.x(), at.y(), rc.width());
    CCoolMenu::GetInstance()->InitMenuPopup(menu);

    // exec runs its own event loop, in which the bar or the target window can be deleted. The
    // guarded pointers show that afterwards, and no member may be touched once self is null.
    const QPointer<CCoolBarCtrl> self(this);
    const QPointer<QWidget> target(parent);
    QAction* chosen = menu->exec(at);
    const unsigned command = CoolActionCommand(chosen);
    if (!self) return bCommand ? command : 1;

    m_bMenuStyle = false;
    m_pPressed = nullptr;
    repaint();
    if (bCommand) return command;
    if (command && target)
        QCoreApplication::postEvent(target, new qzplat::CMessageEvent(qzui::WM_COMMAND, command, 0));
    return 1;
}

void CCoolBarCtrl::InitToolTip() {
    m_wndTip.SetDelayTime(50);
    QPalette palette = m_wndTip.palette();
    palette.setColor(QPalette::WindowText, ToQColor(0x00FF0000));  // blue
    palette.setColor(QPalette::Window, Qt::white);
    m_wndTip.setPalette(palette);
    m_wndTip.setAutoFillBackground(true);
    m_wndTip.Activate(true);
}

// The bar's own window serves only items with a fixed tip; for others it is switched off, and the
// tool tip event shows their text. The whole bar is the tool's rectangle, since this is called
// again on each mouse move over the bar.
void CCoolBarCtrl::SetToolTip(CCoolBarItem* item) {
    if (!item || !HasFixedTip(item->m_nID)) {
        m_wndTip.Activate(false);
        return;
    }
    m_wndTip.Activate(true);
    m_wndTip.AddTool(FixedTipText(item->m_nID), rect());
}

// Returns the item's id, or -1 where there is no item, and fills in its text and rectangle. A text
// set on the item goes before the skin's string; an empty text with a valid id means there is
// nothing to show.
int CCoolBarCtrl::OnToolHitTest(const QPoint& point, QString& text, QRect& rect) const {
    CCoolBarItem* item = HitTest(point, &rect, false);
    if (!item) return -1;
    text = item->m_strTip;
    if (text.isEmpty()) {
        QString string;
        if (CSkin::GetInstance()->GetString(item->m_nID, string)) {
            const qsizetype lf = string.indexOf(u'\n');
            if (lf >= 0) {
                // In a string of two parts the tip is what follows the line break: "Save the
                // message\nSave" gives "Save".
                text = string.mid(lf + 1);
            } else {
                // Without a line break the text ends before the first full stop or ellipsis,
                // whichever comes first: "Close. Ends the chat" gives "Close".
                qsizetype end = string.indexOf(u'.');
                const qsizetype ellipsis = string.indexOf(QChar(0x2026));
                if (end < 0 || (ellipsis >= 0 && ellipsis < end)) end = ellipsis;
                // Neither: the text is left to the tool tip's own callback, which has none here.
                if (end >= 0) text = string.left(end);
            }
        }
    }
    return int(item->m_nID);
}

// Runs one update pass: each item that is not a separator is offered to the handler, and one
// repaint is requested if a setter changed something.
void CCoolBarCtrl::OnUpdateCmdUI(const CoolUpdateHandler& target, bool bDisableIfNoHandler) {
    unsigned count = 0;
    for (const CCoolBarItem* item : std::as_const(m_lstItems))
        if (item->m_nID != 0) ++count;
    bool dirty = false;
    unsigned index = 0;
    // The loop walks a copy of the list, so a handler that adds items to the bar does not disturb
    // it.
    const QList<CCoolBarItem*> items = m_lstItems;
    for (CCoolBarItem* item : items) {
        if (item->m_nID == 0) continue;
        item->m_nIndex = index++;
        item->m_pOther = this;
        item->m_nIndexMax = count;
        // Cleared before the handler runs, so the pass sees only changes made during it. A setter
        // called between passes needs its own update() on the bar.
        item->m_bDirty = false;
        item->m_bEnableChanged = false;
        item->DoUpdate(target, bDisableIfNoHandler);
        dirty = dirty || item->m_bDirty;
    }
    if (dirty) update();
}

void CCoolBarCtrl::DoPaint(QPainter& dc) {
    const QRect client = rect();
    if (m_bmWatermark.isNull()) {
        DoPaint(dc, client, false);
        return;
    }
    // The shared buffer may be larger than this bar, which is why only the client part is copied
    // out below. The inner block ends the painter before the image is read.
    QImage* buffer = CI()->BufferDC(client.size());
    {
        QPainter p(buffer);
        if (!CCoolInterface::TileBitmap(&p, client, m_bmWatermark)) Frame(p, client, CI()->m_crMidtone);
        DoPaint(p, client, true);
    }
    dc.drawImage(QPoint(0, 0), *buffer, client);
}

void CCoolBarCtrl::DoPaint(QPainter& dc, const QRect& rect, bool bTransparent) {
    const QRect area = rect.adjusted(2, 1, -2, -1);
    const QList<QRect> rects = Layout(area);
    // Collects what the items leave uncovered. That remainder is filled with the mid tone at the
    // end, so the opaque widget has no unpainted pixels and the items are not painted over.
    QRegion rest(rect);
    for (int i = 0; i < m_lstItems.size(); ++i) {
        CCoolBarItem* item = m_lstItems[i];
        if (!item->m_bShown || rects[i].isEmpty()) continue;
        dc.save();
        // The clip keeps a caption too long for its item from running into the next one.
        dc.setClipRect(rects[i]);
        item->Paint(dc, rects[i], item == m_pPressed, item == m_pHover, m_bMenuStyle, bTransparent);
        dc.restore();
        rest -= rects[i];
    }
    if (!bTransparent) {
        dc.save();
        dc.setClipRegion(rest);
        dc.fillRect(rect, ToQColor(CI()->m_crMidtone));
        dc.restore();
    }
}

void CCoolBarCtrl::paintEvent(QPaintEvent*) {
    ApplyStaticColour();
    QPainter dc(this);
    DoPaint(dc);
}

void CCoolBarCtrl::ApplyStaticColour() {
    // Static controls on the bar take the bar's mid tone as their background.
    const COLORREF midtone = CI()->m_crMidtone;
    // The colour last applied is remembered, so the labels are visited only after a change of
    // scheme or after event() has reset the value for a new child.
    if (m_crStatic == midtone) return;
    m_crStatic = midtone;
    for (QLabel* label : findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
        // The bar's own tip window is a QLabel child too; as a top-level window it is passed over
        // and keeps its white background.
        if (label->isWindow()) continue;
        QPalette palette = label->palette();
        palette.setColor(QPalette::Window, ToQColor(midtone));
        label->setPalette(palette);
        label->setAutoFillBackground(true);
    }
}

void CCoolBarCtrl::StartTracking() {
    if (m_bTracking) return;
    m_bTracking = true;
    m_timer.start();
}

void CCoolBarCtrl::StopTracking() {
    m_bTracking = false;
    m_timer.stop();
}

// The tip is set before the move is relayed, since RelayEvent decides by the text and the active
// state. While an item is pressed only that item can become hot; dragging onto another one shows
// no hover at all.
void CCoolBarCtrl::OnMouseMove(const QPoint& point) {
    CCoolBarItem* item = HitTest(point);
    SetToolTip(item);
    m_wndTip.RelayEvent(point);
    if (m_pPressed && item != m_pPressed) item = nullptr;
    if (item != m_pHover) {
        m_pHover = item;
        update();
    }
    StartTracking();
}

// Polls the cursor, because leaving the bar sends it no further mouse move. Once the pointer is
// outside or the window is disabled, the timer stops and the hover is cleared; the next move over
// the bar starts it again.
void CCoolBarCtrl::TrackHover() {
    const QPoint point = mapFromGlobal(QCursor::pos());
    if (rect().contains(point) && window()->isEnabled()) {
        CCoolBarItem* item = HitTest(point);
        if (m_pPressed && item != m_pPressed) item = nullptr;
        if (item != m_pHover) {
            m_pHover = item;
            update();
        }
        return;
    }
    StopTracking();
    if (m_pHover) {
        m_pHover = nullptr;
        update();
    }
}

void CCoolBarCtrl::OnTimer(int nIDEvent) {
    if (nIDEvent != 1) return;
    if (m_bMenuStyle && m_pPressed) return;
    TrackHover();
}

void CCoolBarCtrl::OnLButtonDown(const QPoint& point) {
    // A click on the bar itself takes the focus away from a control placed on it, such as an edit.
    if (QWidget* focus = QApplication::focusWidget(); focus && focus != this && isAncestorOf(focus)) setFocus();
    CCoolBarItem* item = HitTest(point);
    // A disabled item is not pressed, so the release finds nothing to do and no command goes out.
    if (!item || !item->m_bEnabled) return;
    m_pPressed = m_pHover = item;
    update();
}

void CCoolBarCtrl::OnLButtonUp(const QPoint& point) {
    if (!m_pPressed) return;
    CCoolBarItem* pressed = m_pPressed;
    // The press ends in any case, but the command is posted only when the button is released over
    // the same item. Dragging away before the release cancels the click.
    m_pPressed = nullptr;
    update();
    if (HitTest(point) == pressed) PostCommand(pressed->m_nID, 0);
}

void CCoolBarCtrl::OnRButtonDown(const QPoint&) {
    if (m_pPressed || m_pHover) update();
    // The right button also drops a press in progress: the left release that follows sends
    // nothing.
    m_pPressed = m_pHover = nullptr;
}

void CCoolBarCtrl::PostCommand(uintptr_t wParam, intptr_t lParam) const {
    if (QObject* target = GetOwner())
        QCoreApplication::postEvent(target, new qzplat::CMessageEvent(qzui::WM_COMMAND, wParam, lParam));
}

void CCoolBarCtrl::mouseMoveEvent(QMouseEvent* event) { OnMouseMove(event->position().toPoint()); }

void CCoolBarCtrl::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        OnLButtonDown(event->position().toPoint());
    else if (event->button() == Qt::RightButton)
        OnRButtonDown(event->position().toPoint());
}

void CCoolBarCtrl::mouseDoubleClickEvent(QMouseEvent* event) {
    // Qt sends a double click in place of the second press. Without this, the second of two quick
    // clicks would have no press and give no command.
    if (event->button() == Qt::LeftButton) OnLButtonDown(event->position().toPoint());
}

void CCoolBarCtrl::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) OnLButtonUp(event->position().toPoint());
}

// Return and Enter post the bar's control id with code 0, Escape posts it with kEscapeCode, and
// the bar's address goes along as lParam. The callers in this class ignore the result, so the key
// still gets its normal handling.
bool CCoolBarCtrl::PreTranslateKey(int key) {
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        PostCommand(qzui::MakeWParam(unsigned(qzui::GetDlgCtrlID(this)), 0), reinterpret_cast<intptr_t>(this));
        return true;
    }
    if (key == Qt::Key_Escape) {
        PostCommand(qzui::MakeWParam(unsigned(qzui::GetDlgCtrlID(this)), kEscapeCode),
                    reinterpret_cast<intptr_t>(this));
        return true;
    }
    return false;
}

void CCoolBarCtrl::keyPressEvent(QKeyEvent* event) {
    // Keys of a focused control on the bar were seen by the event filter already.
    QWidget* focus = QApplication::focusWidget();
    // A child that ignores a key passes it on to its parent. Without this test the same Return
    // would be posted a second time.
    if (!(focus && focus != this && isAncestorOf(focus))) PreTranslateKey(event->key());
    QWidget::keyPressEvent(event);
}

bool CCoolBarCtrl::event(QEvent* event) {
    switch (event->type()) {
        case QEvent::ChildAdded:
        case QEvent::ChildPolished: {
            auto* child = static_cast<QChildEvent*>(event)->child();
            if (child->isWidgetType() && !static_cast<QWidget*>(child)->isWindow()) {
                // Both events can arrive for the same child; removing the filter first keeps it
                // registered once, so a key is not handled twice.
                child->removeEventFilter(this);
                child->installEventFilter(this);
                m_crStatic = QZ_CLR_NONE;  // a new static control gets the bar's colour
            }
            break;
        }
        case QEvent::ToolTip: {
            auto* help = static_cast<QHelpEvent*>(event);
            QString text;
            QRect area;
            const int id = OnToolHitTest(help->pos(), text, area);
            // The bar's own tip window shows the five fixed tips.
            if (id >= 0 && !(m_wndTip.IsActive() && HasFixedTip(unsigned(id))) && !text.isEmpty())
                QToolTip::showText(help->globalPos(), text, this, area);
            else
                QToolTip::hideText();
            // The event counts as handled even when no text is shown, so QWidget's own tool tip
            // handling does not run for the bar.
            return true;
        }
        default: break;
    }
    return QWidget::event(event);
}

bool CCoolBarCtrl::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        // The key is only looked at, not taken away: the control on the bar still receives it.
        case QEvent::KeyPress: PreTranslateKey(static_cast<QKeyEvent*>(event)->key()); break;
        case QEvent::FocusIn:
        case QEvent::FocusOut: update(); break;  // an edit on the bar gained or lost the focus
        case QEvent::MouseMove:
            if (auto* w = qobject_cast<QWidget*>(watched))
                m_wndTip.RelayEvent(w->mapTo(this, static_cast<QMouseEvent*>(event)->position().toPoint()));
            break;
        default: break;
    }
    return QWidget::eventFilter(watched, event);
}

void CCoolBarCtrl::hideEvent(QHideEvent* event) {
    // A hidden bar gets no more moves, so the polling timer and the tip are ended here.
    StopTracking();
    m_wndTip.hide();
    QWidget::hideEvent(event);
}
