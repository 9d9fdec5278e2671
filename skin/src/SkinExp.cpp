// The panel settings of skin.ini and their holder.
#include "skin/SkinExp.h"

#include <QPainter>

#include <climits>
#include <filesystem>
#include <system_error>

#include "qzbase/IniFile.h"
#include "qzbase/QZPath.h"
#include "qzui/XPImage.h"

namespace skin {

namespace {

// Upper limit on a value's length in UTF-16 units, applied by ReadValue.
constexpr int kMaxValue = 259;

QString FromU16(const std::u16string& s) { return QString::fromStdU16String(s); }

// Follows the Linux link to the running executable; the result is empty if the link cannot be
// read.
QString ProgramFile() {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? QString() : QString::fromStdString(exe.string());
}

// Pairs a key in the file with the CSkin member it fills, so a new colour needs only a table row
// and a field.
struct ColourKey {
    const char16_t* key;
    COLORREF CSkin::*field;
};

// In the order the file is read ("OfficeBKColor" before "OfficeBoderColor").
const ColourKey kColourKeys[] = {
    {u"MainBk", &CSkin::m_clrMainBk},
    {u"MainBorder", &CSkin::m_clrMainBorder},
    {u"TopMenuBarBk", &CSkin::m_clrTopMenuBarBk},
    {u"TopMenuBarBorder", &CSkin::m_clrTopMenuBarBorder},
    {u"NavToolBarBk", &CSkin::m_clrNavToolBarBk},
    {u"NavToolBarBorder", &CSkin::m_clrNavToolBarBorder},
    {u"TabCtrlBk", &CSkin::m_clrTabCtrlBk},
    {u"TabCtrlBorder", &CSkin::m_clrTabCtrlBorder},
    {u"SearchPanelBk", &CSkin::m_clrSearchPanelBk},
    {u"SearchPanelBorder", &CSkin::m_clrSearchPanelBorder},
    {u"QZAttribBk", &CSkin::m_clrQZAttribBk},
    {u"QZAttribBorder", &CSkin::m_clrQZAttribBorder},
    {u"SettingLeftBk", &CSkin::m_clrSettingLeftBk},
    {u"SettingRightBk", &CSkin::m_clrSettingRightBk},
    {u"SettingBottonBk", &CSkin::m_clrSettingBottonBk},
    {u"CEditExBorder", &CSkin::m_clrCEditExBorder},
    {u"OfficeBKColor", &CSkin::m_clrOfficeBKColor},
    {u"OfficeBoderColor", &CSkin::m_clrOfficeBoderColor},
    {u"TopCaptionBKColor", &CSkin::m_clrTopCaptionBKColor},
    {u"FrameBoderColor", &CSkin::m_clrFrameBoderColor},
    {u"StyleTop", &CSkin::m_clrStyleTop},
    {u"StyleSecond", &CSkin::m_clrStyleSecond},
    {u"StyleButton", &CSkin::m_clrStyleButton},
    {u"PenOFTabSheet", &CSkin::m_clrPenOFTabSheet},
};

struct IntKey {
    const char16_t* key;
    int CSkin::*field;
};

const IntKey kIntKeys[] = {
    {u"TabIconTop", &CSkin::m_nTabIconTop},
    {u"TabIconLeft", &CSkin::m_nTabIconLeft},
    {u"IMTabSpace", &CSkin::m_nIMTabSpace},
    {u"IMTabTopEdge", &CSkin::m_nIMTabTopEdge},
};

}  // namespace

CSkin::CSkin() = default;

CSkin::~CSkin() { ReleaseImageList(); }

void CSkin::ReleaseImageList() { m_ImageList.clear(); }

// The folder must end with '/', since the file name is simply appended. The length limit is
// applied first, then everything from the first semicolon on is dropped as a remark:
// "10,20,30;blue" yields "10,20,30".
QString CSkin::ReadValue(const QString& folder, const QString& section, const QString& key) {
    const CIniFile ini((folder + QStringLiteral("skin.ini")).toStdU16String());
    QString value = FromU16(ini.GetStringKeyValue(key.toStdU16String(), section.toStdU16String()));
    value.truncate(kMaxValue);
    const qsizetype semicolon = value.indexOf(u';');
    if (semicolon >= 0) value.truncate(semicolon);
    return value;
}

// Skips leading blanks and tabs, then reads digits up to the first other character. "12px" gives
// 12, while "-5" and empty text give 0. There is no error result.
int CSkin::ToInt(const QString& text) {
    qsizetype i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
    long long n = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        n = n * 10 + (text[i].unicode() - u'0');
        // Clamping inside the loop keeps a long run of digits from overflowing n.
        if (n > INT_MAX) return INT_MAX;
    }
    return int(n);
}

// Expects "r,g,b" in decimal. A missing comma or an empty part makes the whole colour 0. Anything
// after a third comma is ignored, because ToInt stops there.
COLORREF CSkin::ParseColor(const QString& text) {
    const qsizetype first = text.indexOf(u',');
    if (first < 0) return 0;
    const qsizetype second = text.indexOf(u',', first + 1);
    if (second < 0) return 0;
    const QString r = text.left(first), g = text.mid(first + 1, second - first - 1), b = text.mid(second + 1);
    if (r.isEmpty() || g.isEmpty() || b.isEmpty()) return 0;
    // Parts above 255 wrap instead of being clamped: 300 becomes 44.
    return QZ_RGB(unsigned(ToInt(r)) & 0xFF, unsigned(ToInt(g)) & 0xFF, unsigned(ToInt(b)) & 0xFF);
}

int CSkin::ReadInt(const QString& folder, const QString& section, const QString& key) {
    return ToInt(ReadValue(folder, section, key));
}

COLORREF CSkin::ReadColor(const QString& folder, const QString& section, const QString& key) {
    return ParseColor(ReadValue(folder, section, key));
}

// The section name selects the skin inside skin.ini. Calling it again overwrites the fields in
// place, and the result is always 1.
int CSkin::Load(const QString& section) {
    const QString appPath = FromU16(QZ_Base::GetAppPath());  // ends with '/'
    // Set before the loops below, which read skin.ini from this folder.
    m_strSkinPath = appPath + QStringLiteral("Res/tabsheet/");
    ReleaseImageList();
    for (const ColourKey& k : kColourKeys) this->*k.field = ReadColor(m_strSkinPath, section, QString::fromUtf16(k.key));
    for (const IntKey& k : kIntKeys) this->*k.field = ReadInt(m_strSkinPath, section, QString::fromUtf16(k.key));

    const QString user = FromU16(QZ_Base::GetUserFilesPath());
    m_strTabPanelXml = user + QStringLiteral("/conf/tabbutton/TabPanel.xml");
    m_strBackupXml = user + QStringLiteral("/conf/tabbutton/backup.xml");
    m_strSettingXml = user + QStringLiteral("/conf/setting/setting.xml");
    m_strResourceText = u'@' + ProgramFile() + QStringLiteral(",-101");
    m_strMonitorIcon = (appPath.endsWith(u'/') ? appPath : appPath + u'/') + QStringLiteral("Res/DOCSHELF/QZMonitor.ico");
    // Loading counts as no dialog being open; listeners hear of it only if the state was different
    // before.
    SetModalDialog(0);
    Reserved2();
    Reserved1();
    return 1;
}

// The new value is stored before the signal goes out, so a receiver that reads it back sees the
// current state. Only the holder's active skin reports changes. m_pInstance is tested directly
// because GetInstance would create a holder.
void CSkin::SetModalDialog(int open) {
    const bool changed = m_nModalDlg != open;
    m_nModalDlg = open;
    if (changed && SkinExp::m_pInstance && SkinExp::m_pInstance->m_pSkin == this)
        emit SkinExp::m_pInstance->ModalDialogChanged(open);
}

SkinExp* SkinExp::m_pInstance = nullptr;

SkinExp* SkinExp::GetInstance() {
    if (!m_pInstance) m_pInstance = new SkinExp;
    return m_pInstance;
}

CSkin* SkinExp::GetSkin() { return GetInstance()->m_pSkin; }

// Clearing the pointer lets a later GetInstance build a new holder. Pointers obtained earlier from
// GetInstance must not be used after this.
void SkinExp::ReleaseInstance() {
    delete m_pInstance;
    m_pInstance = nullptr;
}

SkinExp::~SkinExp() = default;

// The new skin becomes the active one, and earlier ones stay alive until DestroySkin. The vector
// holds owning pointers, so its growth does not move the skins and m_pSkin remains valid.
void SkinExp::CreateSkin() {
    m_vecSkins.push_back(std::make_unique<CSkin>());
    m_pSkin = m_vecSkins.back().get();
}

// Needs CreateSkin first; returns 0 when there is no active skin.
int SkinExp::LoadSkin(const QString& skinName) {
    if (!m_pSkin) return 0;
    return m_pSkin->Load(skinName);
}

void SkinExp::DestroySkin() {
    // Cleared before the skins are destroyed, so a skin's destructor cannot be reached through a
    // stale active pointer. Pointers taken from GetSkin end here.
    m_pSkin = nullptr;
    m_vecSkins.clear();
}

// Stretches the picture to the given rectangle. The file is requested on every call, a null
// painter or unreadable picture draws nothing, and the last argument is ignored.
void Cg_draw::DrawBmp1(QPainter* dc, int x, int y, int width, int height, const QString& bitmapFile, int) {
    if (!dc) return;
    const QImage image = qz::Drawing::XPImage::FromFile(bitmapFile);
    if (image.isNull()) return;
    dc->drawImage(QRect(x, y, width, height), image);
}

}  // namespace skin
