// qz_chatpeer's temporary-group mode: signed in through the loopback connection server, it
// creates a temporary group or joins one at its first line (the window opens as the IM core
// opens it, event 11), says lines, renames and leaves, and reports what its window shows.
// The members' names go into its store from the command line ("--member id:name:depart").
//
// Reports, one a line: "ready" once signed in; "group <id>" when the window has its server
// id; "members <id>,..." (persons in id order) whenever the ready window's list changes;
// "name <hex of the UTF-8 name>" whenever the group's name changes; for each line of another
// member once the view shows it "line <hex text> <rows of that text in the store> <times the
// view shows it>"; "closed" when the window is gone; "sent <n>", "renamed <0|1>", "dropped",
// "relinked", and "bye" at the end.
// Input, one a line: "create <id>,<id>,...", "send <hex UTF-8 text>", "rename <hex name>",
// "leave", "drop-link", "relink", "quit". Files and pictures: FileReports.h.
#include <QApplication>
#include <QCommandLineParser>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <set>

#include "ChatmsgLib.h"
#include "DlgTempGroupMsg.h"
#include "FakeIMCore.h"
#include "FileReports.h"
#include "StdinCommands.h"
#include "srvlink/DBManager.h"

namespace {

void Report(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

std::string Hex(const QString& s) { return s.toUtf8().toHex().toStdString(); }
QString Unhex(const QString& s) { return QString::fromUtf8(QByteArray::fromHex(s.toLatin1())); }

const QRegularExpression kToken(QStringLiteral("/:<(\\w+)>.*?</\\1>"));

size_t Count(const fakeimcore::FakeIMCore& core, const char* cmd) {
    size_t n = 0;
    for (const CCmdPacket& p : core.Received()) n += p.GetCmd() == cmd;
    return n;
}

}  // namespace

int RunTempPeer(QApplication& app, const QCommandLineParser& args, std::unique_ptr<fakeimcore::FakeIMCore>& core,
                const tagUserInfo& me) {
    const uint16_t port = uint16_t(args.value(QStringLiteral("port")).toUInt());
    CDBManager* db = CDBManager::GetInstance();
    std::map<uint32_t, tagUserInfo> people;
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
        people[u.userid] = u;
    }
    core->SetPermission(1063, 1);
    core->SetPermission(1078, 1);
    chatmsg::SetMessageBoxHandler([](QWidget*, const QString&, const QString&, unsigned style) {
        return (style & chatmsg::MB_YESNO) ? chatmsg::IDYES : 1;
    });
    if (!core->Connect(port)) return 4;

    auto* manager = static_cast<CImDlgManager*>(core->Manager());
    uint32_t group = 0;         // the group this peer is in, once known
    bool created = false;       // this peer created it: its window has no id until the answer
    bool opened = false, closed = false, ready = false, relinking = false, quitting = false;
    size_t leaveEnds = 0;
    std::string members, name;
    std::set<uint32_t> seen;
    chatpeer::FileReports files;
    std::u16string pictureDir;
    core->GetImageCacheDir(pictureDir);
    const QString pictures = QString::fromStdU16String(pictureDir);

    QPointer<CDlgTempGroupMsg> creating;  // this peer's new window until the server numbers it
    auto window = [&]() -> CDlgTempGroupMsg* {
        if (group) return dynamic_cast<CDlgTempGroupMsg*>(manager->FindTempGroupMsgDlg(group));
        return created ? creating.data() : nullptr;
    };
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
        if (verb == u"quit") return quit();
        if (verb == u"drop-link") {
            core->ReleaseLink();
            core->Notify(CHATMSG_DISCONNECT);
            return Report("dropped");
        }
        if (verb == u"relink") {
            leaveEnds = Count(*core, "USER_LEAVE_MSG_END");
            relinking = core->Connect(port);
            return;
        }
        if (verb == u"create") {
            std::list<tagInviteItem> items;
            for (const QString& id : arg.split(u',', Qt::SkipEmptyParts)) {
                tagInviteItem i;
                i.type = kInviteUser;
                i.id = id.toUInt();
                i.userinfo = people.count(i.id) ? people[i.id] : tagUserInfo{};
                i.userinfo.userid = i.id;
                items.push_back(i);
            }
            // The peer turns to the new group.
            created = true;
            group = 0;
            opened = closed = false;
            members.clear();
            name.clear();
            core->Notify(CHATMSG_CREATE_TEMPGROUP, &items);
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<CDlgTempGroupMsg*>(w); d && d->GetGroupID() == 0) creating = d;
            return;
        }
        CDlgTempGroupMsg* dlg = window();
        if (!dlg || files.Command(*dlg, verb, arg)) return;
        if (verb == u"send") {
            dlg->Left().Input().RichEdit().setPlainText(Unhex(arg));
            Report("sent " + std::to_string(dlg->OnSendMessage(&dlg->Left().Input().RichEdit())));
        } else if (verb == u"rename") {
            Report(std::string("renamed ") + (dlg->RenameGroup(Unhex(arg)) ? "1" : "0"));
        } else if (verb == u"leave") {
            dlg->OnExitGroup();
        }
    };

    chatpeer::StdinCommands input(quitting, command);

    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (quitting) return;
        if (!ready && Count(*core, "USER_LEAVE_MSG_END") > 0) {
            ready = true;
            Report("ready");
        }
        if (relinking && Count(*core, "USER_LEAVE_MSG_END") > leaveEnds) {
            relinking = false;
            Report("relinked");
        }
        // A group this peer was asked into is learnt from its first line; the window opens
        // then, as the IM core opens it.
        if (!group && !created)
            for (const CCmdPacket& p : core->Received())
                if (p.GetXns() == "XNS_TEMP_GROUP" && (p.GetCmd() == "TEMP_GROUP_MSG" || p.GetCmd() == "FETCH_LEAVEWORD"))
                    group = p.GetAttribUL("groupid");
        if (group && !closed && core->KeptTemp(group) > 0) core->OpenTempGroup(group);
        CDlgTempGroupMsg* dlg = window();
        if (!dlg) {
            if (opened && !closed) {
                closed = true;
                Report("closed");
            }
            return;
        }
        if (!group && dlg->GetGroupID()) group = dlg->GetGroupID();
        if (!group) return;
        if (!opened) {
            opened = true;
            Report("group " + std::to_string(group));
        }
        if (dlg->GroupName().toStdString() != name && !dlg->GroupName().isEmpty()) {
            name = dlg->GroupName().toStdString();
            Report("name " + Hex(dlg->GroupName()));
        }
        if (dlg->IsReady()) {
            std::set<uint32_t> ids;
            for (const tagGROUP_MEMBER_ITEM& m : dlg->MemberItems())
                if (m.type == 0) ids.insert(m.userid);
            std::string now;
            for (uint32_t id : ids) now += (now.empty() ? "" : ",") + std::to_string(id);
            if (now != members) Report("members " + (members = now));
        }
        std::list<tagMSG_DBITEM> list;
        db->SelectMsgItem(tagCmdPacketKey(group), RES_MSG_TEMPGROUP, "0", "9", 1, 100000, list);
        std::vector<tagMSG_DBITEM> rows(list.begin(), list.end());
        std::sort(rows.begin(), rows.end(), [](const tagMSG_DBITEM& a, const tagMSG_DBITEM& b) { return a.uid < b.uid; });
        const QString shownText = dlg->View().Viewer().toPlainText();
        for (const tagMSG_DBITEM& row : rows) {
            if (row.from.id == me.userid || row.message.empty() || seen.count(row.uid)) continue;
            const QString text = QString::fromStdString(row.message);
            if (text.startsWith(QStringLiteral("/:<sys>"))) continue;  // a file line
            // Pictures and faces show as pictures: the rest of the text is looked for.
            const QString visible = QString(text).remove(kToken).trimmed();
            const int shown = visible.isEmpty() ? int(dlg->QueuedLines() == 0) : int(shownText.count(visible));
            if (shown == 0) continue;  // still in the window's queue
            seen.insert(row.uid);
            size_t same = 0;
            for (const tagMSG_DBITEM& r : rows) same += r.message == row.message;
            Report("line " + Hex(text) + " " + std::to_string(same) + " " + std::to_string(shown));
        }
        files.Poll(*dlg, rows, me.userid, dlg->QueuedLines() == 0, pictures);
    });
    poll.start(20);
    return app.exec();
}
