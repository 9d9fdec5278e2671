#pragma once
// The skin and language singleton: the user's chosen skin and language and everything read
// for them (texts by dotted key, fonts, skin list, colours, pictures, the skin resource
// configuration with its global record and per-type skin files).
//
// Threads: the getters of texts, fonts, records and paths may be called from any thread;
// loads and changes take the object's lock exclusively. The public data members are read
// directly by windows on the UI thread, which is also the thread that loads and changes.
#include <QBrush>
#include <QFont>
#include <QHash>
#include <QIcon>
#include <QImage>
#include <QMap>
#include <QString>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "qzbase/IniFile.h"
#include "qzui/QZColor.h"

class CXMLElement;

// One button of a per-type skin file.
struct stBtnInfo {
    int SourceID = 0;
    QString TextInfo;
    QString NormalPath;
    int left = 0, top = 0, right = 0, bottom = 0;
    QString OverPath;
    QString btnDownPath;
    QString TooTipInfo;
    int NoFrameState = 0;
    bool bIsShow = false;
};

// One PNG picture or button; also the shape of the six system buttons.
struct stPngInfo {
    int SourceID = 0;
    QString NormalPath, OverPath, btnDownPath;
    int left = 0, top = 0, right = 0, bottom = 0;
    bool bIsShow = false;
    QString stext;
    QString sToolTipText;
    int testalign = 0;
};

struct stbmpSourceInfo {
    int SourceID = 0;
    QString NormalPath;
    int left = 0, top = 0, right = 0, bottom = 0;
    QString OverPath, btnDownPath;
    bool bIsShow = false;
};

struct stHyperlinkInfo {
    int SourceID = 0;
    QString TextInfo;
    int left = 0, top = 0;
    bool bHasLink = false;
    bool bIsBold = false;
};

struct stbtnPathInfo {
    QString NormalPath, OverPath, btnDownPath;
};

// One user (logon) state of the global skin record.
struct stStateInfo {
    int SourceID = 0;
    QString TextInfo;    // text key of the state's name
    QString SourcePath;  // full path of its picture
};

// Font kinds of a style, in slot order.
enum QZFontKind {
    QZFONT_TITLE = 0,             // "titlefont"
    QZFONT_NORMAL = 1,            // "normalfont"
    QZFONT_NORMALBOLD = 2,        // "normalboldfont"
    QZFONT_NORMALUNDERLINE = 3,   // "normalunderlinefont"
    QZFONT_NORMALBOLDUNDERLINE = 4,  // "normalboldunderlinefont"
    QZFONT_MAINTABBTN = 5,        // "MainTabbtnfont"
    QZFONT_KIND_COUNT = 6
};

// One font style of the language; a null slot is a kind the style does not define.
// Fonts are shared: a window that holds one keeps it across a change of language.
struct stStyleInfo {
    int nStyleID = 0;
    std::array<std::shared_ptr<QFont>, QZFONT_KIND_COUNT> pFonts;
};

// One selectable language of list.xml.
struct stLangInfo {
    QString strName;
    int nValue = 0;
    QString strText;
};

// One installed skin of skin/conf.xml.
struct stSkinInfo {
    int nSkinID = 0;
    QString strName;       // text key of the skin's name
    QString strBkPath;     // skin folder + "/dt.png"
    QString strJpgPath;    // skin folder + "/dt.jpg"
    QString strColorPath;  // skin folder + "/colorinfo.xml"
};

class CQZSkin {
public:
    CQZSkin();
    virtual ~CQZSkin();
    CQZSkin(const CQZSkin&) = delete;
    CQZSkin& operator=(const CQZSkin&) = delete;

    // The instance, created on the first call.
    static CQZSkin* GetInstance();
    // Deletes the instance; always false.
    static bool UnLoadSkin();

    // The start-up load; an empty path means root + "/Res/resconf/resconf.xml". Always false.
    bool LoadSkin(const QString& path = QString());
    // Switches skin and/or language (-1 keeps the current one); text is not used. Always false.
    bool ChangeSkin(const QString& text, int skin, int lang);

    // 0: 16-pixel title picture, 1: 18-pixel, 2: the user's small logo (null when none),
    // any other kind: 24-pixel. A picture whose file cannot be read is a null QImage.
    std::shared_ptr<QImage> GetTitleImage(int kind);
    // Replaces the caller's picture by one read from path.
    void GetPngImageFromPath(std::shared_ptr<QImage>& picture, const QString& path) const;

    // Language (texts, fonts, selectable languages).
    QString GetLangTextInfo(const QString& key) const;
    std::shared_ptr<QFont> GetLangFontInfo(int kind, int styleId) const;
    void GetLangListInfo(std::vector<stLangInfo>& list) const;

    // Rereads the installed skins into m_vecSkinInfo.
    void GetSkinListInfo();

    // Skin resource records. The int results are 1 when the per-type file was read.
    QString GetIDSkinPath(int sourceType) const;
    QString GetIDNotifybkPath(int backgroundId) const;
    int GetIDBtnInfo(int sourceType, int sourceId, std::vector<stBtnInfo>& list, const QString& element) const;
    int GetIDPngInfo(int sourceType, int sourceId, std::vector<stPngInfo>& list, const QString& element) const;
    int GetIDbmpInfo(int sourceType, int sourceId, std::vector<stbmpSourceInfo>& list) const;
    int GetIDhyperlinkInfo(int sourceType, int sourceId, std::vector<stHyperlinkInfo>& list) const;
    void GetBtnPathInfo(int sourceType, int sourceId, std::vector<stbtnPathInfo>& list) const;
    int GetdialogMainInfo(int sourceType, int sourceId, std::vector<stbmpSourceInfo>& list, int& topHeight,
                          int& bottomHeight) const;
    int GetdialogSizeInfo(int sourceType, int sourceId, int& captureHeight, int& normalWidth, int& normalHeight,
                          int& miniWidth, int& miniHeight) const;

    static std::atomic<CQZSkin*> m_pSkin;

    QString m_strAppPath;  // root of every relative path of the skin files; no trailing '/'
    QString m_strResConfPath;
    QString m_strTabSheetPath, m_strBtnRightMenuNormal, m_strBtnRightMenuOn, m_strLogoOnFlashPath,
        m_strTabBtnLeftShade, m_strTabBtnRightShade;
    QString m_strSkinBkPath;
    int m_nSkinSet = 0;
    int m_nLangSet = 0;
    int m_nLastImageID = 100;
    QMap<int, QString> m_mapSkinPath;      // per-type skin file (as written) by source type
    QMap<int, QString> m_mapNotifyBkPath;  // notification background by id
    QHash<QString, QString> m_mapLangText; // texts by dotted key, case-sensitive
    QMap<int, QString> m_mapImagePath;     // pictures embedded in editors; filled by them

    COLORREF m_clrMenuLeft = QZ_CLR_NONE;
    COLORREF m_clrMenuRight = QZ_CLR_NONE;
    COLORREF m_clrMenuSeparator = QZ_CLR_NONE;
    COLORREF m_clrMenuSelected = QZ_CLR_NONE;
    COLORREF m_clrDocshelfBtnActive = QZ_CLR_NONE;
    COLORREF m_clrDocshelfBtnNormal = QZ_CLR_NONE;
    COLORREF m_clrNormalBack = QZ_CLR_NONE;
    COLORREF m_clrToolbarFrame = QZ_CLR_NONE;
    COLORREF m_clrPngBtnDown = QZ_CLR_NONE;
    COLORREF m_clrTreeSelectText = QZ_CLR_NONE;
    COLORREF m_clrChatBg = QZ_CLR_NONE;
    COLORREF m_clrCardBkTop = QZ_CLR_NONE;
    COLORREF m_clrSettingBkLeft = QZ_CLR_NONE;
    COLORREF m_clrCardFaceFrame = QZ_CLR_NONE;
    COLORREF m_clrCardName = QZ_CLR_NONE;
    COLORREF m_clrTitleFont = QZ_CLR_NONE;
    COLORREF m_clrFrameBoard = QZ_CLR_NONE;
    COLORREF m_clrTabStyleTop = QZ_CLR_NONE;
    COLORREF m_clrTabStyleSecond = QZ_CLR_NONE;
    COLORREF m_clrTabStyleBottom = QZ_CLR_NONE;
    COLORREF m_clrTabPen = QZ_CLR_NONE;
    COLORREF m_clrSignature = QZ_CLR_NONE;
    COLORREF m_clrMainDlgBk = QZ_CLR_NONE;
    COLORREF m_clrDlgBottomBk = QZ_CLR_NONE;
    COLORREF m_clrBtnFrame = QZ_CLR_NONE;

    QIcon m_hTitleIcon, m_hToolbarIcon;
    QBrush m_hMainDlgBkBrush;   // Qt::NoBrush until made
    QBrush m_hNormalBackBrush;  // Qt::NoBrush until made

    stPngInfo m_sysBtnMin, m_sysBtnMax, m_sysBtnRestore, m_sysBtnClose, m_sysBtnFullScreen, m_sysBtnFsRestore;

    QString m_strMainIconPath;
    QString m_strTitleImage16, m_strTitleImage24, m_strTitleImage18;
    std::shared_ptr<QImage> m_pTitleImage16, m_pTitleImage24, m_pTitleImage18;
    std::shared_ptr<QImage> m_pSkinBkImage;
    std::shared_ptr<QImage> m_pSmallLogo;
    QString m_strLangListPath;
    QString m_strTitleBkPath, m_strTitleBkPngPath;
    int m_nTitleHeight = 0;
    QString m_strTitlePngPath;
    int m_nTitlePngWidth = 0, m_nTitlePngHeight = 0;
    std::vector<stStateInfo> m_vecStateInfo;
    std::vector<stStyleInfo> m_vecStyleInfo;
    std::vector<stSkinInfo> m_vecSkinInfo;

protected:
    // The protected loads run with the object's lock held exclusively by their caller.
    void GetSkinLangSetting();
    void SetSkinLangSetting(int skin, int lang);

    int LoadLangInfo();
    void FreeLangInfo();
    // Makes m_mapLangText the texts readers see (under the exclusive lock).
    void PublishLangText();

    int LoadSkinInfo();
    int GetSkinColorInfo(const QString& path);
    void FreeSkinInfo();

    int LoadXMLInfoFromFile(const QString& path);
    int LoadGlobalInfo(const CXMLElement* element);
    int GetAllSkinPathInfo(const CXMLElement* element);
    int GetGlobalDialogInfo(const CXMLElement* root);

private:
    // The user-data folder (the base library's rule) and its conf/config.ini, which holds
    // "SkinSet", "LangSet" and "SmallLogo" of section "Config".
    QString GetUserFilesPath() const;
    CIniFile ConfigIni() const;
    void FreeAllResource();
    void ReadSkinList();
    static void DoCreateFont(std::shared_ptr<QFont>& slot, int height, int weight, int underline,
                             const QString& faceName, int charSet);

    // root + value as a path of this system ('/' separators, resolved without regard to case);
    // the root folder alone when value is empty.
    QString JoinRoot(const QString& value) const;
    // The same, but empty for an empty value (the picture paths of records).
    QString RecordPath(const QString& value) const;

    // The parsed per-type file of a source type, kept until the skin changes; null when it
    // cannot be loaded or is not an "allskin" document.
    std::shared_ptr<const CXMLElement> PerTypeDocument(int sourceType) const;
    // The "SourceType" element of sourceId in the first "SkinType" of a per-type document.
    static const CXMLElement* FindSourceType(const CXMLElement* root, int sourceId);
    // Calls fn for each child of a source type's element; 0 when the per-type file cannot be read.
    int WalkSourceType(int sourceType, int sourceId, const std::function<void(const CXMLElement*)>& fn) const;
    // Forgets the parsed per-type files and the resolved paths (a change of skin).
    void ClearFileCaches();

    mutable std::shared_mutex m_lock;
    // The texts as last published, replaced whole on every change (under m_lock), and
    // their version (0 before the first).
    std::shared_ptr<const QHash<QString, QString>> m_langTexts;
    std::atomic<uint64_t> m_langTextsVersion{0};
    mutable std::mutex m_cacheLock;
    mutable QHash<int, std::shared_ptr<const CXMLElement>> m_perTypeCache;  // by source type
    mutable QHash<QString, QString> m_pathCache;  // root + "\n" + value -> resolved path
};
