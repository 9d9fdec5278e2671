/*
 * Shows the library's labels as a tree and turns clicks, hovers, menus and commands on it into
 * actions. Site favourites are handled here and open through OpenSite, the one place that checks
 * the address; other items are passed on to docshelf::CLabelPanel and docshelf::CShelfListView.
 * Clicks and commands work on the current item, not on one passed along, so the item must be
 * current before either runs. A choice in the tree's filter box goes straight to SetFilter.
 */
#include "LabelPanel.h"

#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QTreeWidgetItemIterator>

#include "kbshared/ShelfDesktop.h"
#include "docshelf/ShelfState.h"
#include "global/DBProcess.h"
#include "kbshared/PanelItems.h"
#include "qzbase/AppLog.h"
#include "qzui/QZColor.h"
#include "qzui/QZSkin.h"
#include "qzui/WndMsg.h"

namespace label {

namespace {

CAppLog& Log() {
    static CAppLog log;
    if (!log.IsBound()) log.inilog("label");
    return log;
}

}  // namespace

// The tree is made before the base is built, so that the other constructor can hand the base both
// the tree and the filter box inside it.
CLabelPanel::CLabelPanel(QWidget* parent) : CLabelPanel(parent, new CTreeCtrlEx) {}

CLabelPanel::CLabelPanel(QWidget* parent, CTreeCtrlEx* tree)
    : docshelf::CLabelPanel(parent, Ids{kTreeId, kTimerInfoShow, kTimerInfoCheck, 0}, tree, tree->Filter()),
      m_labelTree(tree) {
    qzui::SetDlgCtrlID(this, kPanelId);
    SetProgramFolder(m_programFolder);
    tree->setIconSize(QSize(16, 16));
    tree->setStyleSheet(QString());
    if (CQZSkin* skin = CQZSkin::GetInstance()) {
        // Without a skin or a font for the language, the tree and the rename box keep their
        // default fonts.
        if (std::shared_ptr<QFont> font = skin->GetLangFontInfo(1, 1)) {
            tree->setFont(*font);
            RenameBox()->setFont(*font);
        }
    }
    QComboBox* filter = tree->Filter();
    // The position of an entry is the filter's value: 0 all, 1 documents, 2 sites. The index
    // reaches SetFilter unchanged, so reordering the entries changes what each one lists.
    filter->addItem(docshelf::Text("label.labelpanel.all"));
    filter->addItem(docshelf::Text("label.labelpanel.document"));
    filter->addItem(docshelf::Text("label.labelpanel.site"));
    filter->setCurrentIndex(0);
    connect(tree, &CTreeCtrlEx::filterChanged, this, [this](int index) { SetFilter(index); });
}

void CLabelPanel::SetProgramFolder(const QString& folder) {
    docshelf::CShelfListView::SetProgramFolder(folder);
    // Read back from m_programFolder after the base has set it. No separator is added here, so a
    // folder that is not empty must end in one by now.
    SetGroupIcons(QIcon(m_programFolder + QStringLiteral("Res/DOCSHELF/16.ico")),
                  QIcon(m_programFolder + QStringLiteral("Res/DOCSHELF/17.ico")));
}

void CLabelPanel::paintEvent(QPaintEvent*) {
    // White stays when there is no skin or its colour is not valid.
    QColor back = Qt::white;
    if (CQZSkin* skin = CQZSkin::GetInstance()) {
        QColor c = QZColorToQColor(skin->m_clrNormalBack);
        if (c.isValid()) back = c;
    }
    QPainter(this).fillRect(rect(), back);
}

// Compares addresses only and never reads through item, so it can be asked about a pointer whose
// item is already deleted.
bool CLabelPanel::InTree(const QTreeWidgetItem* item) const {
    if (!item) return false;
    for (QTreeWidgetItemIterator it(m_labelTree); *it; ++it)
        if (*it == item) return true;
    return false;
}

void CLabelPanel::OnItemHover(QTreeWidgetItem* item) {
    // The pointer came in a message: only an item still in the tree is used.
    if (!InTree(item)) return;
    SetCurrent(item);
    m_lastAction = kActionClick;
    QString kind, id;
    // A document or a label only becomes current; the pop-up timer starts for a site alone.
    if (ItemKindAndId(item, kind, id) && kind == QLatin1String("Site")) StartTimer(kTimerInfoShow, kInfoShowMs);
}

bool CLabelPanel::OpenSite(const QString& siteId) {
    CDBProcess* store = Store();
    if (!store) return false;
    stSiteInfo site;
    store->GetSiteRecByID(siteId.toStdU16String(), site);
    QString address = QString::fromStdU16String(site.qzpDocName);
    // A lookup that left the record unfilled ends here too, since its address is still empty.
    if (address.isEmpty()) return false;
    // A refused address reaches neither the single sign-on nor the browser.
    if (!kbshared::IsOpenableSiteAddress(address)) {
        Log().info("label: the site address %s is not opened (only http, https and ftp)",
                   address.toUtf8().constData());
        return false;
    }
    store->AutoSsoTran(site.qzpDocName, u"");
    return kbshared::Desktop().OpenUrl(address.trimmed());
}

void CLabelPanel::OnClickItem(QTreeWidgetItem* item, const QString& kind) {
    if (kind == QLatin1String("Site")) {
        // CurrentId names the site, so the clicked item must already be the current one.
        OpenSite(CurrentId());
        return;
    }
    docshelf::CLabelPanel::OnClickItem(item, kind);
}

// Labels get no menu. Each action carries its command id as data, which is what handleCommand
// takes. A site's menu lacks the folder entry and the file commands.
std::unique_ptr<QMenu> CLabelPanel::buildMenu(QTreeWidgetItem* item) {
    QString kind, id;
    if (!ItemKindAndId(item, kind, id)) return nullptr;
    const bool file = kind == QLatin1String("File");
    if (!file && kind != QLatin1String("Site")) return nullptr;
    auto menu = std::make_unique<QMenu>();
    auto add = [&](int cmd, const char* key) { menu->addAction(docshelf::Text(key))->setData(cmd); };
    add(kCmdOpen, "webpane.menu.open");
    add(kCmdOpenDefault, "webpane.menu.defaultopen");
    if (file) add(kCmdShowInFolder, "webpane.menu.opendir");
    menu->addSeparator();
    add(kCmdAttributes, "webpane.menu.qzproperty");
    menu->addSeparator();
    if (file) {
        add(kCmdCopy, "webpane.menu.createcopy");
        add(kCmdRenameDoc, "webpane.menu.renamefile");
        add(kCmdDeleteDoc, "webpane.menu.deletefile");
    }
    return menu;
}

bool CLabelPanel::handleCommand(int id) {
    QString kind, itemId;
    // With nothing current this is false as well, and the command goes on to the base.
    const bool site = ItemKindAndId(CurrentItem(), kind, itemId) && kind == QLatin1String("Site");
    if (!site) {
        if (id == kCmdTagDoc) return false;  // no tagging in this panel
        return docshelf::CShelfListView::handleCommand(id);
    }
    switch (id) {
    case kCmdOpen:
    case kCmdOpenDefault: OpenSite(CurrentId()); return true;
    case kCmdAttributes: docshelf::ShowSiteAttributes(m_programFolder, CurrentId(), this); return true;
    // Stopping here keeps the copy, rename and delete commands from reaching the base with a
    // site's id.
    default: return false;  // the document commands
    }
}

bool CLabelPanel::event(QEvent* e) {
    if (const qzplat::CMessageEvent* m = qzui::AsMessage(e); m && m->msg == WM_ITEM_HOVER) {
        OnItemHover(reinterpret_cast<QTreeWidgetItem*>(m->lParam));
        return true;
    }
    return docshelf::CLabelPanel::event(e);
}

}  // namespace label
