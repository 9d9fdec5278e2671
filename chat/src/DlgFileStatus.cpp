/*
 * Shows running file transfers as a scrolling list, one item widget per transfer key. An item
 * moves no data itself: clicks on its links or stop button become messages to the owner that carry
 * the key. The list builds and deletes the items, hands progress to them and places them. Progress
 * figures show only after an item has switched to its transfer look, which also selects another
 * layout. The item map is reached under m_lock, and the owner is messaged after the lock is
 * released.
 */
#include "DlgFileStatus.h"

#include <QFileIconProvider>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPainter>
#include <QWheelEvent>

#include "ChatmsgLib.h"
#include "ChatmsgUtil.h"
#include "ChatmsgView.h"
#include "qzui/WndMsg.h"

namespace {

QString L(const char* key) { return chatmsg::LangText(key); }

// "%s" and "%d" of a language text in order.
QString Fill(const QString& pattern, const QStringList& args) {
    // "%f" is filled as well. Nothing else is treated as a placeholder, so "%%" stays two signs:
    // "%d%%" with "5" gives "5%%". Inserted text is not scanned again.
    QString out;
    int next = 0;
    for (int i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == u'%' && i + 1 < pattern.size() &&
            (pattern[i + 1] == u's' || pattern[i + 1] == u'd' || pattern[i + 1] == u'f')) {
            // A placeholder with no argument left vanishes from the text instead of staying
            // visible.
            if (next < args.size()) out += args[next];
            ++next;
            ++i;
            continue;
        }
        out += pattern[i];
    }
    return out;
}

QString SizeText(uint32_t bytes) { return GetFileSizeText(float(bytes)); }

}  // namespace

// ---- controls -----------------------------------------------------------------------

bool CButtonST::SetBitmaps(const QString& path, int colourOffset) {
    // False means the picture did not load; the button still works, because paintEvent then draws
    // a cross.
    m_offset = colourOffset;
    m_picture = QPixmap(path);
    update();
    return !m_picture.isNull();
}

void CButtonST::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (!m_picture.isNull()) {
        p.drawPixmap(rect(), m_picture);
        // The hover effect is a white veil whose opacity is twice the offset, so 30 gives alpha 60
        // of 255. An offset of 0 turns it off.
        if (underMouse() && m_offset) p.fillRect(rect(), QColor(255, 255, 255, std::min(255, m_offset * 2)));
        return;
    }
    p.setPen(QPen(QColor(200, 40, 40), 2));
    p.drawLine(rect().topLeft() + QPoint(4, 4), rect().bottomRight() - QPoint(4, 4));
    p.drawLine(rect().topRight() + QPoint(-4, 4), rect().bottomLeft() + QPoint(4, -4));
}

// ---- the item -----------------------------------------------------------------------

CDlgFileStatusBase::CDlgFileStatusBase(QObject* owner, bool isSend, const std::string& senderName, uint32_t key,
                                       const QString& fileName, uint32_t size, QWidget* parent)
    : QWidget(parent), m_owner(owner), m_bSend(isSend), m_senderName(senderName), m_key(key), m_fileName(fileName),
      m_size(size) {
    setAutoFillBackground(false);
    m_progress.SetBkColour(QColor(216, 229, 242));
    m_progress.SetTextColour(QColor(0, 0, 255));
    m_progress.SetGradientColors(QColor(109, 211, 206), QColor(194, 230, 255));
    m_progress.SetTextFormat(QStringLiteral("%d%%"));
    m_stop.SetBitmaps(chatmsg::ProgramFile(QStringLiteral("Res/IM/sendFile_stop.bmp")), 30);
    // Passing this as the context ends the connection together with the item.
    connect(&m_stop, &QPushButton::clicked, this, [this] { DoStop(); });
    m_name.setText(fileName);
    m_status.setText(Fill(L("imgroup.sendfile.status"), {SizeText(size)}));
    m_speed.setText(L("imgroup.sendfile.speed"));
    m_title.setText(isSend ? L("imgroup.sendfile.title")
                           : Fill(L("imgroup.receivefile.title"), {QString::fromStdString(senderName)}));
    QFont bold = m_title.font();
    bold.setBold(true);
    m_title.setFont(bold);
    m_icon.setPixmap(QFileIconProvider().icon(QFileInfo(fileName)).pixmap(22, 22));
    m_wait.setText(L("imgroup.sendfile.waitanswer"));
    m_connecting.setText(L("chatmsg.dlgfilestatus.connecting"));
    static const char* const keys[6] = {"idtextcancel", "imgroup.sendfile.sendofflinefile", "imgroup.receivefile.receive",
                                        "imgroup.receivefile.saveas", "imgroup.receivefile.refuse", "idtextcancel"};
    // The id given to a link is its index plus one. event() switches on that number and Link()
    // subtracts one again, so the order of keys, ids and cases must change together.
    for (int i = 0; i < 6; ++i) {
        CHyperLink& link = m_links[i];
        link.setParent(this);
        link.SetHasLink(true);
        link.SetDocID(QString::number(i + 1));
        link.SetLabel(L(keys[i]));
        link.SetRcvMsgWnd(this);
    }
    // These belong to the transfer and connecting looks; ShowTransferLook and ShowConnecting bring
    // them out later.
    for (QWidget* w : std::initializer_list<QWidget*>{&m_speed, &m_stop, &m_status, &m_progress, &m_connecting, &m_links[5]})
        w->hide();
    // Links 0 and 1 are for the sender, 2 to 4 for the receiver. Link 5 appears only while
    // connecting.
    if (m_bSend) {
        for (int i : {2, 3, 4}) m_links[i].hide();
    } else {
        m_wait.hide();
        for (int i : {0, 1}) m_links[i].hide();
    }
    Layout();
}

CHyperLink* CDlgFileStatusBase::Link(int docId) { return docId >= 1 && docId <= 6 ? &m_links[docId - 1] : nullptr; }

// Clears the text but leaves the label in place, so the links below it do not move.
void CDlgFileStatusBase::HideWait() { m_wait.setText(QString()); }

// Reads isHidden rather than isVisible because AddFileStatus calls this before the item is shown,
// when isVisible would be false even for a link that was never hidden.
void CDlgFileStatusBase::SetGroupMode(bool group) {
    // A receiving item keeps its sender-only link hidden.
    const bool shown = !m_links[1].isHidden();
    m_links[1].SetLabel(L(group ? "imgroup.sendfile.sendfile" : "imgroup.sendfile.sendofflinefile"));
    m_links[1].setVisible(shown);
    Layout();
}

void CDlgFileStatusBase::ShowTransferLook() {
    for (QWidget* w : std::initializer_list<QWidget*>{&m_wait, &m_connecting})
        w->hide();
    for (auto& link : m_links) link.hide();
    for (QWidget* w : std::initializer_list<QWidget*>{&m_speed, &m_stop, &m_progress, &m_status})
        w->show();
    // Must be set before Layout, which picks the transfer rows by this flag. Nothing here clears
    // it again, so the switch is one way.
    m_bInTransfer = true;
    Layout();
}

// For a receiving item: the three choices give way to the connecting text and a cancel link, which
// takes the place of the refuse link.
void CDlgFileStatusBase::ShowConnecting() {
    for (int i : {2, 3, 4}) m_links[i].hide();
    m_connecting.show();
    m_links[5].show();
    Layout();
}

void CDlgFileStatusBase::ShowProgress(uint32_t done, float rate) {
    if (!m_bInTransfer) return;
    // The three values go into one arg call, so a percent sign inside a text cannot be taken for a
    // later placeholder.
    m_status.setText(QStringLiteral("%1:%2/%3")
                         .arg(L(m_bSend ? "imgroup.allreadysend" : "imgroup.allreadyreceived"), SizeText(done),
                              SizeText(m_size)));
    m_speed.setText(Fill(L("imgroup.transport.speed"), {QString::asprintf("%.2f", double(rate))}));
    // The product needs 64 bits: 50,000,000 * 100 is already past the 32-bit limit. With a size of
    // 200,000,000 that gives 25. An empty file stays at 0 instead of dividing by zero, and a count
    // above the size is held at 100.
    m_progress.setValue(m_size == 0 ? 0 : int(std::min<uint64_t>(100, uint64_t(done) * 100 / m_size)));
}

// The item does not change its own look after a click; what follows is left to the owner. Without
// an owner the click has no effect.
void CDlgFileStatusBase::Notify(uint32_t msg) {
    if (m_owner) qzui::SendMessageTo(m_owner, msg, m_key, 0);
}

void CDlgFileStatusBase::DoCallerCancel() { Notify(chatmsg::kMsgSendCancel); }
void CDlgFileStatusBase::DoCallerSendLvMsg() { Notify(chatmsg::kMsgSendOffline); }
void CDlgFileStatusBase::DoRsverReceive() { Notify(chatmsg::kMsgReceive); }
void CDlgFileStatusBase::DoRsverSaveAs() { Notify(chatmsg::kMsgSaveAs); }
void CDlgFileStatusBase::DoRsverRefuse() { Notify(chatmsg::kMsgRefuse); }
void CDlgFileStatusBase::DoStop() { Notify(m_bSend ? chatmsg::kMsgSendStop : chatmsg::kMsgRecvStop); }

bool CDlgFileStatusBase::event(QEvent* e) {
    // The link's id arrives as text. One that is not a number becomes 0 and matches no case, yet
    // the message still counts as handled.
    if (const auto* m = qzui::AsMessage(e); m && m->msg == QZ_MSG_LINK_CLICK) {
        const auto* click = static_cast<const CHyperLinkClickEvent*>(m);
        switch (click->m_strItemData.toInt()) {
        case 1: DoCallerCancel(); break;
        case 2: DoCallerSendLvMsg(); break;
        case 3: DoRsverReceive(); break;
        case 4: DoRsverSaveAs(); break;
        // Cancelling while connecting sends the same message as refusing the file.
        case 5:
        case 6: DoRsverRefuse(); break;
        default: break;
        }
        return true;
    }
    return QWidget::event(e);
}

void CDlgFileStatusBase::keyPressEvent(QKeyEvent* e) {
    // Returning without the base call leaves the event accepted, so these keys do not travel on to
    // the parent window.
    if (e->key() == Qt::Key_Escape || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) return;
    QWidget::keyPressEvent(e);
}

void CDlgFileStatusBase::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    p.setPen(QColor(145, 205, 255));
    p.drawLine(0, height() - 1, width(), height() - 1);
}

void CDlgFileStatusBase::resizeEvent(QResizeEvent*) { Layout(); }

void CDlgFileStatusBase::Layout() {
    const int w = width();
    m_title.setGeometry(10, 6, std::max(0, w - 20), 14);
    const int row = 6 + 20;
    m_icon.setGeometry(10, row, 22, 22);
    m_name.setGeometry(37, row + 2, std::max(0, w - 47), 18);
    // This is 6 + 20 + 26 = 52. In the transfer look the bar starts there, the status at 70 and
    // the speed at 85, so the last row ends at 100.
    const int below = row + 26;
    if (m_bInTransfer) {
        // With a width of 200 the bar covers 10 to 172 and the stop button starts at 178, a gap of
        // 6.
        m_progress.setGeometry(10, below, std::max(0, w - 28 - 10), 16);
        m_stop.setGeometry(w - 18 - 4, below, 16, 16);
        m_status.setGeometry(10, below + 18, std::max(0, w - 20), 15);
        m_speed.setGeometry(10, below + 33, std::max(0, w - 20), 15);
        return;
    }
    // A link keeps the width of its label; its height is one line.
    auto place = [](CHyperLink& link, int x, int y) { link.setGeometry(x, y, link.width(), 16); };
    if (m_bSend) {
        m_wait.setGeometry(10, below, std::max(0, w - 20), 16);
        m_links[0].setGeometry(15, below + 20, 40, 16);
        place(m_links[1], 60, below + 20);
        return;
    }
    place(m_links[2], 15, below);
    place(m_links[3], 60, below);
    place(m_links[4], std::max(0, w - 50), below);
    // Shares its row with the receive links, which ShowConnecting hides before showing this text.
    m_connecting.setGeometry(15, below, std::max(0, w - 70), 16);
    place(m_links[5], std::max(0, w - 50), below);
}

// ---- the list -----------------------------------------------------------------------

CDlgFileStatusMgr::CDlgFileStatusMgr(QObject* owner, QWidget* parent) : QWidget(parent), m_owner(owner) {
    connect(&m_bar, &QScrollBar::valueChanged, this, [this] { RelayoutItems(); });
    m_bar.hide();
}

CDlgFileStatusMgr::~CDlgFileStatusMgr() {
    CAutoLock lock(&m_lock);
    m_bHasItems = false;
    // Each deleted item takes itself off its parent m_content, so Qt does not delete it a second
    // time.
    for (auto& [key, item] : m_items) delete item;
    m_items.clear();
}

void CDlgFileStatusMgr::AddFileStatus(bool isSend, const std::string& senderName, uint32_t key, const QString& fileName,
                                      uint32_t size, bool hideWait) {
    {
        // The lock covers only this block, so the owner's handlers are not called with it held.
        CAutoLock lock(&m_lock);
        // A key already listed keeps its item; the new data is dropped and the owner hears
        // nothing.
        if (m_items.count(key)) return;
        auto* item = new CDlgFileStatusBase(m_owner, isSend, senderName, key, fileName, size, &m_content);
        if (hideWait) item->HideWait();
        if (m_bGroup) item->SetGroupMode(true);
        m_items[key] = item;
        m_bHasItems = true;
    }
    RelayoutItems();
    if (!m_owner) return;
    // Only incoming files are announced with key and size; kMsgItemAdded follows for both
    // directions and names no item.
    if (!isSend) qzui::PostMessageTo(m_owner, chatmsg::kMsgRecvAdded, key, intptr_t(size));
    qzui::SendMessageTo(m_owner, chatmsg::kMsgItemAdded);
}

// The lock ends on return, so the pointer is good only until the item is removed.
CDlgFileStatusBase* CDlgFileStatusMgr::FindFileStatus(uint32_t key) {
    CAutoLock lock(&m_lock);
    auto it = m_items.find(key);
    return it == m_items.end() ? nullptr : it->second;
}

// Null means the key is not listed, for example when progress arrives after removal. With
// switchLook false, an item not yet in transfer shows no change.
CDlgFileStatusBase* CDlgFileStatusMgr::SetFileProgress(uint32_t key, uint32_t done, float rate, bool switchLook) {
    CDlgFileStatusBase* item = FindFileStatus(key);
    if (!item) return nullptr;
    if (switchLook && !item->InTransfer()) item->ShowTransferLook();
    item->ShowProgress(done, rate);
    return item;
}

size_t CDlgFileStatusMgr::Count() {
    CAutoLock lock(&m_lock);
    return m_items.size();
}

std::vector<uint32_t> CDlgFileStatusMgr::Keys() {
    // Hands out a copy, so a caller may remove items while walking through the keys.
    CAutoLock lock(&m_lock);
    std::vector<uint32_t> keys;
    for (auto& [key, item] : m_items) keys.push_back(key);
    return keys;
}

void CDlgFileStatusMgr::RelayoutItems() {
    CAutoLock lock(&m_lock);
    const QRect client = rect().adjusted(1, 1, -2, -2);
    // Never less than the visible height, so a short list leaves nothing to scroll.
    const int display = std::max(client.height(), int(m_items.size()) * kItemHeight);
    m_scroll.SetDisplaySize(client.width(), display, client.height());
    // Read after SetDisplaySize, so that the width and the scroll position below match the new
    // content size.
    const int barWidth = m_bar.isVisible() ? 14 : 0;
    // QRect::right() is the last pixel inside, hence the + 1. In a widget 200 wide, right() is 197
    // and a bar of 14 covers 184 to 197.
    m_bar.setGeometry(client.right() - barWidth + 1, client.top(), barWidth, client.height());
    m_content.setGeometry(client.left(), client.top(), client.width() - barWidth, client.height());
    int i = 0;
    for (auto& [key, item] : m_items) {
        // Items scrolled past get a negative y and are clipped by m_content.
        item->setGeometry(0, i * kItemHeight - m_scroll.GetScrollPos(), m_content.width(), kItemHeight);
        item->show();
        ++i;
    }
}

void CDlgFileStatusMgr::RemoveFileStatus(uint32_t key) {
    {
        CAutoLock lock(&m_lock);
        auto it = m_items.find(key);
        if (it == m_items.end()) return;
        // Deletes at once, so a pointer obtained earlier for this key is invalid from here on.
        delete it->second;
        m_items.erase(it);
        if (m_items.empty()) m_bHasItems = false;
    }
    // After the last item there is nothing to place, but the owner is still told. An unknown key
    // returned earlier without a message.
    if (m_bHasItems) RelayoutItems();
    if (m_owner) qzui::SendMessageTo(m_owner, chatmsg::kMsgItemRemoved);
}

bool CDlgFileStatusMgr::event(QEvent* e) {
    if (const auto* m = qzui::AsMessage(e); m && m->msg == chatmsg::kMsgRemoveItem) {
        // The key comes in lParam here, while the items' own messages carry it as the first
        // argument.
        RemoveFileStatus(uint32_t(m->lParam));
        return true;
    }
    return QWidget::event(e);
}

void CDlgFileStatusMgr::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
}

void CDlgFileStatusMgr::resizeEvent(QResizeEvent*) { RelayoutItems(); }

void CDlgFileStatusMgr::wheelEvent(QWheelEvent* e) { m_scroll.OnWheel(e->angleDelta().y()); }

void CDlgFileStatusMgr::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) return;
    QWidget::keyPressEvent(e);
}
