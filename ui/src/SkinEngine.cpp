// The XML skin engine: loading files, the full reload, clearing and the lookups.
#include "qzui/SkinEngine.h"

#include <QAction>
#include <QApplication>
#include <QThread>
#include <QMenu>

#include "CoolUtil.h"
#include "SkinUtil.h"
#include "UiLog.h"
#include "qzplatform/HiddenWindow.h"
#include "qzui/CoolBar.h"
#include "qzui/CoolInterface.h"
#include "qzui/CoolMenu.h"
#include "qzui/IOHelpers.h"
#include "qzui/SkinWindow.h"
#include "qzui/XMLElement.h"

using namespace qzui::cool;
using qzui::detail::UiLog;

CSkin::CSkin() : m_crDialog(CoolDialogBackColour()) {
    m_pWatermarks.reserve(31);
    m_pMenus.reserve(83);
    m_pStrings.reserve(1531);
    m_pToolbars.reserve(61);
}

CSkin::~CSkin() { Clear(); }

CSkin* CSkin::GetInstance() { return Instance<CSkin>::Get(); }

void CSkin::ReleaseInstance() { Instance<CSkin>::Release(); }

QString CSkin::AppPath() const {
    return m_strAppPath.isEmpty() ? qz::IO::Directory::GetAppPath() : m_strAppPath;
}

QString CSkin::ProgramFile(const QString& name) const {
    return qzui::detail::ResolvePath(AppPath(), name);
}

// The second file is loaded before the first, so the first wins: its menus, strings and toolbars
// replace those stored under the same name or id, and its window skins are searched earlier.
// Finalise comes last because either file can change the dialog colour and the watermarks. A file
// that cannot be read does not stop the other one.
void CSkin::Apply(const QString& first, const QString& second) {
    Reset();
    if (!second.isEmpty()) LoadSkinFile(ProgramFile(second));
    if (!first.isEmpty()) LoadSkinFile(ProgramFile(first));
    Finalise();
}

// Must run before any file is loaded: the loaders store their images, colours and command names in
// the same shared CCoolInterface that is put back to its defaults here.
void CSkin::Reset() {
    Clear();
    CCoolInterface* ci = CCoolInterface::GetInstance();
    ci->ReleaseImages();
    ci->ResetDefaults();
    m_crDialog = CoolDialogBackColour();
    // The check mark of menus: the library's own icon, stored as the image of its command.
    ci->LoadSkinIcon(QZ_ID_CHECKMARK, QZ_IMAGES_16);
    // Read ahead of the skin files, so what they define under the same names replaces what comes
    // from here. Names are looked up as each element is read, so a resourceMap has to come before
    // the ids that use it.
    LoadSkinFile(ProgramFile(QStringLiteral("Languages\\Definitions.xml")));
}

bool CSkin::LoadSkinFile(const QString& path) {
    std::unique_ptr<CXMLElement> root = CXMLElement::LoadFromFile(path, false);
    if (!root) {
        UiLog().notice("CSkin::LoadSkinFile cannot read %s as XML", Utf8(path).constData());
        return false;
    }
    // Pictures named in the file are resolved against its own folder: for skins/blue.xml the cut
    // is at 5 and the folder is skins/. Either kind of slash may end the folder.
    qsizetype cut = qMax(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    const QString folder = cut >= 0 ? path.left(cut + 1) : path;
    // The section loaders name m_strFile in their messages. The former value is put back after
    // success and failure alike.
    const QString previous = m_strFile;
    m_strFile = path;
    const bool ok = LoadFromXML(root.get(), folder);
    m_strFile = previous;
    return ok;
}

// Reads the sections in file order and passes over those with another name. The first section that
// fails ends the reading, but what the earlier ones stored stays in place. A root without children
// also gives false.
bool CSkin::LoadFromXML(CXMLElement* root, const QString& folder) {
    if (!root || !Is(root, u"skin")) {
        UiLog().notice("CSkin::LoadFromXML %s: the root is not \"skin\"", Utf8(m_strFile).constData());
        return false;
    }
    if (root->m_lstChildren.isEmpty()) return false;

    const QList<CXMLElement*> sections = root->m_lstChildren;
    for (CXMLElement* section : sections) {
        bool ok = true;
        if (Is(section, u"windowSkins"))
            ok = LoadWindowSkins(section, folder);
        else if (Is(section, u"colourScheme") || Is(section, u"colorScheme"))
            ok = LoadColourScheme(section);
        else if (Is(section, u"watermarks"))
            ok = LoadWatermarks(section, folder);
        else if (Is(section, u"menus"))
            ok = LoadMenus(section);
        else if (Is(section, u"resourceMap"))
            ok = LoadResourceMap(section);
        else if (Is(section, u"strings"))
            ok = LoadStrings(section);
        else if (Is(section, u"commandImages"))
            ok = LoadCommandImages(section, folder);
        else if (Is(section, u"toolbars"))
            ok = LoadToolbars(section);
        if (!ok) {
            UiLog().error("CSkin::LoadFromXML section \"%s\" of %s failed; the sections after it are not read",
                        Utf8(section->m_strName).constData(), Utf8(m_strFile).constData());
            return false;
        }
    }
    return true;
}

// Replaces menus without a full reload. Nothing is cleared beforehand, so a menu the file does not
// name stays, and sections other than menus are ignored. Menus read before a failure remain.
bool CSkin::ReloadMenus(const QString& languageFile) {
    const QString path =
        languageFile.isEmpty() ? ProgramFile(QStringLiteral("Languages\\default-chs.xml")) : languageFile;
    const std::unique_ptr<CXMLElement> root = CXMLElement::LoadFromFile(path, false);
    if (!root || !Is(root.get(), u"skin")) {
        UiLog().notice("CSkin::ReloadMenus cannot read the menus of %s", Utf8(path).constData());
        return false;
    }
    if (root->m_lstChildren.isEmpty()) return false;
    const QString previous = m_strFile;
    m_strFile = path;
    bool ok = true;
    for (const CXMLElement* section : std::as_const(root->m_lstChildren)) {
        if (!Is(section, u"menus")) continue;
        if (!LoadMenus(section)) {
            UiLog().error("CSkin::ReloadMenus section \"%s\" of %s failed; the sections after it are not read",
                        Utf8(section->m_strName).constData(), Utf8(path).constData());
            ok = false;
            break;
        }
    }
    m_strFile = previous;
    return ok;
}

void CSkin::ReloadDefaultMenus() {
    QCoreApplication* app = QCoreApplication::instance();
    // Menus are widgets and need a QApplication and its thread. With no application, or one
    // without widgets, the cast gives null and nothing happens. From another thread the reload is
    // only queued, so the menus are not yet new when this returns.
    if (!qobject_cast<QApplication*>(app)) return;
    if (QThread::currentThread() == app->thread())
        GetInstance()->ReloadMenus();
    else
        QMetaObject::invokeMethod(app, [] { GetInstance()->ReloadMenus(); }, Qt::QueuedConnection);
}

// Builds the brush from the dialog colour that a colourScheme section may have set. The watermark
// handed on is a null pixmap when no file gave a picture for CCoolMenu.
void CSkin::Finalise() {
    m_brDialog = QBrush(ToQColor(m_crDialog));
    CCoolMenu::GetInstance()->SetWatermark(GetWatermark(QStringLiteral("CCoolMenu")));
}

void CSkin::Clear() {
    // Holders of what the lookups handed out keep their own references.
    m_pMenus.clear();
    m_pSkins.clear();
    m_pToolbars.clear();
    m_pStrings.clear();
    m_pWatermarks.clear();
    m_brDialog = QBrush();
}

std::shared_ptr<CSkinWindow> CSkin::GetWindowSkin(const QString& name) const {
    // The bars make this a whole-name match: Main is found in |Chat|Main| but not in |MainFrame|.
    // LoadWindowSkins puts new skins in front, so the one loaded last is found first.
    const QString wrapped = u'|' + name + u'|';
    for (const std::shared_ptr<CSkinWindow>& skin : m_pSkins)
        if (skin->m_sTargets.contains(wrapped)) return skin;
    return nullptr;
}

std::shared_ptr<QMenu> CSkin::GetMenu(const QString& name) const { return m_pMenus.value(name); }

// Gives 0 when there is no such menu. With TPM_RETURNCMD the result is the chosen command; without
// it the command is posted to the owner as WM_COMMAND and the result is 1, even if nothing was
// chosen.
unsigned CSkin::TrackPopupMenu(const QString& name, const QPoint& point, unsigned defaultId, unsigned flags,
                               QWidget* owner) {
    const std::shared_ptr<QMenu> menu = GetMenu(name);  // held while it is shown
    if (!menu) return 0;
    if (defaultId != 0) {
        for (QAction* action : menu->actions())
            if (!action->isSeparator() && !action->menu() && CoolActionCommand(action) == defaultId) {
                menu->setDefaultAction(action);
                break;
            }
    }
    CCoolMenu::GetInstance()->InitMenuPopup(menu.get());
    // exec runs its own event loop, in which the owner can be destroyed. The guard is then null
    // and no command is posted.
    const QPointer<QWidget> target(owner);
    const unsigned command = CoolActionCommand(menu->exec(point));
    if (flags & CCoolMenu::TPM_RETURNCMD) return command;
    if (command && target)
        QCoreApplication::postEvent(target, new qzplat::CMessageEvent(qzui::WM_COMMAND, command, 0));
    return 1;
}

bool CSkin::GetString(unsigned id, QString& text) const {
    const auto it = m_pStrings.constFind(id);
    if (it == m_pStrings.constEnd()) {
        text.clear();
        return false;
    }
    text = it.value();
    return true;
}

QPixmap CSkin::GetWatermark(const QString& name) const { return m_pWatermarks.value(name); }

// The bar is emptied before the toolbar is looked up, so an unknown name leaves it empty, while a
// null name leaves it as it was.
bool CSkin::CreateToolBar(const QString& name, CCoolBarCtrl* bar) const {
    if (name.isNull() || !bar) return false;
    for (QWidget* child : bar->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (!child->isWindow()) child->hide();
    bar->Clear();
    const std::shared_ptr<CCoolBarCtrl> source = m_pToolbars.value(name);
    if (!source) return false;
    bar->Copy(source.get());
    return true;
}

// The section loaders take 0 as no such command and skip or refuse the element.
unsigned CSkin::LookupCommandID(const CXMLElement* element, const QString& name) const {
    return CCoolInterface::GetInstance()->CommandFromName(element->AttributeText(name));
}
