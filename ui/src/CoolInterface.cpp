// Fonts, colour scheme, command images and the drawing buffer of owner-drawn menus and bars.
#include "qzui/CoolInterface.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QPalette>

#include "CoolUtil.h"
#include "qzui/SkinEngine.h"
#include "qzui/XMLElement.h"

using namespace qzui::cool;

COLORREF CoolMix(COLORREF a, COLORREF b, int w) {
    // w is the share of b out of 255 and has to lie between 0 and 255. Mixing 240 with 255 at 215
    // gives 37 + 215 = 252; both divisions drop the fraction, so a channel can come out one lower
    // than the exact value.
    const auto mix = [w](unsigned x, unsigned y) { return x * unsigned(255 - w) / 255 + y * unsigned(w) / 255; };
    return QZ_RGB(mix(QZ_GetRValue(a), QZ_GetRValue(b)), mix(QZ_GetGValue(a), QZ_GetGValue(b)),
                  mix(QZ_GetBValue(a), QZ_GetBValue(b)));
}

namespace {

QPalette SystemPalette() {
    // Without a GUI application there is no application palette to ask, so a default QPalette
    // stands in and the colours can still be computed.
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::palette() : QPalette();
}

COLORREF SystemColour(QPalette::ColorRole role, QPalette::ColorGroup group = QPalette::Active) {
    return FromQColor(SystemPalette().color(group, role));
}

// The library's own icons, drawn at the asked size; a null image for an unknown id.
QImage BuiltInIcon(unsigned id, int size) {
    if (id != QZ_ID_CHECKMARK || size <= 0) return QImage();
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The mark is laid out on a grid of 16 by 16 and scaled up: at size 32 the point (7, 11) lands
    // on (14, 22) and the line is 4 pixels wide.
    p.scale(size / 16.0, size / 16.0);
    QPen pen(QColor(0, 0, 0), 2.0, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin);
    p.setPen(pen);
    const QPointF mark[] = {{4.0, 8.0}, {7.0, 11.0}, {12.0, 5.0}};
    p.drawPolyline(mark, 3);
    return image;
}


}  // namespace

COLORREF CoolDialogBackColour() { return SystemColour(QPalette::Button); }

CCoolInterface::CCoolInterface() {
    // The sizes have to be set before images come in, since AddImage scales to them and
    // ImportStrip cuts strips by them.
    m_images32.nSize = 32;
    m_images16.nSize = 16;
    m_images48.nSize = 48;
    ResetDefaults();
}

CCoolInterface::~CCoolInterface() {
    // The connections call back into this object. A window that outlives it would otherwise reach
    // a deleted instance when it is destroyed.
    for (const WindowIcons& icons : std::as_const(m_mapIcons)) QObject::disconnect(icons.watch);
}

CCoolInterface* CCoolInterface::GetInstance() { return Instance<CCoolInterface>::Get(); }

void CCoolInterface::ReleaseInstance() { Instance<CCoolInterface>::Release(); }

void CCoolInterface::MakeFonts(const QString& face, int height) {
    const QString family = InstalledFontFace(face.isEmpty() ? QStringLiteral("宋体") : face);
    // Height 0 means 10 pixels, which makes the caption font 12. A negative height ends up as 1
    // pixel, because a QFont needs a pixel size above zero.
    if (height == 0) height = 10;
    const auto make = [&](int pixels, int weight, bool italic, bool underline) {
        QFont font(family);
        font.setPixelSize(pixels > 0 ? pixels : 1);
        font.setWeight(weight >= 700 ? QFont::Bold : QFont::Normal);
        font.setItalic(italic);
        font.setUnderline(underline);
        font.setStyleStrategy(QFont::PreferAntialias);
        return font;
    };
    m_fntNormal = make(height, 400, false, false);
    m_fntItalic = make(height, 400, true, false);
    m_fntUnder = make(height, 400, false, true);
    m_fntBold = make(height, 700, false, false);
    m_fntBoldItalic = make(height, 700, true, false);
    m_fntCaption = make(height + 2, 700, false, false);
}

// With bCustom the six base colours stay as they are, for example as set through ColourByKey, and
// the rest is derived from them. Derived colours are overwritten either way, so single ones have
// to be set after this call.
void CCoolInterface::ComputeColours(bool bCustom) {
    if (!bCustom) {
        m_crWindow = SystemColour(QPalette::Base);
        m_crMidtone = SystemColour(QPalette::Button);
        m_crText = SystemColour(QPalette::Text);
        m_crHiText = SystemColour(QPalette::HighlightedText);
        m_crHiBorder = SystemColour(QPalette::Highlight);
        m_crHighlight = SystemColour(QPalette::Highlight);
    }
    // The last number is the window colour's share, so 215 is mostly window colour and the 39 used
    // for the margin mostly mid tone.
    m_crBackNormal = CoolMix(m_crMidtone, m_crWindow, 215);
    m_crBackSel = CoolMix(m_crHighlight, m_crWindow, 178);
    m_crBackCheck = CoolMix(m_crHighlight, m_crWindow, 200);
    m_crBackCheckSel = CoolMix(m_crHighlight, m_crWindow, 127);
    m_crMargin = CoolMix(m_crMidtone, m_crWindow, 39);
    m_crBorder = m_crHighlight;
    // The system colours from here on ignore the custom base colours, except where one of those is
    // mixed in.
    m_crShadow = CoolMix(m_crHighlight, SystemColour(QPalette::Dark), 200);
    m_crCmdText = SystemColour(QPalette::WindowText);
    m_crCmdTextSel = SystemColour(QPalette::WindowText);
    m_crDisabled = SystemColour(QPalette::Text, QPalette::Disabled);
    m_crTipBack = SystemColour(QPalette::ToolTipBase);
    m_crTipText = SystemColour(QPalette::ToolTipText);
    m_crTipBorder = CoolMix(m_crTipBack, 0, 100);
    m_crTipWarnings = 0x404040;
}

bool CCoolInterface::EnsureImageLists() {
    // Only marks the sets as ready; the pictures arrive later through AddImage.
    for (ImageSet* set : {&m_images32, &m_images16, &m_images48}) set->bCreated = true;
    return true;
}

void CCoolInterface::ResetDefaults() {
    MakeFonts();
    ComputeColours(false);
    EnsureImageLists();
}

// Forgets names, ids and pictures together. Image indexes kept elsewhere, such as in bar items, no
// longer match afterwards and have to be looked up again.
void CCoolInterface::ReleaseImages() {
    m_mapCommands.clear();
    for (ImageSet* set : {&m_images32, &m_images16, &m_images48}) {
        set->ids.clear();
        set->images.clear();
        set->bCreated = false;
    }
    m_bmBuffer = QImage();
}

void CCoolInterface::SetCommandName(unsigned id, const QString& name) { m_mapCommands.insert(name, id); }

// A registered name goes before the number reading, even if it consists of digits. " 12ab" gives
// 12, "-1" gives 4294967295, and a text without a leading number gives 0, which ImportStrip takes
// as no command.
unsigned CCoolInterface::CommandFromName(const QString& text) const {
    const auto it = m_mapCommands.constFind(text);
    if (it != m_mapCommands.constEnd()) return it.value();
    // An unsigned decimal number as the C conversion reads it: blanks, a sign, the digits up
    // to the first other character; a negative number wraps, an overflow saturates.
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && (text[i] == u' ' || text[i] == u'\t' || text[i] == u'\r' || text[i] == u'\n')) ++i;
    bool negative = false;
    if (i < n && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
    unsigned long long value = 0;
    bool overflow = false;
    for (; i < n && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        value = value * 10 + unsigned(text[i].unicode() - u'0');
        if (value > 0xFFFFFFFFull) {
            overflow = true;
            // Holding the value at the limit keeps it within 64 bits however many digits follow.
            value = 0xFFFFFFFFull;
        }
    }
    // The overflow is decided before the sign, so a number that is too large gives the limit with
    // a minus sign too.
    if (overflow) return 0xFFFFFFFFu;
    const auto bits = static_cast<unsigned>(value);
    return negative ? 0u - bits : bits;
}

// An unknown set number gives null, and the callers here turn that into -1, false or an empty
// result.
CCoolInterface::ImageSet* CCoolInterface::Set(int set) {
    switch (set) {
        case QZ_IMAGES_32: return &m_images32;
        case QZ_IMAGES_16: return &m_images16;
        case QZ_IMAGES_48: return &m_images48;
        default: return nullptr;
    }
}

const CCoolInterface::ImageSet* CCoolInterface::Set(int set) const {
    return const_cast<CCoolInterface*>(this)->Set(set);
}

// Appends the picture, scaled to the square of the set without regard to its proportions, and
// returns its index. Pictures are not removed one by one, so an index holds until ReleaseImages. A
// null image gives -1.
int CCoolInterface::AddImage(ImageSet& set, const QImage& image) {
    if (image.isNull()) return -1;
    set.bCreated = true;
    QImage img = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (img.size() != QSize(set.nSize, set.nSize))
        img = img.scaled(set.nSize, set.nSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    set.images.append(img);
    return int(set.images.size() - 1);
}

int CCoolInterface::FindImage(unsigned id, int set) const {
    const ImageSet* s = Set(set);
    if (!s) return -1;
    return s->ids.value(id, -1);
}

// Points the id at a new picture. The one it had before stays in the list, because other ids or
// items may still use its index.
bool CCoolInterface::StoreIcon(unsigned id, const QImage& icon, int set) {
    ImageSet* s = Set(set);
    if (!s) return false;
    const int index = AddImage(*s, icon);
    if (index < 0) return false;
    s->ids.insert(id, index);
    return true;
}

// Cuts a strip into square tiles, adds them to the set and ties command ids to them by the image
// children of element, which must not be null. An unknown set skips the cutting and the ids but
// still returns true; a strip narrower than one tile gives false.
bool CCoolInterface::ImportStrip(CSkin* skin, const CXMLElement* element, const QImage& bitmap, COLORREF mask,
                                 int set) {
    int base = 0;
    if (ImageSet* s = Set(set)) {
        // Only whole tiles count: a strip 100 wide gives 3 tiles of 32, and the last 4 pixels are
        // dropped.
        const int count = s->nSize > 0 ? bitmap.width() / s->nSize : 0;
        if (bitmap.isNull() || count <= 0) return false;
        QImage strip = bitmap.convertToFormat(QImage::Format_ARGB32);
        const QRgb key = qRgb(int(QZ_GetRValue(mask)), int(QZ_GetGValue(mask)), int(QZ_GetBValue(mask)));
        for (int y = 0; y < strip.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(strip.scanLine(y));
            // Pixels in the mask colour become fully transparent. Setting the alpha bits on both
            // sides compares the colour alone, whatever alpha the strip carries.
            for (int x = 0; x < strip.width(); ++x)
                if ((line[x] | 0xFF000000u) == (key | 0xFF000000u)) line[x] = 0;
        }
        // Taken before the tiles are added: indexes in the XML count from the start of this strip,
        // while the set may already hold pictures from earlier ones.
        base = int(s->images.size());
        for (int i = 0; i < count; ++i) {
            QImage tile(s->nSize, s->nSize, QImage::Format_ARGB32);
            tile.fill(Qt::transparent);
            QPainter p(&tile);
            p.setCompositionMode(QPainter::CompositionMode_Source);
            p.drawImage(QPoint(0, 0), strip, QRect(i * s->nSize, 0, s->nSize, s->nSize));
            p.end();
            AddImage(*s, tile);
        }
    }

    const auto lookup = [&](const CXMLElement* e, const QString& name) -> unsigned {
        return skin ? skin->LookupCommandID(e, name) : CommandFromName(e->AttributeText(name));
    };
    int next = 0;
    for (const CXMLElement* image : element->m_lstChildren) {
        if (image->m_strName.compare(u"image", Qt::CaseInsensitive) != 0) continue;
        int index = next;
        if (const CXMLAttribute* attr = image->FindAttribute(QStringLiteral("index"))) {
            // An index that is not a number skips the element and leaves next alone, so the
            // following element without an index takes the place this one would have had by
            // counting.
            if (!ReadInt(attr->m_strValue, index)) continue;
        }
        const int imageIndex = base + index;
        if (ImageSet* s = Set(set)) {
            // An id already known is moved to the new picture, so a strip imported later overrides
            // an earlier one.
            if (const unsigned id = lookup(image, QStringLiteral("id"))) s->ids.insert(id, imageIndex);
            for (int k = 1; k <= 9; ++k) {
                const unsigned id = lookup(image, QStringLiteral("id%1").arg(k));
                // Further ids sharing the picture are numbered from id1 without gaps; the first
                // one missing, or with the value 0, ends the search.
                if (!id) break;
                s->ids.insert(id, imageIndex);
            }
        }
        // An element without an index follows the one before it. With base 40 and index 2 the
        // picture is 42, and next becomes 3.
        next = imageIndex - base + 1;
    }
    return true;
}

// The set's picture goes first, then the built-in icon. If neither exists the icon is null, which
// ApplyWindowIcon reports as false.
QIcon CCoolInterface::LoadSkinIcon(unsigned id, int set) {
    ImageSet* s = Set(set);
    if (s) {
        const int index = s->ids.value(id, -1);
        // The index is checked against the list because ids can come from an XML index beyond the
        // tiles of its strip.
        if (index >= 0 && index < s->images.size()) return QIcon(QPixmap::fromImage(s->images[index]));
    }
    const int size = set == QZ_IMAGES_32 ? 32 : set == QZ_IMAGES_16 ? 16 : set == QZ_IMAGES_48 ? 48 : 16;
    const QImage own = BuiltInIcon(id, size);
    if (own.isNull()) return QIcon();
    // Storing the built-in icon lets FindImage find it from now on, and the next call takes it
    // from the set.
    if (s) StoreIcon(id, own, set);
    return QIcon(QPixmap::fromImage(own));
}

// Sets the large or the small icon of a window without losing the other. Both are remembered for
// each window, because setWindowIcon replaces the whole icon and the two have to be combined anew
// each time.
bool CCoolInterface::ApplyWindowIcon(unsigned id, bool bBig, QWidget* window) {
    if (!window) return false;
    const QIcon icon = LoadSkinIcon(id, bBig ? QZ_IMAGES_32 : QZ_IMAGES_16);
    if (icon.isNull()) return false;
    auto it = m_mapIcons.find(window);
    if (it == m_mapIcons.end()) {
        it = m_mapIcons.insert(window, WindowIcons{});
        // The entry goes with its window. Otherwise a new window at the same address would inherit
        // the old icons.
        it->watch = QObject::connect(window, &QObject::destroyed, [this, window] { m_mapIcons.remove(window); });
    }
    (bBig ? it->big : it->small) = icon;  // the previous icon of that kind goes
    QIcon combined;
    for (const QIcon* part : {&it->small, &it->big})
        for (const QSize& size : part->availableSizes()) combined.addPixmap(part->pixmap(size));
    window->setWindowIcon(combined);
    return true;
}

// Returns one buffer shared by its callers, which only grows. It holds what was drawn last, so a
// caller has to paint the part it uses, and no painter may be active on it when a larger size is
// requested.
QImage* CCoolInterface::BufferDC(const QSize& size) {
    const QSize have = m_bmBuffer.size();
    if (!m_bmBuffer.isNull() && have.width() >= size.width() && have.height() >= size.height()) return &m_bmBuffer;
    // Each direction grows on its own: with 200 by 30 present, a request for 100 by 50 gives 200
    // by 50. The minimum of 1 by 1 below keeps the image from being null for an empty size.
    const QSize grown(qMax(have.width(), size.width()), qMax(have.height(), size.height()));
    m_bmBuffer = QImage(grown.expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    m_bmBuffer.fill(Qt::transparent);
    return &m_bmBuffer;
}

QImage CCoolInterface::Image(int index, int set) const {
    const ImageSet* s = Set(set);
    if (!s || index < 0 || index >= s->images.size()) return QImage();
    return s->images[index];
}

int CCoolInterface::ImageCount(int set) const {
    const ImageSet* s = Set(set);
    return s ? int(s->images.size()) : 0;
}

void CCoolInterface::DrawImage(QPainter& painter, int index, const QPoint& point, int style, int set) const {
    // The highlight colour matters only when the style asks for a mask or a blend.
    DrawImageEx(painter, index, point, QSize(), QZ_CLR_NONE, m_crHighlight, style, set);
}

void CCoolInterface::DrawImageEx(QPainter& painter, int index, const QPoint& point, const QSize& size,
                                 COLORREF /*background*/, COLORREF foreground, int style, int set) const {
    QImage image = Image(index, set);
    if (image.isNull()) return;
    // A given size crops from the upper left corner and does not scale; an invalid or empty one
    // means the picture's own size.
    if (size.isValid() && !size.isEmpty() && size != image.size()) image = image.copy(QRect(QPoint(0, 0), size));
    if (style & (QZ_ILD_MASK | QZ_ILD_BLEND25 | QZ_ILD_BLEND50)) {
        QColor tint = ToQColor(foreground == QZ_CLR_NONE ? m_crHighlight : foreground);
        QImage tinted = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QPainter p(&tinted);
        // This mode colours only where the picture has pixels and keeps its transparency. A mask
        // covers them fully and leaves a silhouette, as for the shadow of a raised button; the
        // blends let the picture show through by 50 or 75 percent.
        p.setCompositionMode(QPainter::CompositionMode_SourceAtop);
        if (!(style & QZ_ILD_MASK)) tint.setAlphaF((style & QZ_ILD_BLEND50) ? 0.5 : 0.25);
        p.fillRect(tinted.rect(), tint);
        p.end();
        image = tinted;
    }
    painter.drawImage(point, image);
}

// Repeats the picture from the upper left corner of rect, clipped to it. The offsets move the
// pattern left and up and should not be negative, which would leave a gap at the start. False
// means nothing was drawn, and DoPaint of the bar relies on that.
bool CCoolInterface::TileBitmap(QPainter* painter, const QRect& rect, const QPixmap& bitmap, int xOffset,
                                int yOffset) {
    if (!painter || rect.isEmpty() || bitmap.isNull()) return false;
    const int w = bitmap.width(), h = bitmap.height();
    painter->save();
    painter->setClipRect(rect, Qt::IntersectClip);
    for (int y = rect.top() - yOffset; y <= rect.bottom(); y += h) {
        if (y + h <= rect.top()) continue;
        // For a picture 100 wide on a rectangle from 0 to 249 the tiles start at 0, 100 and 200,
        // the last one cut off by the clip. With an offset of 30 they start at -30, 70 and 170.
        for (int x = rect.left() - xOffset; x <= rect.right(); x += w) {
            if (x + w <= rect.left()) continue;
            painter->drawPixmap(x, y, bitmap);
        }
    }
    painter->restore();
    return true;
}

// Returns the member itself, so the caller can write the colour through the pointer. The key has
// to match exactly, case included; an unknown one gives null. After changing a base colour,
// ComputeColours(true) brings the derived ones into line.
COLORREF* CCoolInterface::ColourByKey(const QString& key) {
    struct Entry {
        const char16_t* key;
        COLORREF CCoolInterface::*member;
    };
    static const Entry kEntries[] = {
        {u"system.base.window", &CCoolInterface::m_crWindow},
        {u"system.base.midtone", &CCoolInterface::m_crMidtone},
        {u"system.base.text", &CCoolInterface::m_crText},
        {u"system.base.hitext", &CCoolInterface::m_crHiText},
        {u"system.base.hiborder", &CCoolInterface::m_crHiBorder},
        {u"system.base.highlight", &CCoolInterface::m_crHighlight},
        {u"system.back.normal", &CCoolInterface::m_crBackNormal},
        {u"system.back.selected", &CCoolInterface::m_crBackSel},
        {u"system.back.checked", &CCoolInterface::m_crBackCheck},
        {u"system.back.checked.selected", &CCoolInterface::m_crBackCheckSel},
        {u"system.margin", &CCoolInterface::m_crMargin},
        {u"system.border", &CCoolInterface::m_crBorder},
        {u"system.shadow", &CCoolInterface::m_crShadow},
        {u"system.text", &CCoolInterface::m_crCmdText},
        {u"system.text.selected", &CCoolInterface::m_crCmdTextSel},
        {u"system.disabled", &CCoolInterface::m_crDisabled},
        {u"tooltip.back", &CCoolInterface::m_crTipBack},
        {u"tooltip.text", &CCoolInterface::m_crTipText},
        {u"tooltip.border", &CCoolInterface::m_crTipBorder},
        {u"tooltip.warnings", &CCoolInterface::m_crTipWarnings},
    };
    for (const Entry& e : kEntries)
        if (key == QStringView(e.key)) return &(this->*(e.member));
    return nullptr;
}
