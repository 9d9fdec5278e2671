// The tag panel.
#include "kbpanels/TagPanel.h"

#include <algorithm>

#include <QApplication>
#include <QCursor>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>
#include <QTreeWidget>

#include "KbText.h"
#include "fileview/FileViewMsg.h"
#include "fileview/FileViewShow.h"
#include "fileview/MainFileInfoDlg.h"
#include "global/DBProcess.h"
#include "global/KbPrompter.h"
#include "kbpanels/AddTagTypeDlg.h"
#include "kbpanels/TagRuleDlg.h"
#include "kbpanels/TagTree.h"
#include "kbshared/PanelItems.h"
#include "qzplatform/HiddenWindow.h"
#include "qzui/DialogCodes.h"
#include "qzui/QZSkin.h"
#include "skin/SkinExp.h"

using kbpanels::TagItemKind;
using kbpanels::detail::Log;
using kbpanels::detail::Message;
using kbpanels::detail::Store;
using kbpanels::detail::Text;

namespace {
// The picture number is kept on the item because a QIcon cannot tell which picture it is, and
// OnClickItem needs to know that to switch it.
constexpr int kPictureRole = Qt::UserRole + 1;
// The values index m_icons and must match the order of the file names in SetProgramFolder.
enum Picture { kTypeClosed = 0, kTypeOpen = 1, kRootPicture = 2, kTagPicture = 3 };
const QString kCatchAllSort = QStringLiteral("00");

std::u16string U16(const QString& s) { return s.toStdU16String(); }

// Without a skin no dialog counts as open.
bool ModalDialogOpen() {
    skin::CSkin* s = skin::SkinExp::GetSkin();
    return s && s->m_nModalDlg != 0;
}
}  // namespace

CTagPanel::CTagPanel(QWidget* parent) : QWidget(parent) {
    m_pTree = new CTagTree(this, this);
    m_pTree->setObjectName(QStringLiteral("tagtree"));
    m_pTree->setRootIsDecorated(true);
    m_pTree->setIndentation(16);
    m_pTree->setIconSize(QSize(16, 16));
    // When the language sets no font, the tree keeps its default.
    if (auto font = CQZSkin::GetInstance()->GetLangFontInfo(1, 1)) m_pTree->setFont(*font);
    m_pTree->setContextMenuPolicy(Qt::CustomContextMenu);
    // Brings the tree's key presses to eventFilter, which handles the Delete key.
    m_pTree->installEventFilter(this);
    connect(m_pTree, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) { OnClickItem(item); });
    connect(m_pTree, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* item) { OnDoubleClickItem(item); });
    connect(m_pTree, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        if (QTreeWidgetItem* item = m_pTree->itemAt(pos)) OnRightClickItem(item, m_pTree->viewport()->mapToGlobal(pos));
    });

    // The editor is a child of the panel, not of the tree, so BeginEdit has to translate the row's
    // position.
    m_pEditor = new QLineEdit(this);
    m_pEditor->setObjectName(QStringLiteral("tageditor"));
    m_pEditor->hide();
    m_pEditor->installEventFilter(this);

    m_popupTimer.setSingleShot(true);
    m_popupTimer.setInterval(kPopupDelayMs);
    connect(&m_popupTimer, &QTimer::timeout, this, [this] { OnPopupTimer(); });
    // No interval is set here, since each start of the watch timer names its own.
    connect(&m_watchTimer, &QTimer::timeout, this, [this] { OnWatchTimer(); });
    SetProgramFolder(QCoreApplication::applicationDirPath());
}

CTagPanel::~CTagPanel() = default;

// Loads the four pictures in the order of enum Picture. Only the two bitmaps are scaled to 16 by
// 16, and a file that cannot be loaded leaves an empty icon. Items already in the tree keep their
// old icon until SetPicture is called for them.
void CTagPanel::SetProgramFolder(const QString& folder) {
    const QString dir = folder + QStringLiteral("/Res/DOCSHELF/");
    const char* files[] = {"16.ico", "17.ico", "li1.bmp", "Tag.bmp"};
    for (int i = 0; i < 4; ++i) {
        QPixmap pm(dir + QString::fromLatin1(files[i]));
        if (i >= 2 && !pm.isNull()) pm = pm.scaled(16, 16);
        m_icons[i] = QIcon(pm);
    }
}

void CTagPanel::SetFileView(std::shared_ptr<CFileViewShow> view, QObject* openReceiver) {
    m_fileView = std::move(view);
    m_openReceiver = openReceiver;
    if (m_fileView) m_fileView->SetFileOpenRsvMsgWnd(m_openReceiver);
}

QTreeWidgetItem* CTagPanel::Root() const { return m_pTree->topLevelItemCount() ? m_pTree->topLevelItem(0) : nullptr; }

// Without a key on the item the result is None and id is left as it was, so callers pass an empty
// string or clear it first.
TagItemKind CTagPanel::ItemKind(const QTreeWidgetItem* item, QString* id) {
    QString kind, rest;
    if (!kbshared::ItemKey(item, kind, rest)) return TagItemKind::None;
    if (id) *id = rest;
    return kbpanels::KindOf(kind);
}

void CTagPanel::SetPicture(QTreeWidgetItem* item, int picture) {
    item->setData(0, kPictureRole, picture);
    item->setIcon(0, m_icons[picture]);
}

int CTagPanel::Picture(const QTreeWidgetItem* item) const { return item->data(0, kPictureRole).toInt(); }

QTreeWidgetItem* CTagPanel::AddItem(QTreeWidgetItem* parent, const QString& label, TagItemKind kind,
                                    const QString& id, int picture, bool first) {
    auto* item = new QTreeWidgetItem(QStringList{label});
    // The key is built and split again so that the item stores kind and id in the form ItemKind
    // reads back.
    const QString key = kbpanels::MakeItemKey(kind, id);
    QString k, i;
    kbshared::SplitItemKey(key, k, i);
    kbshared::SetItemKey(item, k, i);
    SetPicture(item, picture);
    // Without a parent the item becomes a top-level one, and first has no effect.
    if (!parent) m_pTree->addTopLevelItem(item);
    else if (first) parent->insertChild(0, item);
    else parent->addChild(item);
    return item;
}

// Appends one item per tag, labelled with name and document count, such as "Work(3)". Existing
// children are not removed, so a caller that reloads a type has to delete them before.
void CTagPanel::FillTags(QTreeWidgetItem* typeItem, int typeId) {
    CDBProcess* store = Store();
    if (!store) return;
    std::vector<stTagInfo> tags;
    store->GetTypeAllTagInfo(tags, typeId);
    for (const stTagInfo& t : tags) {
        const QString id = QString::number(t.TagID);
        const int count = store->GetTagDocNum(U16(id));
        AddItem(typeItem, QStringLiteral("%1(%2)").arg(QString::fromStdU16String(t.TagName)).arg(count),
                TagItemKind::Tag, id, kTagPicture);
    }
}

void CTagPanel::RefreshTree() {
    // Clearing the tree deletes the item being edited, so the edit must end first.
    if (m_bEditing) CancelEdit();
    m_pTree->clear();
    // These pointers refer to items that were just deleted and have to be reset before anything
    // reads them.
    m_pOtherItem = m_pTarget = m_pEditItem = nullptr;
    // An id of "0" means that there is no catch-all type; ReloadCatchAll tests for it.
    m_strOtherID = QStringLiteral("0");
    QTreeWidgetItem* root =
        AddItem(nullptr, Text("qz.tagpanel.tagmanager", QStringLiteral("标签管理")), TagItemKind::Root, QString(), kRootPicture);
    if (CDBProcess* store = Store()) {
        std::vector<stTagTypeInfo> types;
        store->GetTagTypeInfo(types);
        for (const stTagTypeInfo& t : types) {
            const QString id = QString::number(t.TypeID);
            QTreeWidgetItem* item =
                AddItem(root, QString::fromStdU16String(t.TypeName), TagItemKind::Type, id, kTypeClosed);
            FillTags(item, t.TypeID);
            // The catch-all type is the store's type of sort id "00", whatever its label.
            if (QString::fromStdU16String(t.SortID) == kCatchAllSort && !m_pOtherItem) {
                // Only the first type with that sort id is taken. It is opened right away, while
                // the other types start closed.
                m_pOtherItem = item;
                m_strOtherID = id;
                SetPicture(item, kTypeOpen);
                item->setExpanded(true);
            }
        }
    }
    root->setExpanded(true);
    SetPicture(root, kRootPicture);
    update();
}

int CTagPanel::GetDropKind(QTreeWidgetItem* dragged, QTreeWidgetItem* target) const {
    const auto side = [this](QTreeWidgetItem* item) {
        // The test for a null item matters: without it, a null item would equal m_pOtherItem when
        // no catch-all exists and would pass for it.
        return kbpanels::DropItem{ItemKind(item), item && item == m_pOtherItem};
    };
    return kbpanels::GetDropKind(side(dragged), side(target));
}

// The catch-all type offers neither rename nor delete. OnRename and OnDelete refuse it as well,
// since they can be reached without this menu.
std::vector<int> CTagPanel::MenuCommands(QTreeWidgetItem* item) const {
    switch (ItemKind(item)) {
    case TagItemKind::Root: return {ID_ADDTAGTYPE};
    case TagItemKind::Type:
        if (item == m_pOtherItem) return {ID_ADDTAG, ID_PROPERTY};
        return {ID_ADDTAG, ID_RENAME, ID_DELETE, ID_PROPERTY};
    case TagItemKind::Tag: return {ID_RENAME, ID_DELETE, ID_PROPERTY};
    case TagItemKind::None: break;
    }
    return {};
}

// Sets the item that the commands, the popup and the menu work on. The id is cleared first because
// ItemKind does not write it for an item without a key.
void CTagPanel::SetTarget(QTreeWidgetItem* item) {
    m_pTarget = item;
    m_strTargetID.clear();
    ItemKind(item, &m_strTargetID);
}

void CTagPanel::OnClickItem(QTreeWidgetItem* item) {
    if (!item) return;
    m_pTree->setCurrentItem(item);
    SetTarget(item);
    m_nClickMode = kClick;
    QString id;
    switch (ItemKind(item, &id)) {
    case TagItemKind::Type:
        if (item->childCount() > 0 || item->isExpanded()) {
            // Opening a type reads its tags again, so that names and counts are current. Closing
            // it keeps the children.
            if (!item->isExpanded()) {
                qDeleteAll(item->takeChildren());
                FillTags(item, id.toInt());
                SetPicture(item, kTypeOpen);
                item->setExpanded(true);
            } else {
                SetPicture(item, kTypeClosed);
                item->setExpanded(false);
            }
        } else {
            // A closed type without children has nothing to unfold, so only its picture changes.
            SetPicture(item, Picture(item) == kTypeOpen ? kTypeClosed : kTypeOpen);
        }
        break;
    // The window opens only after the delay. A double or right click in that time changes
    // m_nClickMode, and OnPopupTimer then shows nothing.
    case TagItemKind::Tag: m_popupTimer.start(); break;
    default: break;
    }
}

// Returns false for a tag and true for anything else, including no item.
bool CTagPanel::OnDoubleClickItem(QTreeWidgetItem* item) {
    if (item) SetTarget(item);
    m_nClickMode = kDoubleClick;
    return ItemKind(item) != TagItemKind::Tag;
}

// Selects the item and makes it the target, so the chosen command acts on the item under the
// cursor. With track false it stops there and opens no menu.
void CTagPanel::OnRightClickItem(QTreeWidgetItem* item, const QPoint& screen, bool track) {
    if (!item) return;
    m_pTree->setCurrentItem(item);
    SetTarget(item);
    m_nClickMode = kRightClick;
    if (!track) return;
    const struct {
        int id;
        const char* key;
        const char* fallback;
    } texts[] = {{ID_ADDTAGTYPE, "qz.tagpanel.menu.addtagtype", "添加标签类型"},
                 {ID_ADDTAG, "qz.tagpanel.menu.addtag", "添加标签"},
                 {ID_RENAME, "qz.tagpanel.menu.rename", "重命名"},
                 {ID_DELETE, "qz.tagpanel.menu.delete", "删除"},
                 {ID_PROPERTY, "qz.tagpanel.menu.property", "属性"}};
    QMenu menu(this);
    // The order of the entries follows MenuCommands, not the table above; each action carries its
    // command id.
    for (int id : MenuCommands(item))
        for (const auto& t : texts)
            if (t.id == id) menu.addAction(Text(t.key, QString::fromUtf8(t.fallback)))->setData(id);
    CCustomMenu custom;
    custom.ReInit();
    custom.ChangeMenuItem(&menu);
    // A menu closed without a choice returns null, and no command runs.
    if (QAction* chosen = menu.exec(screen)) OnCommand(chosen->data().toInt());
}

bool CTagPanel::OnCommand(int id) {
    switch (id) {
    case ID_ADDTAGTYPE: OnAddTagType(); return true;
    case ID_ADDTAG: OnAddTag(); return true;
    case ID_RENAME: OnRename(); return true;
    case ID_DELETE: OnDelete(); return true;
    case ID_PROPERTY: OnProperty(); return true;
    default: return false;
    }
}

// Works only with the root as target. When m_askTypeName is set it supplies the name in place of
// the dialog.
void CTagPanel::OnAddTagType() {
    if (ItemKind(m_pTarget) != TagItemKind::Root) return;
    QString name;
    bool ok = false;
    if (m_askTypeName) {
        ok = m_askTypeName(name);
    } else {
        CAddTagTypeDlg dlg(this);
        ok = dlg.DoModal() == IDOK;
        name = dlg.m_strTypeName;
    }
    if (!ok) return;
    CDBProcess* store = Store();
    // An id of 0 stands for a type that was not added, with or without a store, and the tree is
    // then left alone.
    const int recId = store ? store->AddTagType(U16(name)) : 0;
    if (recId == 0) return;
    QTreeWidgetItem* item = AddItem(Root(), name, TagItemKind::Type, QString::number(recId), kTypeClosed, true);
    m_strShowName = name;
    m_pTree->scrollToItem(item);
}

void CTagPanel::OnAddTag() {
    if (ItemKind(m_pTarget) != TagItemKind::Type) return;
    // The store keeps no nameless tags: the new tag is written when its name is committed
    // and stays id 0 until then.
    QTreeWidgetItem* item =
        AddItem(m_pTarget, QStringLiteral("(0)"), TagItemKind::Tag, QStringLiteral("0"), kTagPicture, true);
    m_pTarget->setExpanded(true);
    m_pTree->scrollToItem(item);
    // The placeholder becomes the target, so CommitEdit also has to update m_strTargetID once the
    // store gives the tag its id.
    SetTarget(item);
    // The empty name marks the tag as new: BeginEdit copies it to m_strOldName, which CommitEdit
    // and CancelEdit both test.
    m_strShowName.clear();
    BeginEdit(item);
}

void CTagPanel::OnRename() {
    const TagItemKind kind = ItemKind(m_pTarget);
    if (kind != TagItemKind::Tag && kind != TagItemKind::Type) return;
    if (m_pTarget == m_pOtherItem) return;
    // A tag's label ends in its count, which must not reach the editor: "Work(3)" is edited as
    // "Work". A type's label is its name alone.
    m_strShowName = kind == TagItemKind::Tag ? kbpanels::TagNameOfLabel(m_pTarget->text(0)) : m_pTarget->text(0);
    BeginEdit(m_pTarget);
}

void CTagPanel::BeginEdit(QTreeWidgetItem* item) {
    if (!item) return;
    QRect rect = m_pTree->visualItemRect(item);
    // The editor starts behind the icon: with an icon of 16 pixels, 20 pixels from the left of the
    // row.
    const int indent = m_pTree->iconSize().width() + 4;
    rect.setLeft(rect.left() + indent);
    // A text of 100 pixels gives an editor of 113. For an empty name the sum is only 33, so the
    // minimum of 80 applies.
    const int textWidth = m_pTree->fontMetrics().horizontalAdvance(m_strShowName) + 8;
    // Wide enough to type into even for a short name.
    rect.setWidth(std::max(textWidth + (m_strShowName.isEmpty() ? 25 : 5), 80));
    if (QTreeWidgetItem* first = m_pTree->itemAt(QPoint(0, 0))) m_pTree->setCurrentItem(first);
    m_pEditItem = item;
    // Kept for CommitEdit, which returns to this name after a refusal and accepts it although the
    // store knows it already.
    m_strOldName = m_strShowName;
    // The rectangle is in the coordinates of the tree's viewport, while the editor is placed in
    // those of the panel.
    rect.moveTopLeft(m_pTree->viewport()->mapTo(this, rect.topLeft()));
    m_pEditor->setFont(m_pTree->font());
    m_pEditor->setGeometry(rect.adjusted(0, -2, 0, 2));
    m_pEditor->setText(m_strShowName);
    m_pEditor->show();
    m_pEditor->raise();
    m_pEditor->setFocus();
    m_pEditor->selectAll();
    m_bEditing = true;
}

// Checks the text and writes it to the store; after a refusal it shows a message or simply opens
// the editor again with the old name. The argument enter tells the Enter key from a loss of focus
// and matters only for an empty text.
void CTagPanel::CommitEdit(bool enter) {
    if (!m_bEditing || !m_pEditItem) return;
    // Cleared before any message or hide(), because both can take the focus from the editor, and
    // the FocusOut handler would commit a second time. BeginEdit sets it again when the editor is
    // reopened.
    m_bEditing = false;
    QString text = m_pEditor->text();
    QTreeWidgetItem* item = m_pEditItem;
    const auto reopen = [&](const QString& name) {
        m_strShowName = name;
        BeginEdit(item);
    };
    if (text.isEmpty()) {
        // Enter on an emptied existing name closes the editor and keeps the old name. A new tag,
        // or a loss of focus, leads to the message and back into the editor.
        if (enter && !m_strOldName.isEmpty()) {
            m_pEditor->hide();
            return;
        }
        Message("qz.tagpanel.nulltagname");
        reopen(m_strOldName);
        return;
    }
    QString id;
    const TagItemKind kind = ItemKind(item, &id);
    CDBProcess* store = Store();
    if (!store) return;
    if (kind == TagItemKind::Type) {
        // The name under edit is itself in the store and would be reported as taken, so an
        // unchanged name is let through.
        if (store->IsTagOrTagTypeNameCanUse(u"TagType", U16(text)) == 0 && text != m_strOldName) {
            Message("qz.tagpanel.tagtypeexist");
            reopen(m_strOldName);
            return;
        }
        store->ResetTagTypeName(U16(id), U16(text));
        item->setText(0, text);
    } else if (kind == TagItemKind::Tag) {
        // Trimmed before the checks, so the store is asked about the name that will really be
        // written. A type's name is not trimmed.
        text = text.trimmed();
        if (store->IsTagOrTagTypeNameCanUse(u"Tag", U16(text)) == 0 && text != m_strOldName) {
            Message("qz.tagpanel.tagnameexist");
            reopen(m_strOldName);
            return;
        }
        // Looks for a blank inside the name, either a plain space or the ideographic one (U+3000).
        // After the trimming none can stand at index 0, so the search starts at 1: "a b" is found
        // there and refused.
        if (text.isEmpty() || text.indexOf(u' ', 1) > 0 || text.indexOf(QChar(0x3000), 1) > 0) {
            Message(text.isEmpty() ? "qz.tagpanel.nulltagname" : "qz.tagpanel.tagcontentblank");
            reopen(m_strOldName);
            return;
        }
        // Id 0 is the placeholder from OnAddTag. It is written now, under the type of its parent
        // item, while any other id is a rename.
        if (id == u"0") {
            QString typeText;
            ItemKind(item->parent(), &typeText);
            std::u16string typeId = U16(typeText);
            const int tagId = store->AddTag(U16(text), typeId);
            // The store did not take the tag. The placeholder stays in the tree and is edited
            // again, still with id 0.
            if (tagId == 0) {
                reopen(m_strOldName);
                return;
            }
            id = QString::number(tagId);
            // The real id replaces 0 in the item's key; without this the next rename would add the
            // tag a second time.
            kbshared::SetItemKey(item, QStringLiteral("Tag"), id);
            if (m_pTarget == item) m_strTargetID = id;
        } else {
            store->ResetTagName(U16(id), U16(text));
        }
        // A rename keeps the count: "Work(3)" renamed to "Home" shows "Home(3)". A new tag starts
        // with "(0)".
        const QString suffix =
            m_strOldName.isEmpty() ? QStringLiteral("(0)") : kbpanels::CountSuffixOfLabel(item->text(0));
        item->setText(0, text + suffix);
    } else {
        m_pEditor->hide();
        return;
    }
    // BeginEdit moved the selection to the first visible row; this brings it back to the edited
    // item.
    m_pTree->setCurrentItem(item);
    m_pEditor->hide();
}

void CTagPanel::CancelEdit() {
    m_bEditing = false;
    m_pEditor->hide();
    QTreeWidgetItem* item = m_pEditItem;
    QString id;
    // A tag just added and left unnamed goes again; the store never had it.
    if (item && m_strOldName.isEmpty() && ItemKind(item, &id) == TagItemKind::Tag && id == u"0") {
        // Both pointers are dropped before the item is deleted, so later commands do not reach
        // freed memory.
        if (m_pTarget == item) m_pTarget = nullptr;
        m_pEditItem = nullptr;
        delete item;
    }
}

// Reads the catch-all type's tags again after a type was deleted, so that any the store now lists
// there appear. It does nothing when the tree has no catch-all type.
void CTagPanel::ReloadCatchAll() {
    if (m_strOtherID == u"0" || !m_pOtherItem) return;
    qDeleteAll(m_pOtherItem->takeChildren());
    FillTags(m_pOtherItem, m_strOtherID.toInt());
    SetPicture(m_pOtherItem, kTypeOpen);
    m_pOtherItem->setExpanded(true);
}

// The user confirms first, then the store deletes, and the item leaves the tree only when the
// store answers 1. The catch-all type is passed over without a message.
void CTagPanel::OnDelete() {
    QTreeWidgetItem* item = m_pTarget;
    QString id;
    const TagItemKind kind = ItemKind(item, &id);
    CDBProcess* store = Store();
    if (!store || !item) return;
    if (kind == TagItemKind::Tag) {
        if (!KbPrompter::Get().Confirm("qz.tagpanel.deletetag", U16(kbpanels::TagNameOfLabel(item->text(0))))) return;
        if (store->DeleteTagByTagID(U16(id)) == 1) {
            m_pTarget = nullptr;
            delete item;
        }
    } else if (kind == TagItemKind::Type && item != m_pOtherItem) {
        if (!KbPrompter::Get().Confirm("qz.tagpanel.deletetagtype", U16(item->text(0)))) return;
        if (store->DeleteTagTypeByTagTypeID(U16(id)) == 1) {
            // Must come before ReloadCatchAll too, which deletes further items and should find no
            // stale target.
            m_pTarget = nullptr;
            delete item;
            ReloadCatchAll();
        }
    }
}

void CTagPanel::OnProperty() {
    QString id;
    if (ItemKind(m_pTarget, &id) != TagItemKind::Tag) return;
    CDBProcess* store = Store();
    // The name is taken from the store because the label also carries the count.
    const QString name = store ? QString::fromStdU16String(store->GetTagNameByID(U16(id))) : QString();
    // When m_showRules is set, it takes the place of the dialog.
    if (m_showRules) return m_showRules(id.toInt(), name);
    CTagRuleDlg dlg(this);
    dlg.m_nTagID = id.toInt();
    dlg.m_strTagName = name;
    dlg.DoModal();
}

// Reorders types under the same parent by writing new sort positions; it does not move the tree
// items itself. After a failed write the tree is rebuilt, so the two items passed in no longer
// exist when this returns false that way.
bool CTagPanel::MoveTypes(QTreeWidgetItem* dragged, QTreeWidgetItem* destination) {
    QTreeWidgetItem* parent = dragged ? dragged->parent() : nullptr;
    if (!parent || destination->parent() != parent) return false;
    CDBProcess* store = Store();
    if (!store) return false;
    std::vector<int64_t> positions;
    std::vector<int> ids;
    for (int i = 0; i < parent->childCount(); ++i) {
        QString id;
        const bool isType = ItemKind(parent->child(i), &id) == TagItemKind::Type;
        // A child that is not a type still gets an entry, with id 0 and position -1, so that both
        // lists share the child indexes RotateTypeOrder works with.
        ids.push_back(isType ? id.toInt() : 0);
        positions.push_back(isType ? QString::fromStdU16String(store->GetTagTypeSortID(U16(id))).toLongLong() : -1);
    }
    std::vector<std::pair<int, int64_t>> writes;
    for (auto [index, position] :
         kbpanels::RotateTypeOrder(positions, parent->indexOfChild(dragged), parent->indexOfChild(destination)))
        writes.emplace_back(ids[size_t(index)], position);
    if (writes.empty()) return false;
    if (!kbpanels::WriteTypeOrder(store, writes)) {
        Log().error("CTagPanel::MoveTypes: the store refused the new order");
        // Shows the order the store really holds after the refusal.
        RefreshTree();
        return false;
    }
    return true;
}

// Writes the tag's new type to the store and leaves the tree items to the caller. A failed write
// rebuilds the tree, which deletes both items; a wrong kind of item only shows the message.
bool CTagPanel::MoveTagToType(QTreeWidgetItem* tag, QTreeWidgetItem* type) {
    QString tagId, typeId;
    if (ItemKind(tag, &tagId) != TagItemKind::Tag || ItemKind(type, &typeId) != TagItemKind::Type) {
        Message("qz.tagtree.msgnomovetag");
        return false;
    }
    CDBProcess* store = Store();
    if (!store || !store->SetTagTagTypeID(U16(tagId), U16(typeId))) {
        RefreshTree();
        return false;
    }
    return true;
}

// When an item is replaced by a copy, the pointers held here must follow, or they would refer to
// the old item after its deletion.
void CTagPanel::ItemReplaced(QTreeWidgetItem* old, QTreeWidgetItem* copy) {
    if (m_pOtherItem == old) m_pOtherItem = copy;
    if (m_pTarget == old) m_pTarget = copy;
    if (m_pEditItem == old) m_pEditItem = copy;
}

QPoint CTagPanel::PopupPosition() const {
    const QPoint topLeft = mapToGlobal(QPoint(0, 0));
    // A positive m_nScreenWidth is used as it is; otherwise the width of the primary screen is
    // asked for.
    int screenWidth = m_nScreenWidth;
    if (screenWidth <= 0 && QGuiApplication::primaryScreen())
        screenWidth = QGuiApplication::primaryScreen()->availableGeometry().width();
    // The window opens on the side with more room. On a screen of 1920, a panel at 1600 puts it at
    // 1299, to the left; a panel at 100 with a width of 200 puts it at 307, to the right. It is
    // level with the target row, or with the panel's top when there is no target.
    const int x = topLeft.x() > screenWidth / 2 ? topLeft.x() - 301 : topLeft.x() + width() + 7;
    const int y = m_pTarget ? m_pTree->viewport()->mapToGlobal(m_pTree->visualItemRect(m_pTarget).topLeft()).y()
                            : topLeft.y();
    return {x, y};
}

void CTagPanel::OnPopupTimer() {
    m_popupTimer.stop();
    // Something other than a plain click came last, so no window is opened.
    if (m_nClickMode != kClick) return;
    QString id;
    if (ItemKind(m_pTarget, &id) != TagItemKind::Tag) return;
    const QPoint at = PopupPosition();
    CDBProcess* store = Store();
    const QString name = store ? QString::fromStdU16String(store->GetTagNameByID(U16(id))) : QString();
    // A view from SetFileView is reused; one is created here only if none was set, and it gets the
    // same receiver.
    if (!m_fileView) {
        m_fileView = std::make_shared<CFileViewShow>();
        m_fileView->SetFileOpenRsvMsgWnd(m_openReceiver);
    }
    CFileViewShow* view = m_fileView.get();
    view->CreateWnd(nullptr);
    view->SetCloseFileViewRsvMsgWnd(this);
    view->SetDlgPosition(at.x(), at.y(), kPopupWidth, kPopupHeight);
    view->ShowWnd(nullptr);
    view->SetShowInfo(2, id, name);
    // The first look at the cursor comes after kWatchFirstMs, the later ones after kWatchNextMs.
    m_watchTimer.start(kWatchFirstMs);
}

bool CTagPanel::CursorOnTarget() const {
    if (!m_pTarget) return false;
    const QRect row = m_pTree->visualItemRect(m_pTarget);
    const QPoint local = m_pTree->viewport()->mapFromGlobal(QCursor::pos());
    // Only the icon, the text and 8 pixels count, so the blank part of the row beyond the label
    // does not hold the window open.
    const int textWidth = m_pTree->fontMetrics().horizontalAdvance(m_pTarget->text(0)) + m_pTree->iconSize().width() + 8;
    return row.contains(local) && local.x() < row.left() + textWidth;
}

// The window is closed; the object stays, as the main window and the plug-ins share it.
void CTagPanel::ClosePopup() {
    m_watchTimer.stop();
    if (m_fileView && m_fileView->IsWndShowing()) m_fileView->DestroyWnd();
}

// Keeps the window while the cursor is on the tag or in the window, or while a modal dialog is
// open. Otherwise it is closed, which also ends the watching.
void CTagPanel::OnWatchTimer() {
    if (!m_fileView || !m_fileView->IsWndShowing()) {
        m_watchTimer.stop();
        return;
    }
    if (CursorOnTarget() || m_fileView->IsPtInDlg() || ModalDialogOpen()) {
        m_watchTimer.start(kWatchNextMs);
        return;
    }
    ClosePopup();
}

void CTagPanel::OnFileViewClosed() { ClosePopup(); }

void CTagPanel::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    m_pTree->setGeometry(rect());
}

bool CTagPanel::eventFilter(QObject* watched, QEvent* e) {
    if (watched == m_pEditor) {
        if (e->type() == QEvent::KeyPress) {
            auto* k = static_cast<QKeyEvent*>(e);
            if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
                // CommitEdit clears m_bEditing before it hides the editor, so the focus loss that
                // follows does not commit again.
                CommitEdit(true);
                return true;
            }
            if (k->key() == Qt::Key_Escape) {
                CancelEdit();
                return true;
            }
        } else if (e->type() == QEvent::FocusOut && m_bEditing) {
            // Committed after the focus change is complete: the commit may reopen the editor.
            QMetaObject::invokeMethod(this, [this] { if (m_bEditing && !m_pEditor->hasFocus()) CommitEdit(false); }, Qt::QueuedConnection);
        }
    } else if (watched == m_pTree && e->type() == QEvent::KeyPress &&
               static_cast<QKeyEvent*>(e)->key() == Qt::Key_Delete && !m_bEditing) {
        // The key acts on the row now selected, which the arrow keys may have moved away from the
        // last clicked one, so the target is set before OnDelete reads it.
        if (m_pTree->currentItem()) SetTarget(m_pTree->currentItem());
        OnDelete();
        return true;
    }
    return QWidget::eventFilter(watched, e);
}

bool CTagPanel::event(QEvent* e) {
    // Sent when the file window closes; ClosePopup then stops the watch timer.
    if (const auto* m = dynamic_cast<const qzplat::CMessageEvent*>(e); m && m->msg == fileview::WM_FV_CLOSED) {
        OnFileViewClosed();
        return true;
    }
    return QWidget::event(e);
}
