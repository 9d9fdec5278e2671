/*
 * Builds message views on recorded surroundings and offers helpers to read the outcome back.
 * MsgViewFixture makes the core, then a RecordingOwner that refers to it, and NewView gives that
 * owner to each view; TearDown destroys the three in the opposite order. A test sets the owner's
 * public fields to steer its answers and reads its vectors to see which calls came in. Line makes
 * a message packet, Rows and GroupRows query the database, and Objects and ObjectImage read the
 * pictures out of a text document.
 */
#pragma once
// The message views' test set-up: the program folder of the build (its pictures), no
// language (texts are their keys), a real IM store, an IM core answering the folders, a
// fixed clock, and a chat window that records what the view asks of it.
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTextBlock>
#include <QTextDocument>

#include <map>
#include <memory>
#include <set>

#include "ChatTestSupport.h"
#include "DlgMsgView.h"
#include "FakeIMCore.h"
#include "qzui/QZSkin.h"

namespace chattest {

// 2026-01-02 03:04:05 UTC.
inline constexpr std::time_t kNow = 1767323045;

class RecordingOwner : public IMsgViewOwner {
public:
    explicit RecordingOwner(CHATMSGManagerNotify& notify) : notify(notify) {
        self.userid = 100;
        self.realname = "Me";
        peer.userid = 7;
        peer.realname = "Peer";
    }
    CHATMSGManagerNotify& GetManagerNotify() override { return notify; }
    const tagUserInfo& GetLocalUser() override { return self; }
    const tagUserInfo& GetPeerUser() override { return peer; }
    QString GetLocalName() override { return QStringLiteral("Me"); }
    QString GetLocalDepart() override { return QStringLiteral("Dev"); }
    void ShowNotice(const QString& text, bool line, bool flag) override {
        notices.push_back({text, line, flag});
    }
    // Every name asked for lands in asked, even when nothing has arrived. A hit is handed out
    // once: its entry is erased, so a second call for the same name returns false unless the test
    // adds it again.
    bool TakeArrivedPicture(const std::string& name, QString& path) override {
        asked.push_back(name);
        auto it = arrived.find(name);
        if (it == arrived.end()) return false;
        path = it->second;
        arrived.erase(it);
        return true;
    }
    // The first id for a name stays. After calls with ("a", 1) and ("a", 2), awaited["a"] is still
    // 1.
    void AwaitPicture(const std::string& name, int id) override {
        if (!awaited.count(name)) awaited[name] = id;
    }
    // Searches the map backwards, from id to name. Should two names share an id, the one that
    // sorts first is returned; name is left untouched when nothing matches.
    bool GetAwaitedName(int id, std::string& name) override {
        for (auto& [n, i] : awaited)
            if (i == id) {
                name = n;
                return true;
            }
        return false;
    }
    // Asking also removes the name, so the answer is true once for each time the test inserts it.
    bool TakeWaitingDownload(const std::string& name) override { return waiting.erase(name) > 0; }
    void RestartDownload(const std::string& name, int id) override { restarted.push_back({name, id}); }
    bool IsConnected() override { return connected; }
    bool HasInputText() override { return inputText; }
    void SendPacket(CCmdPacket& p) override { sent.push_back(p); }
    void Acknowledge(const CCmdPacket& ack) override { acks.push_back(ack); }
    void AddPictureToSend(const QString& path) override { toSend.push_back(path); }
    void FocusInput() override { ++focused; }
    void CloseWindow() override { ++closed; }

    struct Notice {
        QString text;
        bool line, flag;
    };
    CHATMSGManagerNotify& notify;
    tagUserInfo self, peer;
    std::map<std::string, QString> arrived;
    std::vector<std::string> asked;
    std::map<std::string, int> awaited;
    std::set<std::string> waiting;
    std::vector<std::pair<std::string, int>> restarted;
    std::vector<Notice> notices;
    std::vector<CCmdPacket> sent;
    std::vector<CCmdPacket> acks;  // acknowledgements of received lines
    std::vector<QString> toSend;
    bool connected = true;
    bool inputText = false;
    int focused = 0;
    int closed = 0;
};

// One object of a viewer's document.
struct Object {
    int position;
    int value;
    bool animated;
    QSize size;
};

// Lists the image characters of the document in reading order, one entry for each character rather
// than for each fragment.
inline std::vector<Object> Objects(const QTextDocument* doc) {
    std::vector<Object> out;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat cf = it.fragment().charFormat();
            if (!cf.isImageFormat()) continue;
            const QTextImageFormat f = cf.toImageFormat();
            // Qt joins neighbouring characters of equal format into one fragment, so the same
            // picture inserted twice in a row can be a single fragment of length 2. Counting
            // fragments would miss the second one.
            for (int i = 0; i < it.fragment().length(); ++i)
                out.push_back({it.fragment().position() + i, f.intProperty(CRichEditCtrlEx::kPropValue),
                               f.boolProperty(CRichEditCtrlEx::kPropAnimated), QSize(int(f.width()), int(f.height()))});
        }
    return out;
}

inline QImage ObjectImage(const QTextDocument* doc, int position) {
    QTextCursor c(const_cast<QTextDocument*>(doc));
    // A cursor's charFormat describes the character before it, so the cursor must stand just
    // behind the picture. For the object at position 0 it is set to 1.
    c.setPosition(position + 1);
    const QTextImageFormat f = c.charFormat().toImageFormat();
    return doc->resource(QTextDocument::ImageResource, QUrl(f.name())).value<QImage>();
}

// With no format given, QImage picks one from the suffix of the path; passing a format writes that
// kind of file whatever the name says. Returns false if saving fails.
inline bool WritePicture(const QString& path, int w, int h, QColor colour, const char* format = nullptr) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(colour);
    return img.save(path, format);
}

class MsgViewFixture : public ChatFixture {
protected:
    void SetUp() override {
        ChatFixture::SetUp();
        CQZSkin::UnLoadSkin();
        CQZSkin::GetInstance()->m_strAppPath = QStringLiteral(QZ_TEST_BIN);
        tagUserInfo me;
        me.userid = 100;
        me.realname = "Me";
        core = std::make_unique<fakeimcore::FakeIMCore>(me, folder.Path());
        // The owner keeps a reference to the core, so the core has to exist first and outlive it.
        owner = std::make_unique<RecordingOwner>(*core);
        std::u16string dir;
        core->GetImageCacheDir(dir);
        cache = QString::fromStdU16String(dir);
        CDBManager::GetInstance()->SetLocalUserInfo(me);
    }
    void TearDown() override {
        // Views go first because they were built on the owner, which in turn refers to the core.
        views.clear();
        owner.reset();
        core.reset();
        CQZSkin::UnLoadSkin();
        ChatFixture::TearDown();
    }
    // The fixture owns the view; the returned pointer is valid until TearDown clears the list.
    // Several views may exist at once, and they share the one owner and its records.
    CDlgMsgView* NewView(int width = 500) {
        views.push_back(std::make_unique<CDlgMsgView>(*owner));
        CDlgMsgView* v = views.back().get();
        v->resize(width, 400);
        v->OnInitDialog();
        v->SetClock([] { return kNow; });
        v->show();
        return v;
    }
    // A message to user 100, from the peer unless another sender is given. Its time is 60 seconds
    // before kNow, which is 03:03:05 UTC on the views' clock.
    static CCmdPacket Line(const std::string& msg, uint32_t from = 7) {
        CCmdPacket p("XNS_IM", "MESSAGE", from, 100);
        p.PutAttrib("msg", msg);
        p.PutAttrib("fontface", "宋体");
        p.PutAttribUL("fontsize", 10);
        p.PutAttribUL("fontcolor", 0x112233);
        p.PutAttribUL("fontflag", 0);
        p.PutAttribUL("time", uint32_t(kNow - 60));
        p.PutAttrib("username", "Zhang");
        p.PutAttrib("depart", "Sales");
        return p;
    }
    // The history rows of the one-to-one conversation with the peer and of a group.
    std::list<tagMSG_DBITEM> Rows(uint32_t peer = 7) {
        std::list<tagMSG_DBITEM> out;
        CDBManager::GetInstance()->SelectMsgItem(tagCmdPacketKey(peer), RES_MSG_SINGLE, "0", "9", 1, 1000, out);
        return out;
    }
    std::list<tagMSG_DBITEM> GroupRows(uint32_t group) {
        std::list<tagMSG_DBITEM> out;
        CDBManager::GetInstance()->SelectMsgItem(tagCmdPacketKey(group), RES_MSG_TEMPGROUP, "0", "9", 1, 1000, out);
        return out;
    }

    std::unique_ptr<fakeimcore::FakeIMCore> core;
    std::unique_ptr<RecordingOwner> owner;
    std::vector<std::unique_ptr<CDlgMsgView>> views;
    QString cache;
};

}  // namespace chattest
