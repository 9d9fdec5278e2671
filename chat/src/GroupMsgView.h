#pragma once
// The conversation panes of the work-group and temporary-group windows: sender titles with a
// link to the sender, received temporary-group lines, tips about lost lines with a resend
// link, links on received files, copying, saving a picture, fetching a waiting picture and
// closing the window with Esc. Used on the UI thread only.
#include <QString>

#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "ChatmsgView.h"
#include "GroupMessageComposer.h"
#include "chatmsg/CHATMSGManager.h"

// What the group views use of their window. The work-group and temporary-group windows
// implement it.
class IGroupViewOwner {
public:
    virtual CHATMSGManagerNotify& GetManagerNotify() = 0;
    virtual uint32_t GetGroupID() const = 0;
    // The signed-in user (user id, realname, depart).
    virtual const tagUserInfo& GetLocalUser() = 0;
    // The title under which the window's lines are stored (temporary group: its group title).
    virtual QString GetGroupTitle() = 0;
    virtual bool HasInputText() = 0;
    virtual void FocusInput() = 0;
    // The window's close request (it may ask about running transfers).
    virtual void CloseWindow() = 0;
    // The picture name waiting under an object id.
    virtual bool FindWaitingImageName(int id, std::string& name) = 0;
    // Registers an object id that waits for the picture of that name.
    virtual void AddWaitingImage(const std::string& name, int id) = 0;
    // A picture that finished downloading before its line: its local path.
    virtual bool TakeEarlyPicture(const std::string& name, QString& path) = 0;
    // Takes the waiting download of that name out of the file transfer's queue.
    virtual bool TakeWaitingDownload(const std::string& name) = 0;
    // Starts that download at once, without a status item; the window replaces the object.
    virtual void DownloadfileforNoInterface(const std::string& name, int id) = 0;
    // Sends a line packet of the group to the server.
    virtual void SendPacket(CCmdPacket& packet) = 0;
    // Sends the acknowledgement of a received line to the server as it is.
    virtual void Acknowledge(const CCmdPacket& ack) = 0;
    // A picture to upload with a resent line, and the upload of those pictures.
    virtual void AddPendingPicture(const QString& path) = 0;
    virtual void UploadPendingPictures() = 0;
    // The window's notice (5 seconds in the strip; also a system line of the view when asked).
    virtual void ShowNotice(const QString& text, bool warning, bool inView) = 0;
    // Link 311 of a line (work group): the knowledge question of that line.
    virtual void OnAskLink(uint32_t key) = 0;
    virtual bool IsConnected() = 0;
    // The one-to-one window with the user, through the chat manager.
    virtual void OpenUserMsgDlg(uint32_t userid) = 0;

protected:
    ~IGroupViewOwner() = default;
};

// What both group views share.
class CDlgGroupViewBase : public CDlgMsgViewBase {
    Q_OBJECT
public:
    static constexpr int IDC_RICHEDIT = 29001;
    static constexpr unsigned kQuestion = 41;
    enum LinkSub : unsigned { kOpenFile = 1, kOpenFolder = 2, kNoMore = 3, kResend = 4, kSaveAs = 5, kSender = 6 };
    static constexpr unsigned kAskLink = 311;
    static constexpr COLORREF kTitleColor = QZ_RGB(0, 0, 240);
    static constexpr COLORREF kSenderColor = QZ_RGB(102, 114, 214);
    static constexpr COLORREF kOwnTitle = QZ_RGB(60, 150, 160);
    static constexpr COLORREF kGrey = QZ_RGB(84, 84, 84);
    static constexpr COLORREF kLinkColor = QZ_RGB(0, 0, 255);

    using Clock = std::function<std::time_t()>;

    ~CDlgGroupViewBase() override;

    bool OnInitDialog();
    void SetClock(Clock clock) { m_clock = std::move(clock); }

    // A line break, "depart - realname time" with the realname as a link to the sender, a
    // line break.
    void AppendSenderTitle(const tagUserInfo& sender, const QString& timeText);
    // The tip that a sent line was lost, with its resend link.
    void OnLostMsg(const tagLostMsgInfo& info);
    // Shows the line as an own line and sends it again under a new message number; the
    // line's one stored row stays the only one.
    void ResendLostMsg(const tagLostMsgInfo& info);
    // One piece of an own line as sent: its words with its pictures in place.
    void AppendOwnPiece(const chatmsg::ComposedPiece& piece, const chatmsg::GroupMessageComposer::Font& font);
    // Records a received file for the open, open-folder and save-as links; their key.
    uint32_t AddFileLink(const QString& path);

    // File-transfer lines: the notice through the owner and, where the line kind asks, a
    // system row in the history. Names and sizes are shown as given.
    void ShowSendFile(const QString& name, uint64_t size, std::time_t when, const QString& who);
    void ShowGetSendFile(const QString& name, uint64_t size);
    void ShowPeerAcceptFile(const QString& name, uint64_t size);
    void ShowPeerRefuseFile(const QString& name, uint64_t size);
    // Reasons 0 peer cancel, 1 changed to an offline file, 2 user offline; others an empty text.
    void ShowPeerCancelFile(const QString& name, uint64_t size, int reason);
    void ShowFileSendCancelled(const QString& name, uint64_t size);
    void ShowRefuseReceive(const QString& name, uint64_t size);
    void RejectFileCall(const QString& name, uint64_t size) { ShowRefuseReceive(name, size); }
    void ShowSendFileOk(const QString& name, uint64_t size);
    // The received path is kept as it is; the name shown is what follows its last '/' or '\'.
    void ShowReceiveFileOk(const QString& who, const QString& path, uint64_t size);
    void ShowConnectFailed(const QString& name, uint64_t size);
    // The file-path table of the links.
    QString FileLinkPath(uint32_t key) const;

    void OnLinkClicked(unsigned code, uint32_t key) override;
    void OnEscape() override;
    // Left-button release on a selected placeholder whose picture waits: fetches it now.
    void OnLeftButtonUp() override;

    size_t LostCount() const;
    size_t SenderCount() const;
    QString ImageCacheDir() const { return m_strImageCache; }

protected:
    CDlgGroupViewBase(IGroupViewOwner& owner, int templateId, QWidget* parent);
    // The next link key of the view's class (the first is 1).
    virtual uint32_t NextKey() = 0;
    // The history kind of the view's lines (2 work group, 3 temporary group).
    virtual unsigned long MsgKind() const = 0;
    std::time_t Now() const;
    QString TimeText(std::time_t t) const;
    PictureSource IncomingSource();
    // The link's word as grey text, its question gone.
    void PlainLink(const QString& word, unsigned sub, uint32_t key);
    bool IsWorkGroup() const { return MsgKind() == 2; }
    // Steps shared by the file lines: the text of the key with the arguments, the notice and,
    // when store is set, the history row (extra follows the system part).
    void FileNotice(const char* key, const QStringList& args, bool warning, bool inView, bool store,
                    const QString& sender = QString(), const QString& extra = QString());
    void StoreFileLine(const QString& text, const QString& sender, const QString& extra);

    IGroupViewOwner& m_owner;
    mutable std::mutex m_fileLock;    // the file paths and the lost lines
    mutable std::mutex m_senderLock;  // the senders
    std::map<uint32_t, QString> m_mapFilePath;
    std::map<uint32_t, tagUserInfo> m_mapSender;
    std::map<uint32_t, tagLostMsgInfo> m_mapLostMsg;

private:
    Clock m_clock;
};

// The view of the work-group window.
class CDlgGroupMsgView : public CDlgGroupViewBase {
    Q_OBJECT
public:
    static constexpr int IDD = 1025;
    static constexpr int IDC_HIDDEN = 29010;

    explicit CDlgGroupMsgView(IGroupViewOwner& owner, QWidget* parent = nullptr);
    // Clears the text; links and questions stay registered.
    void ClearAll();
    void OnClearAll() override { ClearAll(); }
    void OnLinkClicked(unsigned code, uint32_t key) override;
    static uint32_t LastKey() { return s_keys.load(); }

protected:
    uint32_t NextKey() override { return ++s_keys; }
    unsigned long MsgKind() const override;

private:
    static std::atomic<uint32_t> s_keys;
};

// The view of the temporary-group window.
class CDlgTempGroupMsgView : public CDlgGroupViewBase {
    Q_OBJECT
public:
    static constexpr int IDD = 29001;

    explicit CDlgTempGroupMsgView(IGroupViewOwner& owner, QWidget* parent = nullptr);

    // One received line (MESSAGE, TEMP_GROUP_MSG, FETCH_LEAVEWORD): titled, shown with its
    // pictures and stored; automatic replies are shown with a "no more" link and not stored.
    void OnMessage(CCmdPacket& packet);
    void OnLinkClicked(unsigned code, uint32_t key) override;
    // The view holds no file offers.
    bool HasPendingSendOffer() const;
    bool HasPendingReceiveOffer() const;
    bool IsNoMoreAutoReply() const { return m_bNoMoreAutoReply; }
    static uint32_t LastKey() { return s_keys.load(); }

protected:
    uint32_t NextKey() override { return ++s_keys; }
    unsigned long MsgKind() const override;

private:
    static std::atomic<uint32_t> s_keys;
    bool m_bNoMoreAutoReply = false;
    uint32_t m_nAutoReplyCount = 0;
    // The keys of the "no more" links, in order.
    std::vector<uint32_t> m_autoReplyKeys;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);  // for acknowledgements after storing
};
