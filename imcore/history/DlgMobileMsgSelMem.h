#pragma once
// The contact picker: personal contacts of the address book by contact group on the left,
// or the results of a search; the chosen contacts on the right. OK tells the owner (posted)
// and closes; cancel closes and tells no one. Every item carries its kind and id itself.
// All data come from the address book's queries (target "contact"). UI thread only.
#include <QList>
#include <QPixmap>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <vector>

#include "qzmodule/QZContactTypes.h"
#include "qzui/QZDlgEx.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace talkhub::history {

class CDlgMobileMsgSelMem : public qz::UI::Dialogs::CQZDlgEx {
public:
    enum {
        IDC_SEARCH = 1042, IDC_SOURCE = 1095, IDC_RESULTS = 32789, IDC_CHOSEN = 1094, IDC_ADD = 29025,
        IDC_REMOVE = 29026, IDC_OK = 1000, IDC_CANCEL = 1001,
    };
    enum ItemKind { KIND_GROUP = 0, KIND_CONTACT = 1 };
    using Query = std::function<int(int id, void* in, void* out)>;

    explicit CDlgMobileMsgSelMem(Query query, QWidget* parent = nullptr);

    // The owner is told through told, posted to it, when the user confirms (message 2046).
    void SetOwner(QObject* owner, std::function<void()> told);
    void SetSelectedContacts(const std::vector<tagContactInfo>& contacts);
    // The result after OK.
    const std::vector<tagContactInfo>& Chosen() const { return m_chosen; }

    void FillContactTree();
    void AddContact(uint32_t contactid);
    void RemoveContact(uint32_t contactid);
    void OnAdd();
    void OnRemove();
    void OnOk();
    void OnCancel();
    // A change of the search text (every change searches anew).
    void OnSearchText(const QString& text);
    // The search edit's keys: Escape, arrow up and down; true when taken.
    bool OnSearchKey(int key);
    // Tree clicks as the user makes them.
    void OnClick(QTreeWidgetItem* item);
    void OnDoubleClick(QTreeWidgetItem* item);

    bool SearchShown() const { return m_searchShown; }
    QTreeWidget* SourceTree() const { return m_source; }
    QTreeWidget* ResultTree() const { return m_results; }
    QTreeWidget* ChosenTree() const { return m_chosenTree; }
    QLineEdit* SearchEdit() const { return m_search; }
    QPushButton* AddButton() const { return m_add; }
    QPushButton* RemoveButton() const { return m_remove; }
    QTreeWidgetItem* LastItem() const { return m_last; }

    static uint32_t KindOf(const QTreeWidgetItem* item);
    static uint32_t IdOf(const QTreeWidgetItem* item);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void Layout();
    void EndSearch();
    QTreeWidgetItem* NewItem(QTreeWidget* tree, QTreeWidgetItem* parent, const QString& text, int image,
                             uint32_t kind, uint32_t id);
    void AddGroupContacts(uint32_t groupid);
    std::vector<tagContactInfo> GroupContacts(uint32_t groupid);

    Query m_query;
    QPointer<QObject> m_owner;
    std::function<void()> m_told;
    std::vector<tagContactInfo> m_chosen;
    bool m_searchShown = false;
    QTreeWidgetItem* m_last = nullptr;
    QList<QPixmap> m_images;
    QLineEdit* m_search;
    QTreeWidget* m_source;
    QTreeWidget* m_results;
    QTreeWidget* m_chosenTree;
    QPushButton *m_add, *m_remove, *m_ok, *m_cancel;
    QLabel *m_searchLabel, *m_fromLabel, *m_haveLabel;
};

}  // namespace talkhub::history
