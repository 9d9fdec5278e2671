/*
 * Turns user actions on shares into requests to the server router and passes stored share changes
 * on to the view code. The share table is read by row index, and a receiver's share is changed by
 * sending a copy of the row with that receiver's type and id filled in. Sharing asks the picker
 * for receivers, while modifying compares the picker's answer with the rows already stored.
 * Answers come back separately through OnDataEvent, which splits them by owner. Opening,
 * downloading and copying to the own disk go through the disk controller instead.
 */
#include "ShareCtrl.h"

#include <cstdlib>

#include <QTreeWidgetItem>
#include <QWidget>

#include "DlgSyncFolders.h"
#include "qzbase/QZText.h"
#include "qzcloud/DiskCtrl.h"
#include "qzcloud/QZCloudDB.h"
#include "qzcloud/QZCloudFileTrans.h"
#include "qzcloud/QZCloudSeverMsgRouter.h"
#include "../service/CloudLog.h"

namespace {
CAppLog& Log() { return CloudLog(); }

// Folds only A to Z; other letters stay as they are, so they must match exactly when extensions
// are compared.
std::u16string Lower(std::u16string s) {
    for (auto& c : s)
        if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
    return s;
}

// The text after the last '.' of the name part; empty without a dot.
std::u16string Extension(const std::u16string& path) {
    const auto slash = path.find_last_of(u"/\\");
    const auto dot = path.rfind(u'.');
    // A dot before the last slash belongs to a folder: "a.b/c" has no extension, while "a/b.c"
    // gives "c".
    if (dot == std::u16string::npos || (slash != std::u16string::npos && dot < slash)) return {};
    return path.substr(dot + 1);
}
}  // namespace

// The pointers are kept but not deleted by the destructor, so their lifetime is the creator's
// business. The table is initialised from the parameter because m_table is declared, and so built,
// before m_db.
CShareCtrl::CShareCtrl(QZCloudSeverMsgRouter* router, CQZCloudDB* db, CDiskCtrl* disk, IShareEnv* env)
    : m_table(db), m_router(router), m_db(db), m_disk(disk), m_env(env) {}

CShareCtrl::~CShareCtrl() {
    m_colleagues.clear();
    m_departs.clear();
    m_groups.clear();
}

uint32_t CShareCtrl::GetMyUserID() { return m_env ? m_env->MyUserId() : 0; }

tagCloudShareInfo CShareCtrl::Row(int index) const {
    tagCloudShareInfo row;
    // A failed lookup gives a fresh default row, so callers needing to tell "not found" from a
    // real row must call GetInfoByIndex themselves.
    if (m_table.GetInfoByIndex(index, row) == 0) return tagCloudShareInfo{};
    return row;
}

// State 1 grants the share and state 0 withdraws it; the notice flag is set only for a grant.
// Folders and files use different requests, chosen by the row's folder field.
bool CShareCtrl::SendShare(const std::string& receiver, uint8_t state, const tagCloudShareInfo& row) {
    if (!m_router) return false;
    const bool notice = state == 1;
    return row.folder == 1 ? m_router->ReqDocumentShare(row, state, receiver, notice)
                           : m_router->ReqFileShare(row, state, receiver, notice);
}

void CShareCtrl::ShareItem(int diskIndex) {
    if (!m_disk || !m_env) return;
    tagCloudItemInfo item;
    if (m_disk->Items().GetInfoByIndex(diskIndex, item) == 0) return;
    tagCloudShareInfo row;
    // Copies only the disk item part of the row; the share type and receiver are filled in for
    // each request below.
    static_cast<tagCloudItemInfo&>(row) = item;
    row.userId = GetMyUserID();
    if (!m_env->HasPicker()) {
        Log().error("get GetDepartNotifyObj error");
        return;
    }
    ShareReceivers picks;
    if (!m_env->Pick(picks)) return;
    // Works on a copy, so one receiver's type and id never carry over into the next request.
    auto send = [&](uint32_t type, uint32_t friendId, const std::string& name) {
        tagCloudShareInfo r = row;
        r.shareType = type;
        r.friendId = friendId;
        SendShare(name, 1, r);
    };
    for (const auto& [id, name] : picks.departs) send(1, id, name);
    for (const auto& [id, name] : picks.groups) send(2, id, name);
    for (const auto& [id, name] : picks.users) send(0, id, name);
    if (picks.everyone) send(3, 0, {});
}

// Rebuilds the present receivers from the stored rows, shows them as picked and sends only the
// differences, so unchanged receivers get no new request.
void CShareCtrl::DoModifyShare(int index) {
    tagCloudShareInfo row;
    if (m_table.GetInfoByIndex(index, row) == 0) {
        Log().error("DoModifyShare error index=%d", index);
        return;
    }
    if (!m_env) return;
    std::vector<tagCloudShareInfo> rows;
    m_table.GetSubInfos(rows, index);
    ShareReceivers had;
    for (const auto& r : rows) {
        if (r.shareType == 1) {
            std::string name;
            // The name is only for display; the later comparison goes by id, so an empty name does
            // no harm there.
            m_env->DepartName(r.friendId, name);
            had.departs[r.friendId] = name;
        } else if (r.shareType == 2) {
            std::string name;
            m_env->GroupName(r.friendId, name);
            had.groups[r.friendId] = name;
        } else if (r.shareType == 3 && r.friendId == 0) {
            had.everyone = true;
        } else {
            had.users[r.friendId] = m_env->UserRealName(r.friendId);
        }
    }
    if (!m_env->HasPicker()) {
        Log().error("get GetDepartNotifyObj error");
        return;
    }
    // The picker edits this copy; the old set must stay untouched as the base of the comparison.
    ShareReceivers picks = had;
    if (!m_env->Pick(picks)) return;
    auto send = [&](uint32_t type, uint32_t friendId, const std::string& name, uint8_t state) {
        tagCloudShareInfo r = row;
        r.shareType = type;
        r.friendId = friendId;
        SendShare(name, state, r);
    };
    // Takes the old receivers by value because it uses them up. With old 5 and 7 and picked 7 and
    // 9, 7 is erased silently, 9 is sent with state 1, and the remaining 5 is sent with state 0.
    auto diff = [&](uint32_t type, const std::map<uint32_t, std::string>& picked, std::map<uint32_t, std::string> left) {
        for (const auto& [id, name] : picked) {
            if (left.erase(id) == 0) send(type, id, name, 1);
        }
        for (const auto& [id, name] : left) send(type, id, {}, 0);
    };
    diff(1, picks.departs, had.departs);
    diff(2, picks.groups, had.groups);
    diff(0, picks.users, had.users);
    if (picks.everyone != had.everyone) send(3, 0, {}, picks.everyone ? 1 : 0);
}

void CShareCtrl::CancelShare(int index) {
    std::vector<tagCloudShareInfo> rows;
    m_table.GetSubInfos(rows, index);
    for (const auto& r : rows) SendShare({}, 0, r);
}

// Only codes 8 and 9 carry share rows; for these the item must really be a tagCloudShareInfo, as
// the cast is unchecked. Other codes and a missing item still return true, and only a null notice
// returns false.
bool CShareCtrl::OnDataEvent(tagCloudNotify* notify) {
    if (!notify) return false;
    if (notify->code != 8 && notify->code != 9) return true;
    if (!notify->item) return true;
    const auto& row = *static_cast<const tagCloudShareInfo*>(notify->item);
    const bool add = notify->extra != 0;
    if (row.userId == GetMyUserID()) {
        OnMyShareChanged(row, add);
        // An own top-level share to a group or department also goes to the root list, but only
        // once that page has been loaded.
        if (row.parentId == 0 && ((row.shareType == 2 && m_groupLoaded) || (row.shareType == 1 && m_departLoaded)))
            AddRootShareInfo(row);
    } else {
        OnOtherShareChanged(row, add);
    }
    return true;
}

std::vector<uint32_t> CShareCtrl::SplitIDList(const std::string& text) {
    std::vector<uint32_t> ids;
    size_t start = 0;
    while (start < text.size()) {
        size_t comma = text.find(',', start);
        // The last piece may lack a comma; taking the text's end puts start past the size and ends
        // the loop.
        if (comma == std::string::npos) comma = text.size();
        const std::string piece = text.substr(start, comma - start);
        if (!piece.empty()) ids.push_back(static_cast<uint32_t>(std::strtoul(piece.c_str(), nullptr, 10)));
        start = comma + 1;
    }
    return ids;
}

void CShareCtrl::RefreshShareView(int showType, int folderIndex) {
    if (!m_router) return;
    // Inside a folder only that folder is requested, under its owner's id; the show type matters
    // only at the top level.
    if (folderIndex != 0) {
        tagCloudShareInfo row;
        if (m_table.GetInfoByIndex(folderIndex, row) != 0)
            m_router->ReqUpdateDocument(row.id, row.userId);
        else
            Log().error("not find share index info  ifolderindex=%u ishowtype=%d", unsigned(folderIndex), showType);
        return;
    }
    if (showType == 1) {
        m_router->ReqUpdateShareMe();
    } else if (showType == 2) {
        m_router->ReqUpdateDepartShare();
    } else if (showType == 3) {
        std::string ids;
        if (!m_env || !m_env->MyGroupIds(ids)) return;
        const auto groups = SplitIDList(ids);
        if (groups.empty()) return;
        for (uint32_t g : groups) m_router->ReqUpdateGroupShare(g);
        m_router->ReqUpdateGroupShare(0);
    }
}

void CShareCtrl::RefreshMyShares() {
    if (!m_router) return;
    if (m_myShareFolder == 0) {
        m_router->ReqUpdateMyShare();
        return;
    }
    tagCloudShareInfo row;
    // A row that has gone or is not a folder causes no request.
    if (m_table.GetInfoByIndex(m_myShareFolder, row) != 0 && row.folder == 1)
        m_router->ReqUpdateDocument(row.id, row.userId);
}

bool CShareCtrl::IsFileShare(int index) const { return Row(index).folder != 1; }
bool CShareCtrl::IsMyShare(int index) { return Row(index).userId == GetMyUserID(); }
bool CShareCtrl::IsRootShare(int index) const { return Row(index).parentId == 0; }

bool CShareCtrl::OpenShareFile(int index) {
    const tagCloudShareInfo row = Row(index);
    if (row.folder == 1 || row.id == 0 || !m_disk) return false;
    std::u16string path;
    if (!m_disk->OpenDiskFile(row.id, path) || path.empty()) return false;
    if (m_env) m_env->OpenLocalFile(path);
    return true;
}

std::u16string CShareCtrl::DownloadFilter(const std::u16string& fileName) {
    const std::u16string ext = Extension(fileName);
    if (ext.empty()) return u"All Files (*.*)|*.*||";
    return ext + u" Files (*." + ext + u")|*." + ext + u"|All Files (*.*)|*.*||";
}

// For "a.txt", "b" becomes "b.txt" and "b.TXT" stays. "b.doc" becomes "b.doc.txt" under filter 1
// but stays under another filter, where the user's own ending is respected.
std::u16string CShareCtrl::DownloadPath(const std::u16string& fileName, const std::u16string& chosen, int filter) {
    const std::u16string ext = Extension(fileName);
    const std::u16string typed = Extension(chosen);
    if (ext.empty()) return chosen;
    if (!typed.empty() && Lower(typed) != Lower(ext) && filter == 1) return chosen + u"." + ext;
    if (typed.empty()) return chosen + u"." + ext;
    return chosen;
}

void CShareCtrl::DownloadShareFile(const std::u16string& name, int index) {
    if (!m_prompt || !m_disk) return;
    int filter = 1;
    const std::u16string chosen = m_prompt->SaveFileDialog(name, DownloadFilter(name), filter);
    // An empty path means nothing was chosen, so no transfer is created.
    if (chosen.empty()) return;
    tagCloudDownloadInfo info;
    info.path = QZ_Base::UnicodeToUtf8(DownloadPath(name, chosen, filter));
    info.id = Row(index).id;
    info.tag = 0;
    m_disk->Transfers().CreateDownloadDiskFile(info);
}

void CShareCtrl::ShowAddToDisk(int index) {
    if (!m_addToDisk) return;
    // The dialog must exist before its tree is used, and the old folders are cleared before
    // filling, or reopening would show them twice.
    if (!m_addToDisk->IsCreated()) m_addToDisk->Create();
    m_addToDisk->ClearFolders();
    m_addToDisk->SetShareIndex(index);
    QTreeWidgetItem* root = m_addToDisk->Tree()->topLevelItemCount() ? m_addToDisk->Tree()->topLevelItem(0) : nullptr;
    FillAddToDiskTree(0, root);
    const QPoint corner = m_anchor ? m_anchor->geometry().topLeft() : QPoint();
    m_addToDisk->setGeometry(corner.x() + 160, corner.y() + 120, 306, 349);
    if (root) root->setExpanded(true);
    m_addToDisk->show();
}

// Adds the subfolders depth first, each new item becoming the parent for the next level. A null
// node ends that branch, and the folder records must not form a loop, since nothing else stops the
// recursion.
void CShareCtrl::FillAddToDiskTree(uint32_t folderId, QTreeWidgetItem* node) {
    if (!m_disk || !m_addToDisk || !node) return;
    std::vector<tagCloudItemInfo> folders;
    m_disk->Items().GetSubFolderInfos(folderId, folders);
    for (const auto& f : folders)
        FillAddToDiskTree(f.id, m_addToDisk->InsertFolderItem(node, QString::fromStdString(f.name), f.id));
}
