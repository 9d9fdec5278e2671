/*
 * Holds the two menu tables and turns a picked entry into a channel command. Initialize sets the
 * selection that Entries and InvokeCommand depend on, so it has to come first. InvokeCommand runs
 * the start check before writing, and writes nothing when that check has just started qz.
 */
#include "shellmenu/MenuModels.h"

namespace shellmenu {

namespace {

MenuEntry Entry(unsigned offset, std::u16string text, std::string word) {
    std::u16string tip = text;
    return MenuEntry{offset, std::move(text), std::move(tip), std::move(word)};
}

}  // namespace

std::u16string MenuLabel(const std::u16string& text) {
    std::u16string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'&') {
            // Consuming both characters keeps the second from being read as a new marker: "A&&B"
            // gives "A&B", and "&&&X" gives "&X". A lone "&" at the end is dropped.
            if (i + 1 < text.size() && text[i + 1] == u'&') out.push_back(u'&'), ++i;
            continue;
        }
        out.push_back(text[i]);
    }
    return out;
}

void CContextMenuModel::Initialize(const std::vector<std::u16string>& paths) {
    // Anything but one absolute path also clears the previous path, so a later command cannot act
    // on an old selection.
    m_hasItem = paths.size() == 1 && !paths[0].empty() && paths[0][0] == u'/';
    m_path = m_hasItem ? paths[0] : std::u16string();
}

const std::vector<MenuEntry>& FileMenuTable() {
    // InvokeCommand uses the offset as an index into this vector, so an entry's offset must equal
    // its position.
    static const std::vector<MenuEntry> table = {Entry(0, u"&自动添加标签", "SMARTTAG"),
                                                 Entry(1, u"&智能关联", "SMARTASS"),
                                                 Entry(2, u"&QZ属性...", "QZATTRIB")};
    return table;
}

const std::vector<MenuEntry>& FolderMenuTable() {
    static const std::vector<MenuEntry> table = {Entry(0, u"&自动添加标签", "SMARTTAG"),
                                                 Entry(1, u"&添加QZ监控...", "ADDMONITOR")};
    return table;
}

std::vector<MenuEntry> TopToBottom(const std::vector<MenuEntry>& table) {
    // Only the order changes: offsets 0, 1, 2 come out as 2, 1, 0, and each entry still carries
    // the offset to invoke it with.
    return std::vector<MenuEntry>(table.rbegin(), table.rend());
}

std::vector<MenuEntry> CContextMenuModel::Entries() const {
    if (!m_hasItem) return {};
    return TopToBottom(m_table);
}

InvokeResult CContextMenuModel::InvokeCommand(unsigned offset) {
    // Both refusals come before the start check, so an invalid call shows no box and starts
    // nothing.
    if (offset >= m_table.size()) return InvokeResult::BadOffset;
    if (!m_hasItem) return InvokeResult::NoSelection;
    if (!ShouldWrite(m_check.Run(m_noticeOnTop))) return InvokeResult::Started;
    const std::u16string text = u"QZ:" + m_path;
    return m_channel.WriteCommand(m_table[offset].word, text) ? InvokeResult::Written : InvokeResult::WriteFailed;
}

CQZAttrib::CQZAttrib(CCommandChannel& channel, CStartCheck& check)
    : CContextMenuModel(FileMenuTable(), false, channel, check) {}

CFolderMonitor::CFolderMonitor(CCommandChannel& channel, CStartCheck& check)
    : CContextMenuModel(FolderMenuTable(), true, channel, check) {}

}  // namespace shellmenu
