#pragma once
// One window skin of an XML skin file ("windowSkin"): the frame's parts by name, the anchors
// of the caption buttons and icon, the caption, up to three images, margins, a minimum size
// and the window's region. A skinned window takes its frame thickness and its region from it;
// the other values are kept for the window that uses it. UI thread only.
#include <QFont>
#include <QHash>
#include <QImage>
#include <QMargins>
#include <QRect>
#include <QRegion>
#include <QSize>
#include <QString>

#include <memory>
#include <optional>

#include "qzui/QZColor.h"

class CXMLElement;
class QWidget;

class CSkinWindow {
public:
    static constexpr int kPartCount = 27;
    static constexpr int kAnchorCount = 5;
    // Fixed part names in slot order ("TopLeft", "Top", ... "CloseDown").
    static const char16_t* const kPartNames[kPartCount];
    // Fixed anchor names in slot order ("Icon", "System", "Minimise", "Maximise", "Close").
    static const char16_t* const kAnchorNames[kAnchorCount];
    // The longest font face the caption font keeps.
    static constexpr int kMaxFaceLength = 31;

    CSkinWindow();
    virtual ~CSkinWindow();
    CSkinWindow(const CSkinWindow&) = delete;
    CSkinWindow& operator=(const CSkinWindow&) = delete;

    // Reads a "windowSkin" element; its "region" child is taken out of the document and kept.
    // True when the skin is usable (it has a frame image); the caller discards it otherwise.
    bool Parse(CXMLElement* element, const QString& folder);

    // Converts between window and client rectangles by the frame thickness; bZoomed is ignored.
    void CalcWindowRect(QRect& rect, bool bToClient, bool bZoomed = false) const;
    // Sets the window's region after a change of size.
    void OnSize(QWidget* window) const;
    // Builds the region from the "region" element and sets it on the window.
    void SelectRegion(QWidget* window) const;
    // The region of a window of that size; false when there is none (no region element or no
    // usable shape).
    bool BuildRegion(const QSize& size, QRegion& region) const;

    // Slot of a fixed part or anchor name (any case), or -1.
    static int PartIndex(const QString& name);
    static int AnchorIndex(const QString& name);

    QString m_sTargets;  // "|name|" for each target, one after another

    QImage m_bmSkin;       // frame image
    QImage m_bmAlpha;      // "alpha" image
    QImage m_bmWatermark;  // "watermark" image

    bool m_bPart[kPartCount] = {};
    int m_nPart[kPartCount] = {};  // 0 tile, 1 stretch
    QRect m_rcPart[kPartCount];
    bool m_bAnchor[kAnchorCount] = {};
    QRect m_rcAnchor[kAnchorCount];
    QHash<QString, QRect> m_pPartList;    // parts of other names
    QHash<QString, QRect> m_pAnchorList;  // anchors of other names

    QSize m_szMinSize{0, 0};
    QMargins m_rcMaximise{-1, 0, -1, -1};
    QMargins m_rcResize;

    bool m_bCaption = false;
    bool m_bCaptionCaps = false;
    QRect m_rcCaption;
    std::optional<QFont> m_fnCaption;
    COLORREF m_crCaptionText = 0xFFFFFF;
    COLORREF m_crCaptionInactive = 0x808080;
    COLORREF m_crCaptionShadow = QZ_CLR_NONE;
    COLORREF m_crCaptionOutline = QZ_CLR_NONE;
    int m_nCaptionAlign = 0;  // 0 left, 1 centre, 2 right

    std::unique_ptr<CXMLElement> m_pRegionXML;

private:
    void ParseCaption(const CXMLElement* element);
};
