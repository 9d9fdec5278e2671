#pragma once
// The file side of qz_chatpeer's group windows (work group and temporary group alike):
// commands that send, receive and refuse files, and reports of what the window shows.
//
// Reports: "offer <list id> <hex of the UTF-8 name> <size>" for each file offered;
// "file <hex of the saved path>" for each received file's history row; "picture <name> <hex
// of the picture's path>" once a picture replaced its placeholder (first picture of a line
// only); "upload 1", or "upload 0 <hex of the tip>" when refused.
// Commands: "sendfile <hex path>" (sent at once), "receive <list id>" (into the receive
// folder), "refuse <list id>".
#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "GroupFileTrans.h"
#include "srvlink/DBManager.h"

namespace chatpeer {

inline void Say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

class FileReports {
public:
    // True when the verb is one of the file commands.
    template <class Dlg>
    bool Command(Dlg& dlg, const QString& verb, const QString& arg) {
        chatmsg::GroupFileSide& files = dlg.Files();
        if (verb == u"sendfile") {
            const auto before = dlg.FileList().Keys();
            const bool ok = files.SendFile(QString::fromUtf8(QByteArray::fromHex(arg.toLatin1())));
            // The list's "send" link, as the user clicks it.
            for (uint32_t key : dlg.FileList().Keys())
                if (std::find(before.begin(), before.end(), key) == before.end())
                    files.OnWindowMessage(chatmsg::kMsgFileSendUpload, key, 0);
            Say(ok ? std::string("upload 1") : "upload 0 " + files.LastTip().toUtf8().toHex().toStdString());
            return true;
        }
        if (verb == u"receive") return files.OnWindowMessage(chatmsg::kMsgFileReceive, arg.toUInt(), 0);
        if (verb == u"refuse") return files.OnWindowMessage(chatmsg::kMsgFileRefuse, arg.toUInt(), 0);
        return false;
    }

    // rows: the group's rows in the store; settled: no line waits in the window's queue;
    // pictures: the folder received pictures go to.
    template <class Dlg>
    void Poll(Dlg& dlg, const std::vector<tagMSG_DBITEM>& rows, uint32_t self, bool settled, const QString& pictures) {
        chatmsg::GroupFileSide& files = dlg.Files();
        for (uint32_t key : dlg.FileList().Keys()) {
            if (m_offers.count(key)) continue;
            const tagFileTransItem* item = files.Trans().FindDownloadFile(key);
            if (!item) continue;
            m_offers.insert(key);
            Say("offer " + std::to_string(key) + " " + Hex(item->fileName) + " " + std::to_string(item->size));
        }
        for (const tagMSG_DBITEM& row : rows) {
            const std::string path = Between(row.message, "/:<fo>", "</fo>");
            if (!path.empty() && m_files.insert(row.uid).second) Say("file " + Hex(path));
        }
        // A placeholder seen waiting is reported with the path its picture took in the view.
        const auto& waiting = files.WaitingImageIds();
        for (const auto& [name, id] : waiting) m_awaited.emplace(name, id);
        for (auto it = m_awaited.begin(); it != m_awaited.end();) {
            if (waiting.count(it->first)) {
                ++it;
                continue;
            }
            m_pictures.insert(it->first);
            Say("picture " + it->first + " " + Hex(dlg.View().GetImagePath(it->second)));
            it = m_awaited.erase(it);
        }
        // One never seen waiting was there before its line or came between two looks.
        if (!settled) return;
        for (const tagMSG_DBITEM& row : rows) {
            if (row.from.id == self) continue;
            for (const char* open : {"/:<bo>", "/:<gifo>"}) {
                const std::string name = Between(row.message, open, open[3] == 'b' ? "</bo>" : "</gifo>");
                if (name.empty() || m_pictures.count(name) || waiting.count(name) || m_awaited.count(name)) continue;
                m_pictures.insert(name);
                Say("picture " + name + " " + Hex((pictures + QString::fromStdString(name)).toStdString()));
            }
        }
    }

private:
    static std::string Hex(const std::string& s) { return QByteArray::fromStdString(s).toHex().toStdString(); }
    // The text between the first open mark and the close mark after it.
    static std::string Between(const std::string& s, const std::string& open, const std::string& close) {
        const size_t at = s.find(open);
        if (at == std::string::npos) return {};
        const size_t end = s.find(close, at + open.size());
        return end == std::string::npos ? std::string() : s.substr(at + open.size(), end - at - open.size());
    }

    std::set<uint32_t> m_offers, m_files;
    std::map<std::string, int> m_awaited;
    std::set<std::string> m_pictures;
};

}  // namespace chatpeer
