// The skin and language singleton: instance, settings, start-up load, change and release.
#include "qzui/QZSkin.h"

#include <QFileInfo>

#include "SkinUtil.h"
#include "qzbase/QZPath.h"
#include "qzui/IOHelpers.h"
#include "qzui/SkinEngine.h"
#include "qzui/XMLElement.h"

using namespace qzui::detail;

std::atomic<CQZSkin*> CQZSkin::m_pSkin{nullptr};

namespace {
// Guards the making and deleting of the instance; m_lock guards the loading and changing of its
// data.
std::mutex g_instanceLock;
}

CQZSkin::CQZSkin() = default;

CQZSkin::~CQZSkin() {
    FreeLangInfo();
    FreeSkinInfo();
    FreeAllResource();
}

// The acquire load pairs with the release store, so a thread that sees the pointer also sees the
// finished object. The second look under the lock stops two threads from each making one.
CQZSkin* CQZSkin::GetInstance() {
    if (CQZSkin* skin = m_pSkin.load(std::memory_order_acquire)) return skin;
    std::lock_guard guard(g_instanceLock);
    CQZSkin* skin = m_pSkin.load(std::memory_order_relaxed);
    if (!skin) {
        skin = new CQZSkin;
        m_pSkin.store(skin, std::memory_order_release);
    }
    return skin;
}

// Pointers fetched earlier are dangling after this, and the next GetInstance makes a new instance
// with nothing loaded.
bool CQZSkin::UnLoadSkin() {
    std::lock_guard guard(g_instanceLock);
    delete m_pSkin.exchange(nullptr, std::memory_order_acq_rel);
    return false;
}

QString CQZSkin::GetUserFilesPath() const {
    return QString::fromStdU16String(QZ_Base::GetUserFilesPath());
}

CIniFile CQZSkin::ConfigIni() const {
    return CIniFile(ResolvePath(GetUserFilesPath(), QStringLiteral("conf/config.ini")).toStdU16String());
}

void CQZSkin::GetSkinLangSetting() {
    const CIniFile ini = ConfigIni();
    m_nSkinSet = ini.GetIntKeyValue(u"SkinSet", u"Config", 0);
    m_nLangSet = ini.GetIntKeyValue(u"LangSet", u"Config", 0);
}

void CQZSkin::SetSkinLangSetting(int skin, int lang) {
    CIniFile ini = ConfigIni();
    ini.SetIntKey(skin, u"SkinSet", u"Config");
    ini.SetIntKey(lang, u"LangSet", u"Config");
    m_nSkinSet = skin;
    m_nLangSet = lang;
}

QString CQZSkin::JoinRoot(const QString& value) const {
    // Without a root nothing is read: the paths would point into the file-system root.
    if (m_strAppPath.isEmpty()) return QString();
    // The root is part of the key, so paths cached under another root are not found.
    const QString key = m_strAppPath + u'\n' + value;
    {
        std::lock_guard guard(m_cacheLock);
        const auto it = m_pathCache.constFind(key);
        if (it != m_pathCache.constEnd()) return it.value();
    }
    // Resolved outside the lock; two threads may both do the work, and the later insert simply
    // replaces the earlier.
    const QString path = ResolvePath(m_strAppPath, value);
    std::lock_guard guard(m_cacheLock);
    m_pathCache.insert(key, path);
    return path;
}

QString CQZSkin::RecordPath(const QString& value) const { return value.isEmpty() ? QString() : JoinRoot(value); }

bool CQZSkin::LoadSkin(const QString& path) {
    std::unique_lock lock(m_lock);
    if (m_strAppPath.isEmpty()) m_strAppPath = qz::IO::Directory::GetAppPath();
    const QString file = path.isEmpty() ? JoinRoot(QStringLiteral("\\Res\\resconf\\resconf.xml")) : path;
    // Tested before anything is loaded, so a missing file leaves the present skin and language in
    // place.
    if (file.isEmpty() || !QFileInfo::exists(file)) return false;

    m_strResConfPath = file;
    // Must come before the two loads, which belong to the chosen skin and language sets.
    GetSkinLangSetting();
    LoadLangInfo();
    LoadSkinInfo();
    m_mapSkinPath.clear();
    ClearFileCaches();
    LoadXMLInfoFromFile(file);
    // Makes a brush from the colour only where loading has left none.
    if (m_hMainDlgBkBrush.style() == Qt::NoBrush && m_clrMainDlgBk != QZ_CLR_NONE)
        m_hMainDlgBkBrush = QBrush(QZColorToQColor(m_clrMainDlgBk));
    if (m_hNormalBackBrush.style() == Qt::NoBrush && m_clrNormalBack != QZ_CLR_NONE)
        m_hNormalBackBrush = QBrush(QZColorToQColor(m_clrNormalBack));
    return false;
}

// A value of -1 keeps that setting and skips its reload: skin 2 with language -1 saves both
// numbers but reloads the skin alone.
bool CQZSkin::ChangeSkin(const QString& /*text*/, int skin, int lang) {
    {
        std::unique_lock lock(m_lock);
        SetSkinLangSetting(skin == -1 ? m_nSkinSet : skin, lang == -1 ? m_nLangSet : lang);
        if (skin != -1) {
            FreeSkinInfo();
            LoadSkinInfo();
            ClearFileCaches();
        }
        if (lang != -1) {
            FreeLangInfo();
            LoadLangInfo();
        }
    }
    // The skin engine's menus take the texts of the language; outside the lock, since
    // building them reads texts.
    CSkin::ReloadDefaultMenus();
    return false;
}

// Takes the exclusive lock because the first call fills the images. The small logo stays null
// without a usable file, so kind 2 can return null, and each later call looks for it again.
std::shared_ptr<QImage> CQZSkin::GetTitleImage(int kind) {
    std::unique_lock lock(m_lock);
    if (!m_pTitleImage24) m_pTitleImage24 = std::make_shared<QImage>(m_strTitleImage24);
    if (!m_pTitleImage16) m_pTitleImage16 = std::make_shared<QImage>(m_strTitleImage16);
    if (!m_pTitleImage18) m_pTitleImage18 = std::make_shared<QImage>(m_strTitleImage18);
    if (!m_pSmallLogo) {
        const QString logo = QString::fromStdU16String(ConfigIni().GetStringKeyValue(u"SmallLogo", u"Config"));
        if (!logo.isEmpty() && QFileInfo(logo).isFile()) m_pSmallLogo = std::make_shared<QImage>(logo);
    }
    switch (kind) {
        case 0: return m_pTitleImage16;
        case 1: return m_pTitleImage18;
        case 2: return m_pSmallLogo;
        default: return m_pTitleImage24;
    }
}

// The pointer is set even when the file cannot be read; the image itself is then null.
void CQZSkin::GetPngImageFromPath(std::shared_ptr<QImage>& picture, const QString& path) const {
    picture = std::make_shared<QImage>(path);
}

// Images already handed out live on with their holders. Empty brushes have the style NoBrush,
// which LoadSkin takes as the sign to make new ones.
void CQZSkin::FreeAllResource() {
    m_pTitleImage16.reset();
    m_pTitleImage24.reset();
    m_pTitleImage18.reset();
    m_pSmallLogo.reset();
    m_vecStateInfo.clear();
    m_hMainDlgBkBrush = QBrush();
    m_hNormalBackBrush = QBrush();
    m_hToolbarIcon = QIcon();
    m_hTitleIcon = QIcon();
    m_mapSkinPath.clear();
    ClearFileCaches();
}
