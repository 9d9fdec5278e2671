// The skin list, the current skin's background picture and its colours.
#include "SkinUtil.h"
#include "qzui/IOHelpers.h"
#include "qzui/QZSkin.h"
#include "qzui/XMLElement.h"
#include "qzui/XPImage.h"

using namespace qzui::detail;

namespace {

// Reads the skin list from the skin folder's conf.xml, then sets up the entry whose id equals
// m_nSkinSet: its background picture and its colours. LoadSkinInfo runs these steps in order,
// since the chosen entry supplies the path of the colour file. GetSkinColorInfo finds the field
// for each colour name in a table of member pointers, so a new colour needs only a new table row.
// GetSkinListInfo takes m_lock itself; the other methods here take no lock.
struct ColourKey {
    const char16_t* key;
    COLORREF CQZSkin::*member;
};

// Keys must be written in lower case, because GetSkinColorInfo lowers the name from the file
// before it compares them.
constexpr ColourKey kColourKeys[] = {
    {u"menu.left", &CQZSkin::m_clrMenuLeft},
    {u"menu.right", &CQZSkin::m_clrMenuRight},
    {u"menu.separator", &CQZSkin::m_clrMenuSeparator},
    {u"menu.selected", &CQZSkin::m_clrMenuSelected},
    {u"docshelf.btn.active", &CQZSkin::m_clrDocshelfBtnActive},
    {u"docshelf.btn.normal", &CQZSkin::m_clrDocshelfBtnNormal},
    {u"qz.normal.back", &CQZSkin::m_clrNormalBack},
    {u"im.toolbar.frame", &CQZSkin::m_clrToolbarFrame},
    {u"png.btn.down", &CQZSkin::m_clrPngBtnDown},
    {u"im.tree.selecttext", &CQZSkin::m_clrTreeSelectText},
    {u"imchat.bg", &CQZSkin::m_clrChatBg},
    {u"imcard.bk.top", &CQZSkin::m_clrCardBkTop},
    {u"setting.bk.left", &CQZSkin::m_clrSettingBkLeft},
    {u"imcard.face.frame", &CQZSkin::m_clrCardFaceFrame},
    {u"imcard.name", &CQZSkin::m_clrCardName},
    {u"qz.title.font", &CQZSkin::m_clrTitleFont},
    {u"qz.frame.board", &CQZSkin::m_clrFrameBoard},
    {u"tabsheet.style.top", &CQZSkin::m_clrTabStyleTop},
    {u"tabsheet.style.second", &CQZSkin::m_clrTabStyleSecond},
    {u"tabsheet.style.bottom", &CQZSkin::m_clrTabStyleBottom},
    {u"tabsheet.pen", &CQZSkin::m_clrTabPen},
    {u"qz.signature", &CQZSkin::m_clrSignature},
    {u"qz.maindlg.bk", &CQZSkin::m_clrMainDlgBk},
    {u"dlg.bottom.bk", &CQZSkin::m_clrDlgBottomBk},
    {u"btn.frame", &CQZSkin::m_clrBtnFrame},
};

// Gives 0 to 15, or -1 for any other character, which the caller uses to reject the whole value.
int HexDigit(QChar ch) {
    const char16_t c = ch.unicode();
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

}  // namespace

void CQZSkin::GetSkinListInfo() {
    // Exclusive, because ReadSkinList clears and refills the vector; that method must not lock
    // m_lock itself.
    std::unique_lock lock(m_lock);
    ReadSkinList();
}

void CQZSkin::ReadSkinList() {
    if (m_strAppPath.isEmpty()) m_strAppPath = qz::IO::Directory::GetAppPath();
    const std::unique_ptr<CXMLElement> root = CXMLElement::LoadFromFile(JoinRoot(QStringLiteral("\\skin\\conf.xml")));
    // The old list is cleared only after this check, so an unreadable file leaves it as it was.
    if (!root) return;
    m_vecSkinInfo.clear();
    for (const CXMLElement* c : root->m_lstChildren) {
        if (!NameIs(c, QStringLiteral("SkinNode"))) continue;
        stSkinInfo info;
        info.nSkinID = AttrInt(c, QStringLiteral("skinid"));
        info.strName = c->AttributeText(QStringLiteral("name"));
        // A skin without a folder has no files (rather than files at the file-system root).
        const QString folder = c->AttributeText(QStringLiteral("PathInfo"));
        if (!folder.isEmpty()) {
            info.strBkPath = JoinRoot(folder + QStringLiteral("\\dt.png"));
            info.strJpgPath = JoinRoot(folder + QStringLiteral("\\dt.jpg"));
            info.strColorPath = JoinRoot(folder + QStringLiteral("\\colorinfo.xml"));
        }
        m_vecSkinInfo.push_back(std::move(info));
    }
}

int CQZSkin::LoadSkinInfo() {
    ReadSkinList();
    QString colourFile;
    bool matched = false;
    for (const stSkinInfo& info : m_vecSkinInfo) {
        // The loop goes on after a match, so with duplicate ids the last entry decides the picture
        // and the colours.
        if (info.nSkinID != m_nSkinSet) continue;
        m_strSkinBkPath = info.strBkPath;
        colourFile = info.strColorPath;
        m_pSkinBkImage = std::make_shared<QImage>(qz::Drawing::XPImage::FromFile(m_strSkinBkPath));
        matched = true;
    }
    // With no matching id the previous picture, its path and the colours stay in place.
    if (!matched) return 0;
    // The result is ignored: a skin whose colour file can't be read still counts as loaded.
    GetSkinColorInfo(colourFile);
    return 1;
}

int CQZSkin::GetSkinColorInfo(const QString& path) {
    const std::unique_ptr<CXMLElement> root = CXMLElement::LoadFromFile(path);
    if (!root || !NameIs(root.get(), QStringLiteral("GlobalSkinInfo"))) return 0;
    const CXMLElement* colours = root->FindChild(QStringLiteral("Colors"));
    // A file without a colour section is valid; colours it doesn't name keep their present values.
    if (!colours) return 1;
    for (const CXMLElement* c : colours->m_lstChildren) {
        if (!NameIs(c, QStringLiteral("color")) && !NameIs(c, QStringLiteral("colour"))) continue;
        const QString name = c->AttributeText(QStringLiteral("name")).toLower();
        const QString value = c->AttributeText(QStringLiteral("value"));
        COLORREF CQZSkin::*member = nullptr;
        for (const ColourKey& k : kColourKeys)
            if (name == k.key) member = k.member;
        if (!member) continue;
        // An empty value is a setting of its own: it marks the colour as none instead of keeping
        // the old one.
        if (value.isEmpty()) {
            this->*member = QZ_CLR_NONE;
            continue;
        }
        if (value.size() != 6) continue;
        int d[6];
        bool hex = true;
        // After the first bad digit the rest of d stays unset, so d may be used only when hex is
        // still true.
        for (int i = 0; i < 6; ++i) hex = hex && (d[i] = HexDigit(value[i])) >= 0;
        if (!hex) continue;  // not a colour: the previous one stays
        // Two digits make one channel: FF8000 gives 15*16+15 = 255, 8*16+0 = 128 and 0.
        this->*member = QZ_RGB(unsigned(d[0] * 16 + d[1]), unsigned(d[2] * 16 + d[3]), unsigned(d[4] * 16 + d[5]));
    }
    return 1;
}

// Drops only this object's hold on the picture, so other holders of the pointer keep it; the
// colours and the background path are not reset.
void CQZSkin::FreeSkinInfo() {
    m_pSkinBkImage.reset();
    m_vecSkinInfo.clear();
}
