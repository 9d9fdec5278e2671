#pragma once
// The base of the dialogs that page through one stored conversation: the chat-log pane and
// the history window derive from it, own the navigation controls and call ShowItemMsg,
// ShowTimeMsg and ShowSearchMsg. Pages hold 20 messages; ranges are date-time texts
// "%Y-%m-%d %H:%M:%S" (UTF-8) that include both ends.
//
// Links made here carry ids from one process-wide counter; m_mapLink maps each id to its
// target (a received file's plain name, or a broadcast address) for as long as the view
// lives. Pictures of messages are plain file names inside the viewer's picture folder
// (m_msgView.m_strPicPathPrefix); any other name shows the error picture.
//
// UI thread only.
#include <QDialog>
#include <QString>
#include <cstdint>
#include <ctime>
#include <functional>
#include <list>
#include <map>
#include <string>

#include "qzbase/CritSec.h"
#include "skin/MsgRichEditView.h"
#include "srvlink/DBMsgRecords.h"

class CDlgBaseMsgView : public QDialog {
    Q_OBJECT
public:
    static constexpr int kPageSize = 20;
    // Commands of the viewer's menu.
    static constexpr int ID_RL_CLEARALL = 1012, ID_LIST_SELECTALL = 1013, ID_LIST_COPY = 1014;
    // Link codes (group * 10 + item).
    static constexpr unsigned kLinkOpenFile = 411, kLinkOpenFolder = 412, kLinkSaveAs = 413, kLinkBroadcast = 511;

    // Seconds since 1970 for the local clock of ShowTimeMsg and ShowSearchMsg.
    using Clock = std::function<std::time_t()>;

    CDlgBaseMsgView(unsigned nIDTemplate, QWidget* pParent);
    explicit CDlgBaseMsgView(QWidget* pParent = nullptr);
    ~CDlgBaseMsgView() override;

    // 1 when the page held at least one message, else 0.
    int ShowItemMsg(RES_MSG_TYPE type, tagCmdPacketKey key, std::string begin, std::string end, int page,
                    int pageSize);
    // The page (of 20) holding the first message of the day ("%Y-%m-%d"), or 0.
    int ShowTimeMsg(RES_MSG_TYPE type, tagCmdPacketKey key, QString& header, QString& text, QString day,
                    std::string begin, std::string end, int page, int pageSize);
    // The page (of 20) holding the first message whose text contains the keyword (with case), or 0.
    int ShowSearchMsg(RES_MSG_TYPE type, tagCmdPacketKey key, QString& keyword, QString& header, QString& text,
                      std::string begin, std::string end, int page, int pageSize);
    // m_nPageCount for the remembered conversation over the range.
    void SetCountPage(std::string begin, std::string end);

    // Menu commands.
    void OnRlClearall();
    void OnListSelectall();
    void OnListCopy();

    // The target of a link id under m_csLink; empty when the view made no such link.
    QString GetLinkTarget(uint32_t linkId);
    // The local clock (default: the system's).
    void SetClock(Clock clock) { m_clock = std::move(clock); }

    // What a message's picture tokens become: the body with each picture token replaced as it
    // is shown, and the picture paths, animated-picture paths and their image ids, in order.
    struct PictureLists {
        QString body;
        std::list<QString> pictures;
        std::list<QString> animations;
        std::list<int> animationIds;
    };
    // folder: the viewer's picture folder; error: the error picture's path.
    static PictureLists ReadPictures(const QString& body, const QString& folder, const QString& error);
    // The file of a picture token's name inside the folder, or empty when the name is not a
    // plain file name or the folder is empty.
    static QString PictureFile(const QString& folder, const QString& name);

    int m_nCurPage = 0;
    int m_nPageCount = 0;
    RES_MSG_TYPE m_eMsgType{};
    tagCmdPacketKey m_msgKey;
    std::string m_strBeginTime;
    std::string m_strEndTime;
    CMsgRichEditView m_msgView;
    CCritSec m_csLink;
    std::map<uint32_t, QString> m_mapLink;

    static uint32_t m_ulFileLinkID;

protected:
    bool event(QEvent* e) override;

private:
    // Steps 1 to 4 of every operation. serverClock: ShowItemMsg's rules, else the local clock's.
    void PrepareRange(RES_MSG_TYPE type, const tagCmdPacketKey& key, std::string& begin, std::string& end, int page,
                      bool serverClock);
    void RenderItem(const tagMSG_DBITEM& item);
    uint32_t AddLink(const QString& target);
    // Every page of the range in store order.
    std::list<tagMSG_DBITEM> LoadRange(const tagCmdPacketKey& key, RES_MSG_TYPE type, const std::string& begin,
                                       const std::string& end, int pageSize);
    // The page of the first message of the range that matches, with its header and text; 0 when none.
    int FindFirst(const tagCmdPacketKey& key, RES_MSG_TYPE type, const std::string& begin, const std::string& end,
                  int pageSize, const std::function<bool(const tagMSG_DBITEM&)>& match, bool nameWithDepart,
                  QString& header, QString& text);
    std::time_t Now() const;

    Clock m_clock;
};
