// The sections of a skin file: window skins, colour scheme, watermarks, menus, command
// names, strings, command images and toolbars.
#include <QImageReader>
#include <QMenu>

#include "CoolUtil.h"
#include "SkinUtil.h"
#include "UiLog.h"
#include "qzui/CoolBar.h"
#include "qzui/CoolInterface.h"
#include "qzui/CoolMenu.h"
#include "qzui/QZSkin.h"
#include "qzui/SkinEngine.h"
#include "qzui/SkinWindow.h"
#include "qzui/XMLElement.h"

using namespace qzui::cool;
using qzui::detail::UiLog;

namespace {

QString Attr(const CXMLElement* e, const char* name, const char* fallback = nullptr) {
    return e->AttributeText(QString::fromLatin1(name), fallback ? QString::fromLatin1(fallback) : QString());
}

QString File(const QString& folder, const QString& path) { return qzui::detail::ResolvePath(folder, path); }

// The image of a picture or icon file nearest to size (an exact size first, else the largest
// one), scaled to size; null when the file holds no picture.
QImage IconImage(const QString& path, int size) {
    QImageReader reader(path);
    QImage best;
    // Some formats cannot tell how many pictures they hold and report 0; one read is still tried.
    const int count = qMax(1, reader.imageCount());
    for (int i = 0; i < count; ++i) {
        if (i > 0 && !reader.jumpToImage(i)) break;
        const QImage image = reader.read();
        if (image.isNull()) continue;
        if (image.width() == size && image.height() == size) return image;
        // Only a larger area replaces the best so far, so of equal pictures the first is kept.
        // With 16, 32 and 48 in the file and 24 wanted, none matches exactly and the 48 one is
        // scaled down.
        if (best.isNull() || image.width() * image.height() > best.width() * best.height()) best = image;
    }
    if (best.isNull()) return best;
    // The aspect ratio is given up for a square result: a picture of 48 by 32 asked for at 16
    // becomes 16 by 16.
    return best.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

}  // namespace

bool CSkin::LoadWindowSkins(CXMLElement* section, const QString& folder) {
    const QList<CXMLElement*> children = section->m_lstChildren;
    for (CXMLElement* child : children) {
        if (!Is(child, u"windowSkin")) continue;
        auto skin = std::make_shared<CSkinWindow>();
        // Prepending gives a later skin precedence in GetWindowSkin. A skin that fails to parse is
        // left out, and the section still succeeds.
        if (skin->Parse(child, folder)) m_pSkins.prepend(std::move(skin));
    }
    return true;
}

// Names under system.base. are the inputs of ComputeColours, and the other system. names are its
// results. The computing runs once, at the first result named, so that values read after it are
// not overwritten; the inputs therefore belong ahead of the results in the file. When the file
// sets inputs only, it runs after the loop.
bool CSkin::LoadColourScheme(const CXMLElement* section) {
    CCoolInterface* ci = CCoolInterface::GetInstance();
    bool systemSet = false;
    bool recomputed = false;
    for (const CXMLElement* child : section->m_lstChildren) {
        if (!Is(child, u"colour") && !Is(child, u"color")) continue;
        const QString name = Attr(child, "name").toLower();
        COLORREF* colour = name == u"dialog.back" ? &m_crDialog : ci->ColourByKey(name);
        if (!colour) continue;
        const bool system = name.startsWith(u"system.");
        if (system && !name.contains(u".base.") && !recomputed) {
            // Derived colours named in the file override the ones computed from the bases.
            ci->ComputeColours(true);
            recomputed = true;
        }
        const QString value = Attr(child, "value");
        // An empty value is a setting of its own, meaning no colour, and is not treated as a
        // malformed one.
        if (value.isEmpty())
            *colour = QZ_CLR_NONE;
        else if (!ParseColour(value, *colour))
            continue;  // not six hexadecimal digits: the colour stays as it was
        if (system) systemSet = true;
    }
    if (systemSet && !recomputed) ci->ComputeColours(true);
    return true;
}

bool CSkin::LoadWatermarks(const CXMLElement* section, const QString& folder) {
    for (const CXMLElement* child : section->m_lstChildren) {
        if (!Is(child, u"watermark")) continue;
        const QString target = Attr(child, "target");
        const QString path = Attr(child, "path");
        if (target.isEmpty() || path.isEmpty()) continue;
        // Removed before the picture is loaded, so one that cannot be read leaves the target with
        // no watermark instead of the old one.
        m_pWatermarks.remove(target);
        const QPixmap picture(File(folder, path));
        if (!picture.isNull()) m_pWatermarks.insert(target, picture);
    }
    return true;
}

// A menu that fails makes the whole section fail, and LoadFromXML then reads none of the sections
// after it.
bool CSkin::LoadMenus(const CXMLElement* section) {
    for (const CXMLElement* child : section->m_lstChildren) {
        if (Is(child, u"menu") && !LoadMenu(child)) return false;
    }
    return true;
}

bool CSkin::LoadMenu(const CXMLElement* element) {
    const QString name = Attr(element, "name");
    if (name.isEmpty()) {
        UiLog().error("CSkin::LoadMenu a menu of %s has no name", Utf8(m_strFile).constData());
        return false;
    }
    // The old menu leaves the map first, and the new one enters only when it is complete. Whoever
    // still holds the old one by shared pointer keeps it alive.
    m_pMenus.remove(name);
    auto menu = std::make_shared<QMenu>();
    menu->setObjectName(name);
    menu->setProperty("qzMenuBar", SameWord(Attr(element, "type", "popup"), u"bar"));
    if (!CreateMenu(element, menu.get())) {
        UiLog().error("CSkin::LoadMenu the items of menu \"%s\" of %s cannot be built", Utf8(name).constData(),
                    Utf8(m_strFile).constData());
        return false;
    }
    m_pMenus.insert(name, std::move(menu));
    return true;
}

QString CSkin::MenuText(const CXMLElement* element) const {
    QString text = CQZSkin::GetInstance()->GetLangTextInfo(Attr(element, "text"));
    // The first underscore marks the access key, which Qt writes as an ampersand: Save _As becomes
    // Save &As. It is searched for after the language lookup, so the looked-up text decides its
    // place. Later underscores stay as they are.
    const qsizetype mark = text.indexOf(u'_');
    if (mark >= 0) text[mark] = u'&';
    return text;
}

// Calls itself for nested menus. An item whose id gives no command is left out, and the rest of
// the menu is still built.
bool CSkin::CreateMenu(const CXMLElement* element, QMenu* menu) {
    for (const CXMLElement* child : element->m_lstChildren) {
        if (Is(child, u"item")) {
            const unsigned id = LookupCommandID(child, QStringLiteral("id"));
            if (id == 0) continue;
            QString text = MenuText(child);
            const QString shortcut = Attr(child, "shortcut");
            // The shortcut is display text only: Qt shows what follows a tab in the shortcut
            // column, and no key is bound here.
            if (!shortcut.isEmpty()) text += u'\t' + shortcut;
            SetCoolActionCommand(menu->addAction(text), id);
        } else if (Is(child, u"menu")) {
            // The parent given here owns the submenu; addMenu takes no ownership.
            auto* sub = new QMenu(menu);
            if (!CreateMenu(child, sub)) {
                delete sub;
                return false;
            }
            sub->setTitle(MenuText(child));
            menu->addMenu(sub);
        } else if (Is(child, u"separator")) {
            menu->addSeparator();
        }
    }
    return true;
}

bool CSkin::LoadResourceMap(const CXMLElement* section) {
    CCoolInterface* ci = CCoolInterface::GetInstance();
    for (const CXMLElement* child : section->m_lstChildren) {
        if (!Is(child, u"command") && !Is(child, u"control") && !Is(child, u"resource")) continue;
        const QString code = Attr(child, "code");
        bool ok = !code.isEmpty();
        // The digit test keeps out signs and blanks, and toUInt then reports a number that does
        // not fit, such as 4294967296. An empty code is refused as well. Names stored before a bad
        // code stay.
        for (QChar c : code) ok = ok && c >= u'0' && c <= u'9';
        const unsigned value = ok ? code.toUInt(&ok, 10) : 0;
        if (!ok) {
            UiLog().error("CSkin::LoadResourceMap code \"%s\" of %s is not a number", Utf8(code).constData(),
                        Utf8(m_strFile).constData());
            return false;
        }
        ci->SetCommandName(value, Attr(child, "id"));
    }
    return true;
}

bool CSkin::LoadStrings(const CXMLElement* section) {
    for (const CXMLElement* child : section->m_lstChildren) {
        if (Is(child, u"string")) {
            const unsigned id = LookupCommandID(child, QStringLiteral("id"));
            if (id == 0) continue;
            QString value = Attr(child, "value");
            // The file writes a line break as a backslash followed by n; the two characters become
            // one newline.
            value.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
            m_pStrings.insert(id, value);
        } else if (Is(child, u"tip")) {
            const unsigned id = LookupCommandID(child, QStringLiteral("id"));
            if (id == 0) continue;
            QString text = Attr(child, "message");
            const QString tip = Attr(child, "tip");
            // Message and tip share one string, parted by a newline: Save with the tip Saves the
            // file gives two lines. Strings and tips use the same map, so for one id the element
            // read last wins.
            if (!tip.isEmpty()) text += u'\n' + tip;
            m_pStrings.insert(id, text);
        }
    }
    return true;
}

// The result of each image is not looked at, so a picture that is missing or an unknown command
// costs only that image, and the later sections are still read.
bool CSkin::LoadCommandImages(const CXMLElement* section, const QString& folder) {
    for (const CXMLElement* child : section->m_lstChildren) {
        if (Is(child, u"icon"))
            LoadCommandIcon(child, folder);
        else if (Is(child, u"bitmap"))
            LoadCommandBitmap(child, folder);
    }
    return true;
}

bool CSkin::LoadCommandIcon(const CXMLElement* element, const QString& folder) {
    const QString file = File(folder, Attr(element, "path"));
    const unsigned id = LookupCommandID(element, QStringLiteral("id"));
    if (id == 0) return false;
    CCoolInterface* ci = CCoolInterface::GetInstance();
    // Entries are compared exactly: 16,32 gives two sizes, while a blank after the comma makes the
    // second entry fail. Sizes stored before a failure stay stored.
    const QStringList sizes = Attr(element, "types", "16").split(u',');
    for (const QString& size : sizes) {
        int set, pixels;
        if (size == u"16") {
            set = QZ_IMAGES_16;
            pixels = 16;
        } else if (size == u"32") {
            set = QZ_IMAGES_32;
            pixels = 32;
        } else if (size == u"48") {
            set = QZ_IMAGES_48;
            pixels = 48;
        } else {
            return false;
        }
        // The file is read afresh for each size, so one that holds several pictures can supply an
        // exact match for every set.
        const QImage icon = IconImage(file, pixels);
        if (icon.isNull() || !ci->StoreIcon(id, icon, set)) return false;
    }
    return true;
}

bool CSkin::LoadCommandBitmap(const CXMLElement* element, const QString& folder) {
    const QString file = File(folder, Attr(element, "path"));
    COLORREF mask = 0;
    // Without a mask attribute pure green is used; a value that does not parse refuses the bitmap
    // before its file is opened.
    if (!ParseColour(Attr(element, "mask", "00FF00"), mask)) return false;
    const QImage bitmap(file);
    if (bitmap.isNull()) return false;
    int set;
    // A bitmap takes one size, unlike an icon with its list, and a size without an image set is
    // refused before anything is imported.
    switch (qzui::detail::ToInt(Attr(element, "types", "16"))) {
        case 16: set = QZ_IMAGES_16; break;
        case 32: set = QZ_IMAGES_32; break;
        case 48: set = QZ_IMAGES_48; break;
        default: return false;
    }
    return CCoolInterface::GetInstance()->ImportStrip(this, element, bitmap, mask, set);
}

bool CSkin::LoadToolbars(const CXMLElement* section) {
    for (const CXMLElement* child : section->m_lstChildren)
        if (Is(child, u"toolbar")) LoadToolbar(child);
    return true;
}

// Builds a toolbar that is never shown itself but serves as the pattern CreateToolBar copies from.
// Unusable buttons are skipped, so the toolbar is stored in any case.
bool CSkin::LoadToolbar(const CXMLElement* element) {
    auto bar = std::make_shared<CCoolBarCtrl>();
    const bool vertical = SameWord(Attr(element, "align", "false"), u"true");
    const bool stacked = SameWord(Attr(element, "itemalign", "false"), u"true");
    const int imageSize = qzui::detail::ToInt(Attr(element, "types", "16"));
    if (vertical) bar->SetAlignVert(true);

    for (const CXMLElement* child : element->m_lstChildren) {
        if (Is(child, u"button")) {
            const unsigned id = LookupCommandID(child, QStringLiteral("id"));
            // Separators are added with id 0, so a button without a known command must not reach
            // Add.
            if (id == 0) continue;
            CCoolBarItem* item = bar->Add(id, imageSize, Attr(child, "text"));
            if (stacked) item->SetStacked(true);
            QString colourText = Attr(child, "colour");
            // Both spellings are read, with colour ahead of color. If neither parses, the item
            // keeps its own text colour.
            if (colourText.isEmpty()) colourText = Attr(child, "color");
            COLORREF colour = QZ_CLR_NONE;
            if (ParseColour(colourText, colour)) item->SetTextColour(colour);
            const QString tip = Attr(child, "tip");
            if (!tip.isEmpty()) item->SetTipText(tip);
            if (SameWord(Attr(child, "visible", "true"), u"false")) item->SetVisible(false);
        } else if (Is(child, u"separator")) {
            bar->Add(0, 16);
        } else if (Is(child, u"rightalign")) {
            bar->Add(CCoolBarItem::kAlignMarker, 16);
        }
    }
    // insert replaces a toolbar of the same name, so the file loaded last decides.
    m_pToolbars.insert(Attr(element, "name"), std::move(bar));
    return true;
}
