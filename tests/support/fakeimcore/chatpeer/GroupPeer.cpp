// qz_chatpeer's group mode: one work-group window, signed in with a password through the
// loopback connection server; the group record and the members' names go into its store
// from the command line, the member list comes from the server.
//
// Reports, one a line: "ready" once the window holds the member list; for each line of
// another member shown there "line <hex of the UTF-8 text> <font face hex> <rows of that
// text in the store>"; "members <id>:<role>,..." (persons in id order, role 0 creator,
// 1 manager, 2 member) whenever the pane changes; "box <hex text>" for each message box
// (answered OK or Yes); "dropped", "relinked", "sent <n>", and "bye" at the end.
// Input, one a line: "send <hex UTF-8 text>", "manager <id>", "leave", "drop-link",
// "relink", "quit". Files and pictures: FileReports.h.
#include <QApplication>
#include <QCommandLineParser>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

#include "ChatmsgLib.h"
#include "DlgGroupMsg.h"
#include "DlgMulStepStyMemList.h"
#include "FakeIMCore.h"
#include "FileReports.h"
#include "StdinCommands.h"
#include "MemberListCtrl.h"
#include "srvlink/DBManager.h"

namespace {

void Report(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

std::string Hex(const std::string& s) { return QByteArray::fromStdString(s).toHex().toStdString(); }

size_t Ends(const fakeimcore::FakeIMCore& core, const char* cmd) {
    size_t n = 0;
    for (const CCmdPacket& p : core.Received()) n += p.GetCmd() == cmd;
    return n;
}

}  // namespace

int RunGroupPeer(QApplication& app, const QCommandLineParser& args, std::unique_ptr<fakeimcore::FakeIMCore>& core,
                 const tagUserInfo& me) {
    const uint32_t group = args.value(QStringLiteral("group")).toUInt();
    const uint16_t port = uint16_t(args.value(QStringLiteral("port")).toUInt());
    CDBManager* db = CDBManager::GetInstance();
    CCmdPacket item("XNS_GROUP", "GROUP_ITEM", 0, 0);
    item.PutAttribUL("groupid", group);
    item.PutAttrib("groupname", args.value(QStringLiteral("group-name")).toStdString());
    db->UpdateGroupItem(item);
    // "--member id:name:depart", one for each member the store should know.
    for (const QString& m : args.values(QStringLiteral("member"))) {
        const QStringList f = m.split(u':');
        if (f.size() < 2) continue;
        tagUserInfo u;
        u.userid = f[0].toUInt();
        u.realname = f[1].toStdString();
        if (f.size() > 2) u.depart = f[2].toStdString();
        u.status = 0;
        db->UpdateUserItem(u);
        db->UpdateUserStatus(u.userid, 0);
    }
    core->SetPermission(1078, 1);
    core->SetSignIn(args.value(QStringLiteral("account")).toStdString(),
                    args.value(QStringLiteral("password")).toStdString());
    chatmsg::SetMessageBoxHandler([](QWidget*, const QString& text, const QString&, unsigned style) {
        Report("box " + Hex(text.toStdString()));
        return (style & chatmsg::MB_YESNO) ? chatmsg::IDYES : 1;
    });
    if (!core->Connect(port)) return 4;

    auto* manager = static_cast<CImDlgManager*>(core->Manager());
    auto window = [&]() { return dynamic_cast<CDlgGroupMsg*>(manager->FindGroupMsgDlg(group)); };
    auto pane = [&]() -> CDlgMulStepStyMemList* {
        CDlgGroupMsg* dlg = window();
        return dlg ? dynamic_cast<CDlgMulStepStyMemList*>(dlg->Members()) : nullptr;
    };

    enum class Stage { signing, members, ready } stage = Stage::signing;
    size_t leaveEnds = 0;      // "USER_LEAVE_MSG_END"s seen before the current sign-in
    size_t finishes = 0;       // member-list ends seen before asking
    bool relinking = false, quitting = false;
    std::set<uint32_t> seen;
    std::string members;
    chatpeer::FileReports files;
    std::u16string pictureDir;
    core->GetImageCacheDir(pictureDir);
    const QString pictures = QString::fromStdU16String(pictureDir);

    auto quit = [&] {
        quitting = true;
        QTimer::singleShot(0, [&] {
            core.reset();
            Report("bye");
            app.quit();
        });
    };
    auto command = [&](const QString& line) {
        const QString verb = line.section(u' ', 0, 0), arg = line.section(u' ', 1);
        CDlgGroupMsg* dlg = window();
        if (verb == u"quit") return quit();
        if (verb == u"drop-link") {
            core->ReleaseLink();
            core->Notify(CHATMSG_DISCONNECT);
            return Report("dropped");
        }
        if (verb == u"relink") {
            leaveEnds = Ends(*core, "USER_LEAVE_MSG_END");
            relinking = core->Connect(port);
            return;
        }
        if (!dlg || files.Command(*dlg, verb, arg)) return;
        if (verb == u"send") {
            dlg->Left().Input().RichEdit().setPlainText(QString::fromUtf8(QByteArray::fromHex(arg.toLatin1())));
            Report("sent " + std::to_string(dlg->OnSendMessage(&dlg->Left().Input().RichEdit())));
        } else if (verb == u"manager") {
            CDlgMulStepStyMemList* p = pane();
            if (!p) return;
            for (const tagGROUP_MEMBER_ITEM& r : p->MemberList().Records())
                if (r.type == 0 && r.userid == arg.toUInt()) {
                    CCmdPacket set = chatmsg::MakeSetMemberTypePacket(me.userid, r);
                    dlg->SendCmdpacket(set);
                }
        } else if (verb == u"leave") {
            dlg->OnExitGroup();
        }
    };

    chatpeer::StdinCommands input(quitting, command);

    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (quitting) return;
        if (relinking && Ends(*core, "USER_LEAVE_MSG_END") > leaveEnds) {
            relinking = false;
            Report("relinked");
        }
        if (stage == Stage::signing && Ends(*core, "USER_LEAVE_MSG_END") > 0) {
            core->OpenGroupMsgDlg(group);
            finishes = Ends(*core, "GET_GROUP_MEMBER_FINISH");
            core->AskGroupMembers(group);
            stage = Stage::members;
        }
        if (stage == Stage::members && Ends(*core, "GET_GROUP_MEMBER_FINISH") > finishes) {
            stage = Stage::ready;
            Report("ready");
        }
        if (core->KeptGroup(group) > 0) core->OpenGroupMsgDlg(group);
        if (stage != Stage::ready) return;
        if (CDlgMulStepStyMemList* p = pane()) {
            std::map<uint32_t, int> roles;
            for (const tagGROUP_MEMBER_ITEM& r : p->MemberList().Records())
                if (r.type == 0) roles[r.userid] = int(r.userrole);
            std::string now;
            for (auto& [id, role] : roles) now += (now.empty() ? "" : ",") + std::to_string(id) + ":" + std::to_string(role);
            if (now != members) Report("members " + (members = now));
        }
        std::list<tagMSG_DBITEM> list;
        db->SelectMsgItemGroup(group, 0, 100000, list);
        std::vector<tagMSG_DBITEM> rows(list.begin(), list.end());
        std::sort(rows.begin(), rows.end(), [](const tagMSG_DBITEM& a, const tagMSG_DBITEM& b) { return a.uid < b.uid; });
        for (const tagMSG_DBITEM& row : rows) {
            if (row.from.id == me.userid || !seen.insert(row.uid).second) continue;
            size_t same = 0;
            for (const tagMSG_DBITEM& r : rows) same += r.message == row.message;
            Report("line " + Hex(row.message) + " " + Hex(row.fontface) + " " + std::to_string(same));
        }
        if (CDlgGroupMsg* dlg = window()) files.Poll(*dlg, rows, me.userid, true, pictures);
    });
    poll.start(20);
    return app.exec();
}
