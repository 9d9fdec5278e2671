// Skin resource records: resconf.xml, the global skin record and the per-type skin files.
#include <QImageReader>

#include <functional>

#include "SkinUtil.h"
#include "qzui/QZSkin.h"
#include "qzui/XMLElement.h"
#include "qzui/XPImage.h"

using namespace qzui::detail;

namespace {

// Fills the skin's resource records in two stages. LoadXMLInfoFromFile reads the main
// configuration, which yields the global record (title, system buttons, icons, logon states) and a
// map from source type to the path of that type's own file. The getters later open those files on
// demand: WalkSourceType fetches the parsed file through a cache, finds the element with the
// wanted source id and hands its children to a callback that copies them into records. Getters
// hold m_lock shared, while m_cacheLock guards the caches; the loading methods take no lock
// themselves.
QIcon LoadIconFile(const QString& path) { return qz::Drawing::XPImage::IconFromFile(path); }

}  // namespace

// Handles each SkinType in file order and ignores the results of both steps, so a global file that
// can't be read doesn't stop the source paths from being collected.
int CQZSkin::LoadXMLInfoFromFile(const QString& path) {
    const std::unique_ptr<CXMLElement> root = CXMLElement::LoadFromFile(path);
    if (!root || !NameIs(root.get(), QStringLiteral("allskin"))) return 0;
    for (const CXMLElement* child : root->m_lstChildren) {
        if (!NameIs(child, QStringLiteral("SkinType"))) continue;
        LoadGlobalInfo(child);
        GetAllSkinPathInfo(child);
    }
    // Reports only whether the root had children of any kind, not whether one of them was a
    // SkinType or loaded well.
    return root->m_lstChildren.isEmpty() ? 0 : 1;
}

// Follows the GlobalInfo reference to a second file and reads that. When several are present the
// last one counts, even if its path is empty.
int CQZSkin::LoadGlobalInfo(const CXMLElement* element) {
    if (!element || !NameIs(element, QStringLiteral("SkinType"))) return 0;
    QString value;
    for (const CXMLElement* child : element->m_lstChildren)
        if (NameIs(child, QStringLiteral("GlobalInfo"))) value = child->AttributeText(QStringLiteral("GlobalInfoPath"));
    // Having no global file is no error and still returns 1; only a named file that fails to load
    // gives 0.
    if (!value.isEmpty()) {
        const std::unique_ptr<CXMLElement> global = CXMLElement::LoadFromFile(JoinRoot(value));
        if (!global) return 0;
        GetGlobalDialogInfo(global.get());
    }
    return 1;
}

// Collects the map that PerTypeDocument and GetIDSkinPath look in. Paths are stored as written and
// go through RecordPath on use; a repeated SourceTypeID replaces the earlier path.
int CQZSkin::GetAllSkinPathInfo(const CXMLElement* element) {
    if (!element || !NameIs(element, QStringLiteral("SkinType"))) return 0;
    for (const CXMLElement* child : element->m_lstChildren)
        if (NameIs(child, QStringLiteral("SourceType")))
            m_mapSkinPath.insert(AttrInt(child, QStringLiteral("SourceTypeID")),
                                 child->AttributeText(QStringLiteral("sSkinPath")));
    return 1;
}

// Copies the global record into the members. A section or an entry that is absent leaves its
// members unchanged, and 1 means only that the root element was the right one.
int CQZSkin::GetGlobalDialogInfo(const CXMLElement* root) {
    if (!root || !NameIs(root, QStringLiteral("GlobalSkinInfo"))) return 0;

    if (const CXMLElement* model = root->FindChild(QStringLiteral("DialogModel"))) {
        const QList<CXMLElement*>& items = model->m_lstChildren;
        for (const CXMLElement* c : items) {
            if (!NameIs(c, QStringLiteral("SysbtnInfo"))) continue;
            const QString name = c->AttributeText(QStringLiteral("SourceName")).toLower();
            // The name was lowered above, so these literals must stay in lower case; a button with
            // another name is skipped.
            stPngInfo* btn = name == u"sys.btn.min"          ? &m_sysBtnMin
                             : name == u"sys.btn.max"        ? &m_sysBtnMax
                             : name == u"sys.btn.restore"    ? &m_sysBtnRestore
                             : name == u"sys.btn.close"      ? &m_sysBtnClose
                             : name == u"sys.btn.fullscreen" ? &m_sysBtnFullScreen
                             : name == u"sys.btn.fsrestore"  ? &m_sysBtnFsRestore
                                                             : nullptr;
            if (!btn) continue;
            btn->left = AttrInt(c, QStringLiteral("left"));
            btn->top = AttrInt(c, QStringLiteral("top"));
            btn->right = AttrInt(c, QStringLiteral("right"));
            btn->bottom = AttrInt(c, QStringLiteral("bottom"));
            // An empty path keeps the one the button already has, whereas the edges, the tooltip
            // and the show flag are overwritten by each entry.
            const auto setPath = [&](QString& member, const QString& attr) {
                const QString v = c->AttributeText(attr);
                if (!v.isEmpty()) member = JoinRoot(v);
            };
            setPath(btn->NormalPath, QStringLiteral("NormalPath"));
            setPath(btn->OverPath, QStringLiteral("OverPath"));
            setPath(btn->btnDownPath, QStringLiteral("btnDownPath"));
            btn->sToolTipText = c->AttributeText(QStringLiteral("sToolTipText"));
            // The attribute is IsShow here, but bIsShow in the per-type files that ReadBox reads.
            btn->bIsShow = AttrInt(c, QStringLiteral("IsShow")) != 0;
        }
        for (const CXMLElement* c : items) {
            if (!NameIs(c, QStringLiteral("TitleInfo"))) continue;
            const QString path = JoinRoot(c->AttributeText(QStringLiteral("sPath")));
            const QString name = c->AttributeText(QStringLiteral("SourceName")).toLower();
            // The picture entry also sets a width, the background entry only a height, and the
            // sys.titlebk.png entry no size at all.
            if (name == u"sys.title.bk") {
                m_strTitleBkPath = path;
                m_nTitleHeight = AttrInt(c, QStringLiteral("height"));
            } else if (name == u"sys.title.png") {
                m_strTitlePngPath = path;
                m_nTitlePngHeight = AttrInt(c, QStringLiteral("height"));
                m_nTitlePngWidth = AttrInt(c, QStringLiteral("width"));
            } else if (name == u"sys.titlebk.png") {
                m_strTitleBkPngPath = path;
            }
        }
        for (const CXMLElement* c : items) {
            const bool png = NameIs(c, QStringLiteral("PngInfo"));
            if (!png && !NameIs(c, QStringLiteral("PathInfo"))) continue;
            const QString path = JoinRoot(c->AttributeText(QStringLiteral("sPath")));
            // The two kinds are named differently: PngInfo by SourceName in any case, PathInfo by
            // name with exact case.
            if (png) {
                const QString name = c->AttributeText(QStringLiteral("SourceName")).toLower();
                if (name == u"sys.title.image16") m_strTitleImage16 = path;
                else if (name == u"sys.title.image24") m_strTitleImage24 = path;
                else if (name == u"sys.title.image18") m_strTitleImage18 = path;
                continue;
            }
            const QString name = c->AttributeText(QStringLiteral("name"));  // compared exactly
            // Keys have to match the files letter for letter, odd spellings such as "nomal"
            // included.
            if (name == u"tabsheet.path") m_strTabSheetPath = path;
            else if (name == u"qzbtn.righthasmenu.nomal") m_strBtnRightMenuNormal = path;
            else if (name == u"qzbtn.righthasmenu.on") m_strBtnRightMenuOn = path;
            else if (name == u"qzlogoon.flash.path") m_strLogoOnFlashPath = path;
            else if (name == u"tab.btn.leftshade") m_strTabBtnLeftShade = path;
            else if (name == u"tab.btn.rightshade") m_strTabBtnRightShade = path;
            else if (name == u"qz.toolbar.icon") m_hToolbarIcon = LoadIconFile(path);
            else if (name == u"qz.title.icon") m_hTitleIcon = LoadIconFile(path);
        }
    }

    if (const CXMLElement* states = root->FindChild(QStringLiteral("LogonState"))) {
        for (const CXMLElement* c : states->m_lstChildren) {
            if (!NameIs(c, QStringLiteral("StateInfo"))) continue;
            // States are appended and not cleared first, so the states of several global files add
            // up, while the single-value members take the last one read.
            m_vecStateInfo.push_back({AttrInt(c, QStringLiteral("SourceID")), c->AttributeText(QStringLiteral("TextInfo")),
                                      RecordPath(c->AttributeText(QStringLiteral("SourcePath")))});
        }
    }
    if (const CXMLElement* mainIcon = root->FindChild(QStringLiteral("MainIcon"))) {
        if (const CXMLElement* icon = mainIcon->FindChild(QStringLiteral("Icon")))
            m_strMainIconPath = JoinRoot(icon->AttributeText(QStringLiteral("IconPath")));
    }
    if (const CXMLElement* notify = root->FindChild(QStringLiteral("NotifybkInfo"))) {
        // A repeated bkid replaces the earlier path.
        for (const CXMLElement* c : notify->m_lstChildren)
            if (NameIs(c, QStringLiteral("NotifybkPath")))
                m_mapNotifyBkPath.insert(AttrInt(c, QStringLiteral("bkid")), JoinRoot(c->AttributeText(QStringLiteral("bkpath"))));
    }
    return 1;
}

// For an unknown type the map yields an empty string, which still goes through RecordPath.
QString CQZSkin::GetIDSkinPath(int sourceType) const {
    std::shared_lock lock(m_lock);
    return RecordPath(m_mapSkinPath.value(sourceType));
}

// These paths were joined with the root when they were stored, so they are returned as they are;
// an unknown id gives an empty string.
QString CQZSkin::GetIDNotifybkPath(int backgroundId) const {
    std::shared_lock lock(m_lock);
    return m_mapNotifyBkPath.value(backgroundId);
}

// Needed whenever the source paths or the files behind them change, because cached documents are
// keyed by source type alone. A reader in the middle of a walk keeps its document through its own
// shared pointer.
void CQZSkin::ClearFileCaches() {
    std::lock_guard guard(m_cacheLock);
    m_perTypeCache.clear();
    m_pathCache.clear();
}

// Returns the parsed file of a source type, or null when it can't be read or has the wrong root.
// The caller must hold m_lock, since m_mapSkinPath is read here without locking.
std::shared_ptr<const CXMLElement> CQZSkin::PerTypeDocument(int sourceType) const {
    {
        std::lock_guard guard(m_cacheLock);
        const auto it = m_perTypeCache.constFind(sourceType);
        // A stored null is a hit too: a file that failed once is not tried again until
        // ClearFileCaches runs.
        if (it != m_perTypeCache.constEnd()) return it.value();
    }
    // Parsed with m_cacheLock released, so that a slow read doesn't hold up other types. Two
    // threads may then parse the same file; the later insert replaces the earlier one, and both
    // results stay valid for their holders.
    std::shared_ptr<const CXMLElement> doc(CXMLElement::LoadFromFile(RecordPath(m_mapSkinPath.value(sourceType))));
    if (doc && !NameIs(doc.get(), QStringLiteral("allskin"))) doc.reset();
    std::lock_guard guard(m_cacheLock);
    // The returned pointer is copied before the guard lets go of the lock, so a concurrent clear
    // can't invalidate the iterator first.
    return *m_perTypeCache.insert(sourceType, doc);
}

// Looks in one SkinType only and returns the first SourceType with this id. The root must not be
// null, and the result points into its tree, so it is valid only while the document lives.
const CXMLElement* CQZSkin::FindSourceType(const CXMLElement* root, int sourceId) {
    const CXMLElement* skinType = root->FindChild(QStringLiteral("SkinType"));
    if (!skinType) return nullptr;
    // In a per-type file SourceTypeID is matched against the source id, while in the main
    // configuration the same attribute holds the source type.
    for (const CXMLElement* c : skinType->m_lstChildren)
        if (NameIs(c, QStringLiteral("SourceType")) && AttrInt(c, QStringLiteral("SourceTypeID")) == sourceId) return c;
    return nullptr;
}

namespace {

// The fields that the record kinds share, read from one element of a per-type file.
template <typename Record>
void ReadBox(const CXMLElement* c, Record& r) {
    r.SourceID = AttrInt(c, QStringLiteral("SourceID"));
    r.left = AttrInt(c, QStringLiteral("left"));
    r.top = AttrInt(c, QStringLiteral("top"));
    r.right = AttrInt(c, QStringLiteral("right"));
    r.bottom = AttrInt(c, QStringLiteral("bottom"));
    r.bIsShow = AttrInt(c, QStringLiteral("bIsShow")) != 0;
}

// Takes the path conversion as a callable, so this free template can serve any record with the
// three path fields without knowing CQZSkin.
template <typename Record, typename PathFn>
void ReadPaths(const CXMLElement* c, Record& r, const PathFn& path) {
    r.NormalPath = path(c->AttributeText(QStringLiteral("NormalPath")));
    r.OverPath = path(c->AttributeText(QStringLiteral("OverPath")));
    r.btnDownPath = path(c->AttributeText(QStringLiteral("btnDownPath")));
}

}  // namespace

// Calls fn for each child of the matching source element, in file order. Returns 0 only when the
// type's document is unavailable; an id that isn't found gives 1 and no calls.
int CQZSkin::WalkSourceType(int sourceType, int sourceId, const std::function<void(const CXMLElement*)>& fn) const {
    // Held through all the calls to fn, so that RecordPath can be used there. The callback must
    // not call a method that locks m_lock again, such as GetIDSkinPath.
    std::shared_lock lock(m_lock);
    // This shared pointer keeps the tree alive during the walk, even if ClearFileCaches empties
    // the cache meanwhile.
    const auto doc = PerTypeDocument(sourceType);
    if (!doc) return 0;
    if (const CXMLElement* source = FindSourceType(doc.get(), sourceId))
        for (const CXMLElement* c : source->m_lstChildren) fn(c);
    return 1;
}

// Appends one record for each child whose tag is the given element name. The list isn't cleared,
// so callers can gather several sources in it, and a result of 1 may come with nothing added.
int CQZSkin::GetIDBtnInfo(int sourceType, int sourceId, std::vector<stBtnInfo>& list, const QString& element) const {
    return WalkSourceType(sourceType, sourceId, [&](const CXMLElement* c) {
        if (!NameIs(c, element)) return;
        stBtnInfo r;
        ReadBox(c, r);
        ReadPaths(c, r, [this](const QString& v) { return RecordPath(v); });
        r.TextInfo = c->AttributeText(QStringLiteral("TextInfo"));
        r.TooTipInfo = c->AttributeText(QStringLiteral("TooTipInfo"));
        r.NoFrameState = AttrInt(c, QStringLiteral("NoFrameState"));
        list.push_back(std::move(r));
    });
}

// Works like GetIDBtnInfo, appending to the list, but takes the text, tooltip and alignment from
// the attributes that picture records use.
int CQZSkin::GetIDPngInfo(int sourceType, int sourceId, std::vector<stPngInfo>& list, const QString& element) const {
    return WalkSourceType(sourceType, sourceId, [&](const CXMLElement* c) {
        if (!NameIs(c, element)) return;
        stPngInfo r;
        ReadBox(c, r);
        ReadPaths(c, r, [this](const QString& v) { return RecordPath(v); });
        r.stext = c->AttributeText(QStringLiteral("stext"));
        r.sToolTipText = c->AttributeText(QStringLiteral("sToolTipText"));
        r.testalign = AttrInt(c, QStringLiteral("testalign"));
        list.push_back(std::move(r));
    });
}

// Takes only the box and the three paths, and the tag name is fixed instead of chosen by the
// caller.
int CQZSkin::GetIDbmpInfo(int sourceType, int sourceId, std::vector<stbmpSourceInfo>& list) const {
    return WalkSourceType(sourceType, sourceId, [&](const CXMLElement* c) {
        if (!NameIs(c, QStringLiteral("OwnBmpInfo"))) return;
        stbmpSourceInfo r;
        ReadBox(c, r);
        ReadPaths(c, r, [this](const QString& v) { return RecordPath(v); });
        list.push_back(std::move(r));
    });
}

// Links have only a left and top position and no pictures, so the fields are read one by one
// without ReadBox.
int CQZSkin::GetIDhyperlinkInfo(int sourceType, int sourceId, std::vector<stHyperlinkInfo>& list) const {
    return WalkSourceType(sourceType, sourceId, [&](const CXMLElement* c) {
        if (!NameIs(c, QStringLiteral("HyperLinkInfo"))) return;
        stHyperlinkInfo r;
        r.SourceID = AttrInt(c, QStringLiteral("SourceID"));
        r.TextInfo = c->AttributeText(QStringLiteral("TextInfo"));
        r.left = AttrInt(c, QStringLiteral("left"));
        r.top = AttrInt(c, QStringLiteral("top"));
        // Only a positive number sets these two flags, whereas the show flag in ReadBox accepts
        // any non-zero one.
        r.bHasLink = AttrInt(c, QStringLiteral("bHasLink")) > 0;
        r.bIsBold = AttrInt(c, QStringLiteral("bIsBold")) > 0;
        list.push_back(std::move(r));
    });
}

// The result of the walk is dropped, so an unreadable file looks the same to the caller as a
// source without such records.
void CQZSkin::GetBtnPathInfo(int sourceType, int sourceId, std::vector<stbtnPathInfo>& list) const {
    WalkSourceType(sourceType, sourceId, [&](const CXMLElement* c) {
        if (!NameIs(c, QStringLiteral("BtnPath"))) return;
        stbtnPathInfo r;
        ReadPaths(c, r, [this](const QString& v) { return RecordPath(v); });
        list.push_back(std::move(r));
    });
}

// Gathers two things in one walk: the heights of the top and bottom areas, and the background
// pictures, which are appended to the list.
int CQZSkin::GetdialogMainInfo(int sourceType, int sourceId, std::vector<stbmpSourceInfo>& list, int& topHeight,
                               int& bottomHeight) const {
    return WalkSourceType(sourceType, sourceId, [&](const CXMLElement* c) {
        if (NameIs(c, QStringLiteral("HeightInfo"))) {
            // Zero leaves the caller's height alone, so defaults must be set before the call. With
            // topHeight at 30, a topheight of 0 keeps 30 and one of 48 gives 48.
            if (const int v = AttrInt(c, QStringLiteral("topheight"))) topHeight = v;
            if (const int v = AttrInt(c, QStringLiteral("bottomheight"))) bottomHeight = v;
        } else if (NameIs(c, QStringLiteral("SysBkBmp"))) {
            stbmpSourceInfo r;
            ReadBox(c, r);
            ReadPaths(c, r, [this](const QString& v) { return RecordPath(v); });
            list.push_back(std::move(r));
        }
    });
}

// The outputs are both input and output: each keeps the caller's value unless the file gives a
// non-zero number. Note that captureHeight comes first in the parameters, so a mixed-up order of
// these ints would compile unnoticed.
int CQZSkin::GetdialogSizeInfo(int sourceType, int sourceId, int& captureHeight, int& normalWidth, int& normalHeight,
                               int& miniWidth, int& miniHeight) const {
    return WalkSourceType(sourceType, sourceId, [&](const CXMLElement* c) {
        if (!NameIs(c, QStringLiteral("SizeInfo"))) return;
        // Each size is decided on its own, so an element may change the width and leave the
        // height; if several SizeInfo elements exist, the last non-zero number wins.
        const auto set = [c](int& out, const QString& attr) {
            if (const int v = AttrInt(c, attr)) out = v;
        };
        set(normalWidth, QStringLiteral("NormalWidth"));
        set(normalHeight, QStringLiteral("NormalHeight"));
        set(miniWidth, QStringLiteral("MiniWidth"));
        set(miniHeight, QStringLiteral("MiniHeight"));
        set(captureHeight, QStringLiteral("CaptureHeight"));
    });
}
