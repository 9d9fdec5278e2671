#pragma once
// The recent-files tree: two groups, the documents opened last and those edited last. A
// worker reads both lists and posts them to the tree tagged with the refresh number; the
// tree builds the groups on the UI thread and drops a result older than the last refresh.
// Every item carries its key ("kind~*id") itself, in plugincommon's role.
#include <QIcon>
#include <QString>
#include <QTreeWidget>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace webpane {

// The kind and id of an item's "kind~*id" key (both empty without one).
struct KeyParts {
    QString kind, id;
};
KeyParts PartsOf(const QTreeWidgetItem* item);

struct DocRow {
    QString id, name;
};
struct RecentLists {
    int refresh = 0;
    std::vector<DocRow> opened, edited;
};
// Both lists as the store gives them (five each).
RecentLists ReadRecentLists();

// The icon a file name shows, from its type alone (the file need not exist).
QIcon IconForName(const QString& name);

class CIMTree : public QTreeWidget {
    Q_OBJECT
public:
    static constexpr int kCtrlId = 11204;

    explicit CIMTree(QWidget* parent = nullptr);
    ~CIMTree() override;

    // Empties the tree and starts a fill on a worker; an older fill still running is told
    // to stop and its result, when it comes, is dropped.
    void Refresh();
    // The group texts (set before a refresh).
    void SetGroupTexts(const QString& opened, const QString& edited);
    // Builds the groups from a result unless a later refresh has begun; false when dropped.
    bool ApplyResult(const RecentLists& lists);
    int RefreshNumber() const { return m_refresh; }
    // Waits for the worker (the panel's end, tests).
    void JoinFill();

    static QString KeyOf(const QTreeWidgetItem* item);
    QTreeWidgetItem* Group(const QString& kind) const;
    // A group's icon: open when true.
    void SetGroupOpen(QTreeWidgetItem* group, bool open);
    bool IsGroupOpen(const QTreeWidgetItem* group) const;
    // Deletes a group's children and reads its list again (on the UI thread; five rows).
    void RefillGroup(QTreeWidgetItem* group);

protected:
    bool event(QEvent* e) override;

private:
    void FillGroup(QTreeWidgetItem* group, const std::vector<DocRow>& rows);

    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::vector<Worker> m_workers;  // the last one, and older ones not yet ended
    int m_refresh = 0;
    QString m_openedText, m_editedText;
    QIcon m_closed, m_open;
};

}  // namespace webpane
