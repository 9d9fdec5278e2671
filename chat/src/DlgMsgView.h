#pragma once
// The conversation pane of the one-to-one chat window: incoming lines with their pictures,
// automatic replies, tips about lines that did not arrive with a resend link, file notices
// with links on received files, copying, saving a picture, retrying a picture download and
// closing the window with Esc.
#include <QMenu>
#include <QString>

#include <ctime>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "ChatmsgView.h"
#include "chatmsg/CHATMSGManager.h"
#include "qzbase/ImageList.h"

class QMimeData;

// What the view asks of its chat window.
class IMsgViewOwner {
public:
    // The manager's notification interface (folders).
    virtual CHATMSGManagerNotify& GetManagerNotify() = 0;
    // The signed-in user and the partner, as the window holds them.
    virtual const tagUserInfo& GetLocalUser() = 0;
    virtual const tagUserInfo& GetPeerUser() = 0;
    // The local name and department texts of own lines.
    virtual QString GetLocalName() = 0;
    virtual QString GetLocalDepart() = 0;
    // Shows a notice for 5 seconds; with line it is also a system line of the view (flag:
    // the system line's extra line break).
    virtual void ShowNotice(const QString& text, bool line, bool flag) = 0;
    // A picture that arrived before its line: its path, handed out once.
    virtual bool TakeArrivedPicture(const std::string& name, QString& path) = 0;
    // Records the object id that waits for the picture of that name (once per name).
    virtual void AwaitPicture(const std::string& name, int id) = 0;
    // The picture name recorded for an object id.
    virtual bool GetAwaitedName(int id, std::string& name) = 0;
    // Takes a waiting download of that name out of the file transfer's queue.
    virtual bool TakeWaitingDownload(const std::string& name) = 0;
    // Starts that download again, without a status item.
    virtual void RestartDownload(const std::string& name, int id) = 0;
    virtual bool IsConnected() = 0;
    virtual bool HasInputText() = 0;
    // Sends a packet to the server as the window's own lines go.
    virtual void SendPacket(CCmdPacket& packet) = 0;
    // Sends the acknowledgement of a received line to the server as it is.
    virtual void Acknowledge(const CCmdPacket& ack) = 0;
    // A picture file to send with the next packet.
    virtual void AddPictureToSend(const QString& path) = 0;
    virtual void FocusInput() = 0;
    virtual void CloseWindow() = 0;
    // The faces the viewer inserts by index; null: none.
    virtual QZ_Base::CImageList* GetFaceImageList() { return nullptr; }
    // Whether a file offer waits for its answer: own (the user's file offered to the partner)
    // or the partner's (offered to the user).
    virtual bool HasFileOffer(bool own) {
        (void)own;
        return false;
    }

protected:
    ~IMsgViewOwner() = default;
};

// The link of a click, and the lost-message records.
class CDlgMsgView : public CDlgMsgViewBase {
    Q_OBJECT
public:
    static constexpr int IDD = 29001;
    static constexpr int IDC_RICHEDIT = 29001;
    static constexpr unsigned kLinkType = 41;
    enum LinkSub : unsigned { kOpenFile = 1, kOpenFolder = 2, kNoMore = 3, kResend = 4, kSaveAs = 5 };
    static constexpr COLORREF kIncomingTitle = QZ_RGB(0, 0, 240);
    static constexpr COLORREF kOwnTitle = QZ_RGB(60, 150, 160);
    static constexpr COLORREF kGrey = QZ_RGB(84, 84, 84);
    static constexpr COLORREF kLinkColor = QZ_RGB(0, 0, 255);

    using Clock = std::function<std::time_t()>;

    CDlgMsgView(IMsgViewOwner& owner, QWidget* parent = nullptr);
    ~CDlgMsgView() override;

    bool OnInitDialog();
    void SetClock(Clock clock) { m_clock = std::move(clock); }

    // One incoming line: shown, and stored unless it is an automatic reply.
    void OnMessage(CCmdPacket& packet);
    // Stores an incoming line in the history without showing it.
    void StoreLine(const CCmdPacket& packet);
    void ShowLostMessage(const tagLostMsgInfo& info);
    // An offer of the user's file / an offer to the user waits for its answer (the window asks
    // before closing).
    bool IsFileOfferPending() const;
    bool IsFileRequestPending() const;
    bool IsAutoReplyMuted() const { return m_bNoAutoReply; }

    // File notices.
    void ShowWaitingReceive(const QString& name, uint32_t length);
    void ShowFileSendCancel(const QString& name, uint32_t length);
    void RejectFileCall(const QString& name, uint32_t length);
    void ShowPeerGotFile(const QString& name, uint32_t length);
    void ShowPeerAcceptFile(const QString& name, uint32_t length);
    void ShowPeerRefuseFile(const QString& name, uint32_t length);
    void ShowFileStopped(const QString& name, uint32_t length, int reason);
    void ShowSendFileOK(const QString& name, uint32_t length);
    void ShowReceiveFileOK(const QString& name, const QString& path, uint32_t length);
    void ShowConnectFailed(const QString& name, uint32_t length);
    // The system line of a notice, titled with the warning text and the time.
    void AppendNoticeLine(const QString& text, bool flag);

    // A click on a link of the viewer (code = type * 10 + sub).
    void OnLinkClicked(unsigned code, uint32_t param) override;
    // Esc: closes at once with an empty input, else after asking.
    void OnEscape() override;
    // Left-button release over a selected placeholder whose download waits: restarts it.
    void OnLeftButtonUp() override;

    // The last link id handed out (both maps share the counter).
    static uint32_t LastLinkId();
    size_t LostCount() const;
    size_t FileLinkCount() const;

private:
    QString TimeText(std::time_t t) const;
    // The attributes of a received line that the view shows and stores, read once.
    struct Line {
        QString face;
        int size = 0, color = 0, flags = 0;
        uint32_t fromuid = 0, groupid = 0;
        std::string username, msg;
    };
    static Line ReadLine(const CCmdPacket& packet);
    void StoreRow(const CCmdPacket& packet, const Line& line, const QString& timeText);
    std::time_t Now() const;
    // Hands the notice to the window, and stores it as a system line when asked.
    void Notice(const QString& text, bool line, bool flag, bool store, const QString& extra = {});
    void StoreSystemLine(const QString& text, const QString& extra);
    // Shows a line's text with its pictures; pictures named by the line come from the window
    // (incoming) or from the image cache (own resent lines).
    void ShowBody(const QString& text, const QString& face, int size, int color, int flags, bool own);
    QString ImageCacheDir() const;
    // The link's word as grey text, and its block closed.
    void PlainLink(const QString& word, unsigned sub, uint32_t param);

    IMsgViewOwner& m_owner;
    mutable std::recursive_mutex m_lock;
    std::map<uint32_t, QString> m_mapFileLink;
    std::map<uint32_t, tagLostMsgInfo> m_mapLostMsg;
    bool m_bNoAutoReply = false;
    uint32_t m_nAutoReplyCount = 0;
    std::vector<uint32_t> m_autoReplyLinks;
    Clock m_clock;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);  // for acknowledgements after storing
};
