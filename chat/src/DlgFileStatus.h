/*
 * Declares a picture button, a transfer item that uses it as its stop button, and a container that
 * keeps the items by transfer key. Code that drives a transfer passes the key to the container,
 * which adds, finds, updates or removes the matching item. Item and container each hold an owner
 * pointer besides their Qt parent.
 */
#pragma once
// The status items of running file transfers and the scrolling list that holds them beside a
// conversation. Items never act on a transfer: every click becomes a message to the owner.
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QWidget>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "qzbase/CritSec.h"
#include "qzui/controls/HyperLink.h"
#include "qzui/controls/ScrollHelper.h"
#include "qzui/controls/ProgressCtrlX.h"

// A flat picture button; without its picture it shows a plain cross.
class CButtonST : public QPushButton {
public:
    explicit CButtonST(QWidget* parent = nullptr) : QPushButton(parent) { setFlat(true); }
    // False when the picture cannot be read.
    bool SetBitmaps(const QString& path, int colourOffset);

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QPixmap m_picture;
    int m_offset = 0;
};

namespace chatmsg {
// 3035 to 3044 run without a gap, but kMsgRemoveItem stands apart at 4102, so a range test over
// the first block does not catch it.
enum FileStatusMsg : uint32_t {
    kMsgSendCancel = 3035, kMsgSendOffline = 3036, kMsgReceive = 3037, kMsgSaveAs = 3038, kMsgRefuse = 3039,
    kMsgRecvStop = 3040, kMsgSendStop = 3041, kMsgItemAdded = 3042, kMsgItemRemoved = 3043, kMsgRecvAdded = 3044,
    kMsgRemoveItem = 4102,
};
}  // namespace chatmsg

class CDlgFileStatusBase : public QWidget {
    Q_OBJECT
public:
    static constexpr unsigned IDD = 1041;
    enum Control : int { IDC_PROGRESS = 1042, IDC_STOP = 1043, IDC_STATUS = 1044, IDC_SPEED = 1045, IDC_NAME = 1046,
                         IDC_TITLE = 1047, IDC_ICON = 29018 };
    // owner and parent are separate roles: Qt deletes the item together with parent, while owner
    // is kept as a bare pointer and has to outlive the item.
    CDlgFileStatusBase(QObject* owner, bool isSend, const std::string& senderName, uint32_t key, const QString& fileName,
                       uint32_t size, QWidget* parent);

    void ShowTransferLook();
    void ShowConnecting();
    void ShowProgress(uint32_t done, float rate);
    void HideWait();
    void SetGroupMode(bool group);

    void DoCallerCancel();
    void DoCallerSendLvMsg();
    void DoRsverReceive();
    void DoRsverSaveAs();
    void DoRsverRefuse();
    void DoStop();

    // For tests and tools.
    bool IsSend() const { return m_bSend; }
    bool InTransfer() const { return m_bInTransfer; }
    uint32_t Key() const { return m_key; }
    CHyperLink* Link(int docId);
    CProgressCtrlX& Progress() { return m_progress; }
    CButtonST& StopButton() { return m_stop; }
    QString StatusText() const { return m_status.text(); }
    QString SpeedText() const { return m_speed.text(); }
    QString TitleText() const { return m_title.text(); }
    // QWidget::isVisible also needs the ancestors to be shown, so this is false while the list is
    // hidden, even if the label itself is switched on.
    bool IsConnecting() const { return m_connecting.isVisible(); }

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void Notify(uint32_t msg);
    void Layout();

    QObject* m_owner;
    bool m_bSend;
    std::string m_senderName;
    uint32_t m_key;
    QString m_fileName;
    uint32_t m_size;
    bool m_bInTransfer = false;
    // These children are members, not heap objects. They are destroyed before the QWidget base and
    // take themselves off its child list, so Qt does not delete them a second time.
    CProgressCtrlX m_progress{this};
    CButtonST m_stop{this};
    QLabel m_name{this}, m_status{this}, m_speed{this}, m_title{this}, m_icon{this}, m_wait{this}, m_connecting{this};
    // Indices run from 0 to 5 and ids from 1 to 6, so an id is no index as it stands: 6 would lie
    // past the end.
    CHyperLink m_links[6];  // document ids "1" to "6"
};

class CDlgFileStatusMgr : public QWidget {
    Q_OBJECT
public:
    static constexpr unsigned IDD = 29013;
    static constexpr int kItemHeight = 100;
    explicit CDlgFileStatusMgr(QObject* owner, QWidget* parent = nullptr);
    ~CDlgFileStatusMgr() override;

    // Stores the flag without touching items that are already listed.
    void SetGroupMode(bool group) { m_bGroup = group; }
    void AddFileStatus(bool isSend, const std::string& senderName, uint32_t key, const QString& fileName, uint32_t size,
                       bool hideWait);
    CDlgFileStatusBase* FindFileStatus(uint32_t key);
    CDlgFileStatusBase* SetFileProgress(uint32_t key, uint32_t done, float rate, bool switchLook);
    bool HasFileStatus() const { return m_bHasItems; }
    size_t Count();
    std::vector<uint32_t> Keys();
    void RelayoutItems();
    // The scroll range of the content (display height).
    int ContentHeight() const { return m_scroll.DisplayHeight(); }
    void RemoveFileStatus(uint32_t key);

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    QObject* m_owner;
    CCritSec m_lock;
    // One item per key. The raw pointers do not clear themselves, so an entry must go together
    // with its widget.
    std::map<uint32_t, CDlgFileStatusBase*> m_items;
    // HasFileStatus reads this flag rather than the map, so it has to follow the adding and
    // removing of items.
    bool m_bHasItems = false;
    bool m_bGroup = false;
    QWidget m_content{this};
    QScrollBar m_bar{Qt::Vertical, this};
    // Must stay below m_bar: members are built in declaration order, and this one takes the bar in
    // its constructor.
    CScrollHelper m_scroll{m_bar};
};
