#pragma once
// The controls of the user picker: the search box with its placeholder, the organisation
// tree (also the search results), the work-group tree, the recent-contacts tree and the list
// of picked entries, and the keyword rule of the local user search. Each tree keeps its
// dialog and calls the dialog's add or remove operation on a double click.
// UI thread only.
#include <QLineEdit>
#include <QString>
#include <cstdint>
#include <map>
#include <memory>
#include <variant>
#include <vector>

#include "qzui/MultiTree.h"
#include "qzui/SkinTree.h"
#include "qzui/SkinTreeCtrl.h"
#include "srvlink/DBOrgRecords.h"
#include "srvlink/TreeMulti.h"

class CDlgMultiUser;

// The message that tells the organisation tree a user record changed (lParam: tagUserInfo*).
constexpr uint32_t WM_QZ_USERINFO = 1967;
// Department and member messages of the host, ignored by the picker's trees.
constexpr uint32_t WM_QZ_DEPARTINFO = 3592;
constexpr uint32_t WM_QZ_MEMBERINFO = 1711;

// The text that matches no user.
inline constexpr const char16_t* kNoMatchPattern = u"~!@#$^&*(";

// A typed keyword as a LIKE pattern: "*" is "%"; a last '"' or '-' keeps the rest as typed, a
// last '\'' or '+' puts "%" before every character, otherwise "%" goes between two pinyin
// initial consonants. Lower case; empty gives kNoMatchPattern.
QString MakeKeywordPattern(const QString& keyword);

class CSelEditFilterNotify {
public:
    virtual void OnFilterChange(QString text) = 0;

protected:
    ~CSelEditFilterNotify() = default;
};

// An edit that shows its placeholder text as its text while it is empty and without focus.
class CSelEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit CSelEdit(QWidget* parent = nullptr);
    void SetPlaceholder(const QString& text);
    QString GetPlaceholder() const { return m_strPlaceholder; }

protected:
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

    QString m_strPlaceholder;
};

// Reports the whole text after every typed character.
class CSelEditFilter : public CSelEdit {
    Q_OBJECT
public:
    explicit CSelEditFilter(QWidget* parent = nullptr);
    void SetNotify(CSelEditFilterNotify* notify) { m_pNotify = notify; }

protected:
    void keyPressEvent(QKeyEvent* e) override;

    CSelEditFilterNotify* m_pNotify = nullptr;
};

// A self-painting tree with the fillers' adapter over it.
class CSelTreeBase : public CSkinTree {
    Q_OBJECT
public:
    explicit CSelTreeBase(QWidget* parent = nullptr);
    void SetDialog(CDlgMultiUser* dlg) { m_pDlg = dlg; }
    ITreeCtrl* Ctrl() { return &m_ctrl; }
    // The item under a viewport point, or null.
    QTreeWidgetItem* HitTest(QPoint point) const { return itemAt(point); }
    // The selected (caret) item, or null.
    HTREEITEM Selected() const { return m_ctrl.GetSelectedItem(); }

protected:
    CSelTreeBase(const CSelTreeBase&) = delete;
    CDlgMultiUser* m_pDlg = nullptr;
    CSkinTreeCtrl m_ctrl;
};

class CSelTreeDepart : public CSelTreeBase {
    Q_OBJECT
public:
    explicit CSelTreeDepart(QWidget* parent = nullptr);
    ITreeMulti& Filler() { return m_treeMulti; }
    // The press on an item: selects it and opens or closes a department, loading its level once.
    void OnLButtonDown(QPoint point);

protected:
    bool event(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;

    ITreeMulti m_treeMulti;
};

class CSelTreeGroup : public CSelTreeBase {
    Q_OBJECT
public:
    explicit CSelTreeGroup(QWidget* parent = nullptr);
    ITreeMulti& Filler() { return m_treeMulti; }

protected:
    void mouseDoubleClickEvent(QMouseEvent* e) override;

    ITreeMulti m_treeMulti;
};

// The recent contacts under one root: users (kind 3) and work groups (kind 1).
class CSelTreeUsers : public CSelTreeBase {
    Q_OBJECT
public:
    static constexpr int KIND_GROUP = 1, KIND_USER = 3;
    struct Entry {
        int kind = 0;
        std::variant<tagUserInfo, tagGROUP_ITEM> record;
    };
    explicit CSelTreeUsers(QWidget* parent = nullptr);
    ~CSelTreeUsers() override;
    // Refills the tree from the store's recent-contact list.
    void LoadRecent();
    // Frees every entry and empties the tree.
    void FreeAll();
    // The entry of an item, or null (the root carries none).
    const Entry* EntryOf(HTREEITEM item) const;
    HTREEITEM Root() const { return m_hRoot; }

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

    HTREEITEM m_hRoot = nullptr;
};

// The picked entries: departments (kind 0), work groups (kind 1), users (kind 3) and the
// everyone entry. Item data is an entry number into the map of owned records.
class CSelTreeUserInfo : public CMultiTree {
    Q_OBJECT
public:
    static constexpr int KIND_DEPART = 0, KIND_GROUP = 1, KIND_USER = 3;
    struct Entry {
        int kind = 0;
        std::variant<tagDEPART_ITEM, tagGROUP_ITEM, tagUserInfo> record;
        uint32_t Id() const;
    };
    explicit CSelTreeUserInfo(QWidget* parent = nullptr);
    ~CSelTreeUserInfo() override;
    void SetDialog(CDlgMultiUser* dlg) { m_pDlg = dlg; }

    void AddDepart(const tagDEPART_ITEM& depart);
    void AddGroup(const tagGROUP_ITEM& group);
    void AddUser(const tagUserInfo& user);
    void RemoveDepart(uint32_t id) { Remove(KIND_DEPART, id); }
    void RemoveGroup(uint32_t id) { Remove(KIND_GROUP, id); }
    void RemoveUser(uint32_t id) { Remove(KIND_USER, id); }
    // The everyone entry, once.
    void InsertAllUser();
    void RemoveAllUser();
    bool HasAllUser() const { return m_hAllUser != nullptr; }
    bool IsAllUserItem(HTREEITEM item) const { return item && item == m_hAllUser; }
    void FreeAll();

    // The entry of a top-level item, or null (also for the everyone entry).
    const Entry* EntryOf(HTREEITEM item) const;
    // The top-level items from top to bottom.
    std::vector<HTREEITEM> Items() const;
    // The text of the everyone entry.
    static QString AllUserText();

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;

private:
    void Add(int kind, Entry entry, const QString& text, int image, int selectedImage);
    void Remove(int kind, uint32_t id);

    CDlgMultiUser* m_pDlg = nullptr;
    ITreeMulti m_treeMulti;
    uint32_t m_nCount = 0;
    std::map<uint32_t, Entry> m_mapEntry;
    HTREEITEM m_hAllUser = nullptr;
};
