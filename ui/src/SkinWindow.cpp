// Window skins: reading a "windowSkin" element, the frame thickness and the window region.
#include "qzui/SkinWindow.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "CoolUtil.h"
#include "SkinUtil.h"
#include "qzui/XMLElement.h"
#include "qzui/XPDrawing.h"

using namespace qzui::cool;

namespace {

// The sizing-frame width the resize border starts from.
constexpr int kSizingFrame = 4;

// These are indexes into kPartNames and must follow its order; kLeft is 7 because \"Left\" is the
// eighth name there.
enum {
    kTopLeft = 0, kTop = 1, kTopRight = 2, kLeft = 7, kRight = 10,
    kBottomLeft = 12, kBottom = 13, kBottomRight = 14,
};

// The rectangle attributes as left, top, right, bottom: "rect" holds left, top, width and
// height; without it "point" holds left and top (right and bottom 0). Numbers that cannot be
// read count as 0. False when the element has neither.
bool ReadRect(const CXMLElement* e, int out[4]) {
    int v[4] = {0, 0, 0, 0};
    const QString rect = e->AttributeText(QStringLiteral("rect"));
    if (!rect.isEmpty()) {
        ScanInts(rect, v, 4);
        out[0] = v[0];
        out[1] = v[1];
        // Width and height become edges: the numbers 10 5 20 8 give 10, 5, 30, 13.
        out[2] = v[0] + v[2];
        out[3] = v[1] + v[3];
        return true;
    }
    const QString point = e->AttributeText(QStringLiteral("point"));
    if (!point.isEmpty()) {
        ScanInts(point, v, 2);
        out[0] = v[0];
        out[1] = v[1];
        out[2] = 0;
        out[3] = 0;
        return true;
    }
    return false;
}

// Undoes the edge form of ReadRect. A \"point\" of 5 7 has right and bottom 0 and so ends with
// width -5 and height -7.
QRect ToRect(const int r[4]) { return QRect(r[0], r[1], r[2] - r[0], r[3] - r[1]); }

// "maximiseCrop" and "resizeBorder": the margins from the rectangle, as described by the skin
// format (a rect's four numbers, a point's two and their negatives, or the old margins folded).
void ReadMargins(const CXMLElement* e, QMargins& margins) {
    // The old margins fill r first because ReadRect leaves it alone when neither attribute exists.
    // A rect of 4 4 4 4 gives margins 4, 4, 4, 4 and a point of 3 5 gives 3, 5, -3, -5; with
    // neither, old margins of 4 on each side become 4, 4, 0, 0.
    int r[4] = {margins.left(), margins.top(), margins.right(), margins.bottom()};
    ReadRect(e, r);
    margins = QMargins(r[0], r[1], r[2] - r[0], r[3] - r[1]);
}

// Both spellings go into the same value, with the \"colour\" form read last.
void ReadColour(const CXMLElement* e, const char16_t* color, const char16_t* colour, COLORREF& out) {
    ParseColour(e->AttributeText(QString::fromUtf16(color)), out);
    ParseColour(e->AttributeText(QString::fromUtf16(colour)), out);
}

QImage LoadImage(const QString& folder, const QString& path) {
    // A missing path gives the same null image as a file that cannot be loaded, and Parse fails on
    // either.
    if (path.isEmpty()) return QImage();
    return QImage(qzui::detail::ResolvePath(folder, path));
}

}  // namespace

// The position of a name is its slot in m_bPart, m_nPart and m_rcPart, and the slot constants
// above depend on it. Reordering the names would make CalcWindowRect measure the wrong parts.
const char16_t* const CSkinWindow::kPartNames[kPartCount] = {
    u"TopLeft",       u"Top",          u"TopRight",      u"TopLeftIA",  u"TopIA",         u"TopRightIA",
    u"LeftTop",       u"Left",         u"LeftBottom",    u"RightTop",   u"Right",         u"RightBottom",
    u"BottomLeft",    u"Bottom",       u"BottomRight",   u"System",     u"SystemHover",   u"SystemDown",
    u"Minimise",      u"MinimiseHover", u"MinimiseDown", u"Maximise",   u"MaximiseHover", u"MaximiseDown",
    u"Close",         u"CloseHover",   u"CloseDown"};

// The position of a name is its slot in m_bAnchor and m_rcAnchor.
const char16_t* const CSkinWindow::kAnchorNames[kAnchorCount] = {u"Icon", u"System", u"Minimise", u"Maximise",
                                                                 u"Close"};

CSkinWindow::CSkinWindow() : m_rcResize(kSizingFrame, kSizingFrame, kSizingFrame, kSizingFrame) {}

CSkinWindow::~CSkinWindow() = default;

// Returns -1 for a name outside the fixed set, which Parse takes as the sign to store the part by
// name in m_pPartList.
int CSkinWindow::PartIndex(const QString& name) {
    for (int i = 0; i < kPartCount; ++i)
        if (SameWord(name, kPartNames[i])) return i;
    return -1;
}

int CSkinWindow::AnchorIndex(const QString& name) {
    for (int i = 0; i < kAnchorCount; ++i)
        if (SameWord(name, kAnchorNames[i])) return i;
    return -1;
}

// Reads the children in document order and changes the document by taking the region out of it.
// Succeeds only if a main skin image is held at the end. A failure does not roll back: what was
// read up to then stays in the members.
bool CSkinWindow::Parse(CXMLElement* element, const QString& folder) {
    if (!element || !Is(element, u"windowSkin")) return false;

    // The region element leaves the document, so the loop walks a copy of the child list.
    const QList<CXMLElement*> children = element->m_lstChildren;
    for (CXMLElement* child : children) {
        if (Is(child, u"target")) {
            const QString window = child->AttributeText(QStringLiteral("window"));
            // Each name gets its own bars, so targets a and b give \"|a||b|\" and a search for
            // \"|a|\" cannot hit part of a longer name.
            if (!window.isEmpty()) m_sTargets += u'|' + window + u'|';
        } else if (Is(child, u"parts")) {
            for (const CXMLElement* part : child->m_lstChildren) {
                int r[4];
                if (!Is(part, u"part") || !ReadRect(part, r)) continue;
                // A zero width or height is widened to one pixel, so a rect of 10 0 0 5 covers
                // columns 10 to 11 as edges and is not empty.
                if (r[2] == r[0]) r[2] = r[0] + 1;
                if (r[3] == r[1]) r[3] = r[1] + 1;
                // 1 means stretch; a missing or different mode counts as 0.
                const int mode = SameWord(part->AttributeText(QStringLiteral("mode")), u"stretch") ? 1 : 0;
                const QString name = part->AttributeText(QStringLiteral("name"));
                if (name.isEmpty()) continue;
                const int slot = PartIndex(name);
                if (slot >= 0) {
                    m_bPart[slot] = true;
                    m_nPart[slot] = mode;
                    m_rcPart[slot] = ToRect(r);
                } else {
                    m_pPartList.insert(name, ToRect(r));
                }
            }
        } else if (Is(child, u"anchors")) {
            for (const CXMLElement* anchor : child->m_lstChildren) {
                int r[4];
                if (!Is(anchor, u"anchor") || !ReadRect(anchor, r)) continue;
                const QString name = anchor->AttributeText(QStringLiteral("name"));
                const int slot = AnchorIndex(name);
                if (slot >= 0) {
                    m_bAnchor[slot] = true;
                    m_rcAnchor[slot] = ToRect(r);
                } else {
                    m_pAnchorList.insert(name, ToRect(r));
                }
            }
        } else if (Is(child, u"region")) {
            // The element is unlinked from its parent before m_pRegionXML takes it over, so the
            // document no longer reaches an element it does not own. A second region element
            // replaces the first.
            if (CXMLElement* owner = child->m_pOwner) owner->m_lstChildren.removeOne(child);
            child->m_pOwner = nullptr;
            m_pRegionXML.reset(child);
        } else if (Is(child, u"caption")) {
            ParseCaption(child);
        } else if (Is(child, u"image")) {
            const QImage image = LoadImage(folder, child->AttributeText(QStringLiteral("path")));
            // One image that cannot be loaded fails the whole skin at once, and the children after
            // it are not read.
            if (image.isNull()) return false;
            const QString type = child->AttributeText(QStringLiteral("type")).toLower();
            if (type == u"watermark" || type == u"water")
                m_bmWatermark = image;
            else if (type == u"alpha")
                m_bmAlpha = image;
            else
                m_bmSkin = image;
        } else if (Is(child, u"maximiseCrop")) {
            ReadMargins(child, m_rcMaximise);
        } else if (Is(child, u"resizeBorder")) {
            ReadMargins(child, m_rcResize);
        } else if (Is(child, u"minimumSize")) {
            int value = 0;
            // A missing or unreadable number sets that side of the minimum size to 0.
            m_szMinSize.setWidth(ReadInt(child->AttributeText(QStringLiteral("width")), value) ? value : 0);
            value = 0;
            m_szMinSize.setHeight(ReadInt(child->AttributeText(QStringLiteral("height")), value) ? value : 0);
        }
    }
    return !m_bmSkin.isNull();
}

// The font, colours, caps and alignment are read even when the caption has no rectangle; only
// m_bCaption and the fallback font depend on it.
void CSkinWindow::ParseCaption(const CXMLElement* element) {
    int r[4];
    m_bCaption = ReadRect(element, r);
    if (m_bCaption) m_rcCaption = ToRect(r);

    bool madeFont = false;
    QString face = element->AttributeText(QStringLiteral("fontFace"));
    if (!face.isEmpty()) {
        const QString sizeText = element->AttributeText(QStringLiteral("fontSize"), QStringLiteral("13"));
        int size = 13;
        // ReadInt may fail on the text, so the default is set again and does not rely on what the
        // call left in size.
        if (!ReadInt(sizeText, size)) size = 13;
        const QString weightText = element->AttributeText(QStringLiteral("fontWeight"), QStringLiteral("700"));
        int weight = 700;
        if (SameWord(weightText, u"bold"))
            weight = 700;
        else if (SameWord(weightText, u"normal"))
            weight = 400;
        else if (!ReadInt(weightText, weight))
            weight = 700;

        // The face-name field of a font description holds 31 characters.
        if (face.size() > kMaxFaceLength) {
            // If the cut would fall between the two halves of a surrogate pair, the first half
            // goes too, leaving 30 units and no broken character.
            int keep = kMaxFaceLength;
            if (face[keep - 1].isHighSurrogate()) --keep;
            face.truncate(keep);
        }
        QFont font(InstalledFontFace(face));
        // With \"pt\" in the text the number is in tenths of a point, so 90 gives 9.0 points.
        // Otherwise it is a pixel height whose sign is dropped, so -13 gives 13. Both are held at
        // 1 or more before scaling because QFont rejects sizes of zero or less.
        if (sizeText.contains(QStringLiteral("pt"), Qt::CaseInsensitive))
            font.setPointSizeF(qMax(1, size) / 10.0);
        else
            font.setPixelSize(qMax(1, qAbs(size)));
        // QFont accepts weights from 1 to 1000 only.
        font.setWeight(QFont::Weight(qBound(1, weight, 1000)));
        m_fnCaption = font;
        madeFont = true;
    }

    ReadColour(element, u"color", u"colour", m_crCaptionText);
    ReadColour(element, u"inactiveColor", u"inactiveColour", m_crCaptionInactive);
    ReadColour(element, u"outlineColor", u"outlineColour", m_crCaptionOutline);
    ReadColour(element, u"shadowColor", u"shadowColour", m_crCaptionShadow);
    // The mere presence of text turns capitals on, whatever it says; nothing here turns them off.
    if (!element->AttributeText(QStringLiteral("caps")).isEmpty()) m_bCaptionCaps = true;
    // An unknown or missing alignment leaves m_nCaptionAlign as it was.
    const QString align = element->AttributeText(QStringLiteral("align"));
    if (SameWord(align, u"left"))
        m_nCaptionAlign = 0;
    else if (SameWord(align, u"center"))
        m_nCaptionAlign = 1;
    else if (SameWord(align, u"right"))
        m_nCaptionAlign = 2;

    // A caption with a rectangle but no font face of its own uses the system's title bar font.
    if (m_bCaption && !madeFont) m_fnCaption = QFontDatabase::systemFont(QFontDatabase::TitleFont);
}

// Converts between window and client rectangles: bToClient shrinks the rectangle by the frame and
// otherwise it grows by the same amounts. The top and bottom are as thick as their tallest part,
// so a TopLeft of 20 and a Top of 25 give 25. The sides use only Left and Right. Absent parts and
// negative sizes count as 0.
void CSkinWindow::CalcWindowRect(QRect& rect, bool bToClient, bool /*bZoomed*/) const {
    int top = 0, bottom = 0, left = 0, right = 0;
    for (int slot : {kTopLeft, kTop, kTopRight})
        if (m_bPart[slot]) top = qMax(top, m_rcPart[slot].height());
    for (int slot : {kBottomLeft, kBottom, kBottomRight})
        if (m_bPart[slot]) bottom = qMax(bottom, m_rcPart[slot].height());
    if (m_bPart[kLeft]) left = qMax(0, m_rcPart[kLeft].width());
    if (m_bPart[kRight]) right = qMax(0, m_rcPart[kRight].width());
    if (bToClient)
        rect.adjust(left, top, -right, -bottom);
    else
        rect.adjust(-left, -top, right, bottom);
}

// Picks the mask for the window's state: none when maximised, the skin's region when it has one,
// otherwise a plain rectangle. A minimised window is left alone.
void CSkinWindow::OnSize(QWidget* window) const {
    if (!window || window->isMinimized()) return;
    if (window->isMaximized()) {
        QScreen* screen = window->screen();
        // On the primary screen the window is fitted to the area that panels and docks leave free;
        // on other screens its geometry is not touched.
        if (screen && screen == QGuiApplication::primaryScreen()) window->setGeometry(screen->availableGeometry());
        // A mask from the normal state would still cut the window to its old shape and size.
        window->clearMask();
        return;
    }
    if (m_pRegionXML) {
        SelectRegion(window);
        return;
    }
    // The rectangle is one pixel larger than the window each way, like the default box in
    // BuildRegion, so it hides nothing and replaces an earlier mask.
    window->setMask(QRegion(0, 0, window->width() + 1, window->height() + 1));
}

// Combines the shapes in document order, each with the result so far, so their order matters.
// Returns false and leaves region untouched when there is no usable shape.
bool CSkinWindow::BuildRegion(const QSize& size, QRegion& region) const {
    if (!m_pRegionXML) return false;
    const int W = size.width(), H = size.height();
    bool have = false;
    QRegion result;
    for (const CXMLElement* shape : m_pRegionXML->m_lstChildren) {
        if (!Is(shape, u"shape")) continue;
        int r[4] = {0, 0, W + 1, H + 1};
        const QString rectText = shape->AttributeText(QStringLiteral("rect"));
        const QString pointText = shape->AttributeText(QStringLiteral("point"));
        if (!rectText.isEmpty() || !pointText.isEmpty()) {
            int v[4] = {0, 0, 0, 0};
            // Here the four numbers are edges (left, top, right, bottom), unlike the width and
            // height that ReadRect expects. A point fills only the first two and leaves right and
            // bottom at 0.
            ScanInts(rectText.isEmpty() ? pointText : rectText, v, rectText.isEmpty() ? 2 : 4);
            for (int i = 0; i < 4; ++i) r[i] = v[i];
            // Negative numbers count back from the far edge: with W = 200, -1 becomes 201, the
            // default right edge, and -11 becomes 191.
            if (r[0] < 0) r[0] += W + 2;
            if (r[2] < 0) r[2] += W + 2;
            if (r[1] < 0) r[1] += H + 2;
            if (r[3] < 0) r[3] += H + 2;
        }
        // The corners may come in either order; the box is built from the smaller ones and the
        // absolute differences.
        const QRect box = QRect(QPoint(qMin(r[0], r[2]), qMin(r[1], r[3])),
                                QSize(qAbs(r[2] - r[0]), qAbs(r[3] - r[1])));

        const QString type = shape->AttributeText(QStringLiteral("type"));
        QRegion piece;
        if (SameWord(type, u"rectangle")) {
            piece = QRegion(box);
        } else if (SameWord(type, u"ellipse")) {
            piece = QRegion(box, QRegion::Ellipse);
        } else if (SameWord(type, u"roundRect")) {
            int corner[2] = {0, 0};  // no readable size: square corners
            ScanInts(shape->AttributeText(QStringLiteral("size")), corner, 2);
            piece = qz::Drawing::RoundRectRegion(box, corner[0], corner[1]);
        } else {
            continue;
        }

        // The first usable shape starts the result, so its own \"combine\" is not looked at.
        if (!have) {
            result = piece;
            have = true;
            continue;
        }
        // A later shape with a missing or unknown \"combine\" changes nothing.
        const QString combine = shape->AttributeText(QStringLiteral("combine"));
        if (SameWord(combine, u"and"))
            result = result.intersected(piece);
        else if (SameWord(combine, u"or"))
            result = result.united(piece);
        else if (SameWord(combine, u"xor"))
            result = result.xored(piece);
        else if (SameWord(combine, u"copy"))
            result = piece;
        else if (SameWord(combine, u"diff"))
            result = result.subtracted(piece);
    }
    if (have) region = result;
    return have;
}

void CSkinWindow::SelectRegion(QWidget* window) const {
    if (!window) return;
    QRegion region;
    // Shapes are plain geometry here and cannot fail to be made; without any the window keeps
    // what it has.
    if (!BuildRegion(window->size(), region)) return;
    window->setMask(region);
    window->update();
}
