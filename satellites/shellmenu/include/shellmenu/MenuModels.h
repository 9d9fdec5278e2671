#pragma once
// The file manager's context-menu entries: CQZAttrib for a file, CFolderMonitor for a
// folder. Each entry has its offset in the handler's table; picking one makes sure qz
// runs and writes "QZ:" + the item's full path into the entry's command area.
#include <string>
#include <vector>

#include "shellmenu/CommandChannel.h"
#include "shellmenu/StartCheck.h"

namespace shellmenu {

struct MenuEntry {
    unsigned offset;     // in the handler's table
    std::u16string text; // with its "&" mnemonic
    std::u16string tip;  // the help text the menu shows for it
    std::string word;    // the command area
};

// The entry text without mnemonic markers ("&&" stays one "&").
std::u16string MenuLabel(const std::u16string& text);

// The tables by offset, and the order the menu shows them in (each entry goes in at the
// same position, so the highest offset ends up on top).
const std::vector<MenuEntry>& FileMenuTable();    // CQZAttrib
const std::vector<MenuEntry>& FolderMenuTable();  // CFolderMonitor
std::vector<MenuEntry> TopToBottom(const std::vector<MenuEntry>& table);

enum class InvokeResult { Written, Started, BadOffset, NoSelection, WriteFailed };

class CContextMenuModel {
public:
    virtual ~CContextMenuModel() = default;

    // The selection as the file manager hands it: only a selection of exactly one item
    // gets entries, since every command names one item.
    void Initialize(const std::vector<std::u16string>& paths);
    bool HasItem() const { return m_hasItem; }
    const std::u16string& Path() const { return m_path; }

    // The entries top to bottom (none without a single item).
    std::vector<MenuEntry> Entries() const;
    // Every entry of the table, by offset.
    const std::vector<MenuEntry>& Table() const { return m_table; }

    InvokeResult InvokeCommand(unsigned offset);

protected:
    CContextMenuModel(std::vector<MenuEntry> table, bool noticeOnTop, CCommandChannel& channel, CStartCheck& check)
        : m_table(std::move(table)), m_noticeOnTop(noticeOnTop), m_channel(channel), m_check(check) {}

private:
    std::vector<MenuEntry> m_table;
    bool m_noticeOnTop;
    CCommandChannel& m_channel;
    CStartCheck& m_check;
    bool m_hasItem = false;
    std::u16string m_path;
};

// Files: "&QZ属性...", "&智能关联", "&自动添加标签" top to bottom.
class CQZAttrib : public CContextMenuModel {
public:
    CQZAttrib(CCommandChannel& channel, CStartCheck& check);
};

// Folders: "&添加QZ监控...", "&自动添加标签" top to bottom.
class CFolderMonitor : public CContextMenuModel {
public:
    CFolderMonitor(CCommandChannel& channel, CStartCheck& check);
};

}  // namespace shellmenu
