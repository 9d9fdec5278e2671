// qz_chatpeer: a second chat client as a process of its own, with its own user folder and
// IM store, signed in through the loopback connection server. Every line from its partner
// opens (or reaches) its one-to-one window; each line shown there is reported on standard
// output and answered through the window with "re: " and the line; the line given with
// --quit-on ends the process once it is shown.
//
// Usage: qz_chatpeer --port <connection server port> --self <id> --name <name>
//                    --peer <id> --peer-name <name> --folder <user folder>
//                    [--shared <picture folder>] [--quit-on <text>]
// With --group <id> --group-name <name> [--member id:name:depart ...] --account <a>
// --password <p> it runs as a work-group member instead (GroupPeer.cpp); with --temp
// [--member id:name:depart ...] as a member of temporary groups (TempPeer.cpp).
// Reports, one a line: "ready", then for each partner line shown
//   "line <hex of the UTF-8 text> <font face hex> <links in the view> <rows of that text>",
//   "picture <name>" when a picture replaced its placeholder, and "bye" at the end.
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>

#include <cstdio>
#include <set>

#include "DlgMsg.h"
#include "FakeIMCore.h"
#include "ImStoreFixture.h"
#include "SharedPictures.h"
#include "qzbase/QZPath.h"
#include "qzui/QZSkin.h"
#include "srvlink/DBManager.h"

namespace {

void Report(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

std::string Hex(const std::string& s) { return QByteArray::fromStdString(s).toHex().toStdString(); }

int Anchors(const QTextDocument* doc) {
    int n = 0;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it) n += it.fragment().charFormat().isAnchor();
    return n;
}

}  // namespace

int RunGroupPeer(QApplication& app, const QCommandLineParser& args, std::unique_ptr<fakeimcore::FakeIMCore>& core,
                 const tagUserInfo& me);

int RunTempPeer(QApplication& app, const QCommandLineParser& args, std::unique_ptr<fakeimcore::FakeIMCore>& core,
                const tagUserInfo& me);

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QCommandLineParser args;
    for (const char* o : {"port", "self", "name", "peer", "peer-name", "folder", "shared", "quit-on", "group",
                          "group-name", "member", "account", "password", "depart"})
        args.addOption(QCommandLineOption(QString::fromLatin1(o), QString(), QStringLiteral("value")));
    args.addOption(QCommandLineOption(QStringLiteral("temp")));
    args.process(app);
    const QString folder = args.value(QStringLiteral("folder"));
    const uint32_t self = args.value(QStringLiteral("self")).toUInt();
    const uint32_t peer = args.value(QStringLiteral("peer")).toUInt();
    const QString quitOn = args.value(QStringLiteral("quit-on"));
    const bool temp = args.isSet(QStringLiteral("temp"));
    const bool group = temp || args.isSet(QStringLiteral("group"));
    if (folder.isEmpty() || self == 0 || (peer == 0 && !group)) return 2;
    QDir().mkpath(folder);

    CQZSkin* skin = CQZSkin::GetInstance();
    skin->m_strAppPath = QCoreApplication::applicationDirPath() + QStringLiteral("/../bin");
    QZ_Base::SetUserFilesPath((folder + QStringLiteral("/files")).toStdU16String());
    skin->LoadSkin();

    // The store: made at the first start, kept for the next.
    imstore::StoreFiles files;
    files.structure = (folder + QStringLiteral("/structural.db")).toStdString();
    files.messages = (folder + QStringLiteral("/im_msg.db")).toStdString();
    if (!QFileInfo::exists(QString::fromStdString(files.messages)) &&
        !imstore::CreateStoreDatabases(folder.toStdString(), files))
        return 3;
    CDBManager* db = CDBManager::GetInstance();
    if (!db->ConnectStructDb(files.structure) || !db->ConnectProDb(files.messages)) return 3;
    tagUserInfo me, partner;
    me.userid = self;
    me.realname = args.value(QStringLiteral("name")).toStdString();
    me.depart = args.value(QStringLiteral("depart")).toStdString();
    if (group) {
        db->SetLocalUserInfo(me);
        db->UpdateUserItem(me);
        auto core = std::make_unique<fakeimcore::FakeIMCore>(me, (folder + QStringLiteral("/core")).toStdString());
        const int rc = temp ? RunTempPeer(app, args, core, me) : RunGroupPeer(app, args, core, me);
        core.reset();
        CDBManager::ReleaseInstance();
        return rc;
    }
    partner.userid = peer;
    partner.realname = args.value(QStringLiteral("peer-name")).toStdString();
    partner.status = 0;
    db->SetLocalUserInfo(me);
    db->UpdateUserItem(partner);
    db->UpdateUserStatus(peer, 0);

    auto core = std::make_unique<fakeimcore::FakeIMCore>(me, (folder + QStringLiteral("/core")).toStdString());
    if (args.isSet(QStringLiteral("shared"))) fakeimcore::UseSharedPictureFolder(args.value(QStringLiteral("shared")));
    if (!core->Connect(uint16_t(args.value(QStringLiteral("port")).toUInt()))) return 4;

    bool ready = false;
    // Lines of earlier runs are not reported again.
    std::set<uint32_t> seen;
    {
        std::list<tagMSG_DBITEM> rows;
        db->SelectMsgItem(tagCmdPacketKey(peer), RES_MSG_SINGLE, "0", "9", 1, 100000, rows);
        for (const tagMSG_DBITEM& row : rows) seen.insert(row.uid);
    }
    std::set<std::string> awaited;
    std::set<uint32_t> noticed;  // reported on the next tick, once the view marked its links
    bool quitting = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (quitting) return;
        if (!ready) {
            for (const CCmdPacket& p : core->Received())
                if (p.GetCmd() == "USER_LEAVE_MSG_END") ready = true;
            if (ready) Report("ready");
        }
        if (core->Kept(peer) > 0) core->OpenUserMsgDlg(peer);
        auto* manager = static_cast<CImDlgManager*>(core->Manager());
        auto* dlg = dynamic_cast<CDlgMsg*>(manager->FindUserMsgDlg(peer));
        if (!dlg) return;
        const std::vector<std::string> now = dlg->AwaitedPictures();
        for (const std::string& name : awaited)
            if (std::find(now.begin(), now.end(), name) == now.end()) Report("picture " + name);
        awaited = std::set<std::string>(now.begin(), now.end());

        std::list<tagMSG_DBITEM> rows;
        db->SelectMsgItem(tagCmdPacketKey(peer), RES_MSG_SINGLE, "0", "9", 1, 100000, rows);
        for (const tagMSG_DBITEM& row : rows) {
            if (row.from.id != peer || seen.count(row.uid)) continue;
            if (noticed.insert(row.uid).second) continue;
            seen.insert(row.uid);
            size_t same = 0;
            for (const tagMSG_DBITEM& r : rows) same += r.from.id == peer && r.message == row.message;
            Report("line " + Hex(row.message) + " " + Hex(row.fontface) + " " +
                   std::to_string(Anchors(dlg->View().Viewer().document())) + " " + std::to_string(same));
            const QString text = QString::fromStdString(row.message);
            if (!quitOn.isEmpty() && text == quitOn) {
                quitting = true;
                QTimer::singleShot(0, [&] {
                    core.reset();
                    Report("bye");
                    app.quit();
                });
                return;
            }
            dlg->Input().RichEdit().setPlainText(QStringLiteral("re: ") + text.left(200));
            dlg->OnSendMessage(&dlg->Input().RichEdit());
        }
    });
    poll.start(20);
    const int rc = app.exec();
    core.reset();
    CDBManager::ReleaseInstance();
    return rc;
}
