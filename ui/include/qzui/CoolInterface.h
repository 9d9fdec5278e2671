#pragma once
// The process-wide store of what owner-drawn menus and bars draw with: six fonts, the colour
// scheme, three image sets that map command ids to images, the command-name table, the icons
// handed to windows and one shared drawing buffer. UI thread only.
#include <QFont>
#include <QHash>
#include <QIcon>
#include <QImage>
#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>

#include "qzui/QZColor.h"

class CXMLElement;
class CSkin;
class QPainter;

// Image set codes: 0 the 32-pixel set, 1 the 16-pixel set, 100 the 48-pixel set.
enum : int { QZ_IMAGES_32 = 0, QZ_IMAGES_16 = 1, QZ_IMAGES_48 = 100 };

// Drawing styles of CCoolInterface::DrawImage and DrawImageEx.
enum : int {
    QZ_ILD_NORMAL = 0x0000,
    QZ_ILD_BLEND25 = 0x0002,  // blended 25 % toward the foreground colour
    QZ_ILD_BLEND50 = 0x0004,  // blended 50 % toward the foreground colour
    QZ_ILD_MASK = 0x0010,     // the image's shape filled with the foreground colour
};

// The command whose image is the check mark of menus.
constexpr unsigned QZ_ID_CHECKMARK = 6010;

// Each channel floor(a*(255-w)/255) + floor(b*w/255), w from 0 to 255.
COLORREF CoolMix(COLORREF a, COLORREF b, int w);

// The colour dialogs start from: the system's button-face colour.
COLORREF CoolDialogBackColour();

class CCoolInterface {
public:
    CCoolInterface();
    virtual ~CCoolInterface();
    CCoolInterface(const CCoolInterface&) = delete;
    CCoolInterface& operator=(const CCoolInterface&) = delete;

    // The instance, created on first use and released with the application (or here).
    static CCoolInterface* GetInstance();
    static void ReleaseInstance();

    // Makes the six fonts again: face "宋体" when empty (an installed CJK face where that is
    // missing), pixel height 10 when 0; the caption font is two pixels taller.
    void MakeFonts(const QString& face = QString(), int height = 0);
    // Without bCustom the six base colours are read from the system first; the fourteen
    // others are then always set from the bases and the system.
    void ComputeColours(bool bCustom = false);
    bool EnsureImageLists();
    // MakeFonts(), ComputeColours(false), EnsureImageLists().
    void ResetDefaults();
    // Empties the command names and the image sets and frees the drawing buffer.
    void ReleaseImages();

    void SetCommandName(unsigned id, const QString& name);
    // The id stored for the name; otherwise the text read as an unsigned decimal number
    // (text that is neither gives 0).
    unsigned CommandFromName(const QString& text) const;

    // Image index of the command in the set, or -1.
    int FindImage(unsigned id, int set) const;
    // Appends the icon (scaled to the set's size) to the set and maps the command to it.
    bool StoreIcon(unsigned id, const QImage& icon, int set);
    // Adds the bitmap as a strip of images (pixels of the mask colour are transparent) and maps
    // commands to them from the element's "image" children. skin may be null.
    bool ImportStrip(CSkin* skin, const CXMLElement* element, const QImage& bitmap, COLORREF mask, int set);
    // The set's image of the command, else the library's own icon of that id (then also stored
    // in the set); a null icon when neither exists.
    QIcon LoadSkinIcon(unsigned id, int set);
    // Sets LoadSkinIcon(id, bBig ? 0 : 1) as the window's big or small icon; the icon it
    // replaces is dropped. False when there is no icon.
    bool ApplyWindowIcon(unsigned id, bool bBig, QWidget* window);

    // The shared drawing buffer, at least as large as size in each direction (it only grows).
    QImage* BufferDC(const QSize& size);
    QSize BufferSize() const { return m_bmBuffer.size(); }

    void DrawImage(QPainter& painter, int index, const QPoint& point, int style, int set) const;
    void DrawImageEx(QPainter& painter, int index, const QPoint& point, const QSize& size, COLORREF background,
                     COLORREF foreground, int style, int set) const;
    // Tiles the bitmap over rect, the first tile at (left - xOffset, top - yOffset). False, with
    // nothing drawn, without a painter, a rectangle or a bitmap.
    static bool TileBitmap(QPainter* painter, const QRect& rect, const QPixmap& bitmap, int xOffset = 0,
                           int yOffset = 0);

    // The colour stored under a colour-scheme key ("system.base.window" ...), or null.
    COLORREF* ColourByKey(const QString& key);
    // The image of a set, or a null image.
    QImage Image(int index, int set) const;
    int ImageCount(int set) const;
    int WindowIconCount() const { return int(m_mapIcons.size()); }

    QFont m_fntNormal, m_fntItalic, m_fntUnder, m_fntBold, m_fntBoldItalic, m_fntCaption;

    // The colour scheme (0x00BBGGRR), named by the keys of the skin files' colour scheme.
    COLORREF m_crWindow = 0;         // "system.base.window"
    COLORREF m_crMidtone = 0;        // "system.base.midtone"
    COLORREF m_crText = 0;           // "system.base.text"
    COLORREF m_crHiText = 0;         // "system.base.hitext"
    COLORREF m_crHiBorder = 0;       // "system.base.hiborder"
    COLORREF m_crHighlight = 0;      // "system.base.highlight"
    COLORREF m_crBackNormal = 0;     // "system.back.normal"
    COLORREF m_crBackSel = 0;        // "system.back.selected"
    COLORREF m_crBackCheck = 0;      // "system.back.checked"
    COLORREF m_crBackCheckSel = 0;   // "system.back.checked.selected"
    COLORREF m_crMargin = 0;         // "system.margin"
    COLORREF m_crBorder = 0;         // "system.border"
    COLORREF m_crShadow = 0;         // "system.shadow"
    COLORREF m_crCmdText = 0;        // "system.text"
    COLORREF m_crCmdTextSel = 0;     // "system.text.selected"
    COLORREF m_crDisabled = 0;       // "system.disabled"
    COLORREF m_crTipBack = 0;        // "tooltip.back"
    COLORREF m_crTipText = 0;        // "tooltip.text"
    COLORREF m_crTipBorder = 0;      // "tooltip.border"
    COLORREF m_crTipWarnings = 0;    // "tooltip.warnings"

private:
    struct ImageSet {
        int nSize = 16;
        bool bCreated = false;
        QList<QImage> images;
        QHash<unsigned, int> ids;  // command -> image index
    };
    ImageSet* Set(int set);
    const ImageSet* Set(int set) const;
    int AddImage(ImageSet& set, const QImage& image);

    struct WindowIcons {
        QIcon big, small;
        QMetaObject::Connection watch;  // forgets the window when it goes
    };

    ImageSet m_images32, m_images16, m_images48;
    QHash<QString, unsigned> m_mapCommands;
    QHash<QWidget*, WindowIcons> m_mapIcons;
    QImage m_bmBuffer;
};
