#pragma once
// The leave-message list: one row per source of messages that arrived while nobody read
// them (kind, name, count). Opening or deleting a row removes it and hands a copy of its
// item to the engine (1945 open, 1946 discard); the window closes when the last row goes.
#include <QPushButton>
#include <QTreeWidget>

#include <cstdint>
#include <map>

#include "qzui/QZDlgEx.h"
#include "talkhub/ImReceive.h"

namespace talkhub {
class IImEngine;
}

namespace talkhub::history {

class CDlgLeaveMsg : public qz::UI::Dialogs::CQZDlgEx {
public:
    static constexpr int IDD = 29027;
    static constexpr int IDC_LIST = 1114, IDC_OPEN = 1035, IDC_DELETE = 1008, IDC_CLOSE = 2;

    explicit CDlgLeaveMsg(IImEngine& engine, QWidget* parent = nullptr);
    ~CDlgLeaveMsg() override;

    // Row counter 0, no items, no rows.
    void Empty();
    void AddLeaveMsgItem(const LeaveMsgItem& item);
    // The selected row opened (1945) or discarded (1946).
    void OnOpen() { Take(true); }
    void OnDelete() { Take(false); }

    QTreeWidget* List() { return &m_list; }
    size_t ItemCount() const { return m_items.size(); }
    static QString KindText(int32_t kind);

protected:
    bool OnInitDialog() override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void Layout();
    void Take(bool open);
    const LeaveMsgItem* ItemOf(const QTreeWidgetItem* row) const;

    IImEngine& m_engine;
    QTreeWidget m_list;
    QPushButton* m_open;
    QPushButton* m_delete;
    QPushButton* m_close;
    int32_t m_counter = 0;
    std::map<int32_t, LeaveMsgItem> m_items;
};

}  // namespace talkhub::history
