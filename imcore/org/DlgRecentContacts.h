#pragma once
// The recent-contacts page of the contacts pane: the conversations the user had last
// (colleagues, work groups, temporary groups), newest first, under one root. A double click
// opens the conversation; the context menus act through the engine. UI thread only.
#include <QList>
#include <QPixmap>
#include <QRect>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "qzui/SkinDialog.h"
#include "qzui/SkinTree.h"
#include "srvlink/DBOrgRecords.h"

class QMenu;

namespace talkhub {
class IImEngine;
}

namespace talkhub::org {

class CTreeRecentContacts : public CSkinTree {
public:
    enum Kind : uint32_t { KIND_GROUP = 1, KIND_TEMPGROUP = 2, KIND_USER = 3 };

    explicit CTreeRecentContacts(IImEngine& engine, QWidget* parent = nullptr);
    ~CTreeRecentContacts() override;

    void Reload();
    void Clear();
    void LoadRecentList();
    void UpdateUserItem(const tagUserInfo& user);
    void UpdateGroupItem(const tagGROUP_ITEM& group);
    void UpdateTempGroupItem(uint32_t groupid);
    void UpdateUserStatus(uint32_t userid);
    void UpdateUserSignature(uint32_t userid, const std::string& signature);

    QTreeWidgetItem* Root() const { return m_root; }
    // The first shown entry of the kind and id, or null.
    QTreeWidgetItem* Find(Kind kind, uint32_t id) const;
    static uint32_t KindOf(const QTreeWidgetItem* item);
    static uint32_t IdOf(const QTreeWidgetItem* item);
    const tagUserInfo* User(const QTreeWidgetItem* item) const;
    const tagGROUP_ITEM* Group(const QTreeWidgetItem* item) const;

    std::unique_ptr<QMenu> MenuFor(QTreeWidgetItem* item);
    void RunCommand(unsigned command, QTreeWidgetItem* item, uint32_t commonGroup = 0);
    void ShowContextMenu(QPoint viewportPos);
    void OpenItem(QTreeWidgetItem* item);
    void SetMenuTracker(std::function<QAction*(QMenu&, QPoint)> track) { m_track = std::move(track); }
    const QRect& CardRect() const { return m_cardRect; }

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;

private:
    struct Entry;
    static Entry* EntryOf(const QTreeWidgetItem* item);
    void Release(QTreeWidgetItem* item);
    QTreeWidgetItem* AddEntry(const QString& title, int image, int selected, Entry* entry);
    void SendMsg(uint32_t id, uintptr_t w, intptr_t l);
    void ShowUserCard(QTreeWidgetItem* item);

    IImEngine& m_engine;
    QTreeWidgetItem* m_root = nullptr;
    QRect m_cardRect;
    std::function<QAction*(QMenu&, QPoint)> m_track;
};

class CDlgRecentContacts : public CSkinChildDialog {
public:
    static constexpr int kTreeId = 174;
    explicit CDlgRecentContacts(IImEngine& engine, QWidget* parent = nullptr);
    ~CDlgRecentContacts() override;
    CTreeRecentContacts& Tree() { return *m_tree; }
    void ClearTree() { m_tree->Clear(); }

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    CTreeRecentContacts* m_tree;
    QList<QPixmap> m_images;
};

// The title of a colleague in the contact trees: the name, then " (signature)" with every
// CR LF as one blank, when there is a signature.
QString ContactTitle(const tagUserInfo& user);

}  // namespace talkhub::org
