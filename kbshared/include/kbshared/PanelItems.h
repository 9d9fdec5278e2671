#pragma once
// What the panels' trees share: item keys "kind~*id" kept on the items, and the address
// schemes a site favourite may be opened with.
#include <QString>

class QTreeWidgetItem;

namespace kbshared {

// The item role that holds the key text.
constexpr int kItemKeyRole = 0x0100 + 7;  // Qt::UserRole + 7

QString MakeItemKey(const QString& kind, const QString& id);
// Splits at the first "~*"; false (both empty) without one.
bool SplitItemKey(const QString& key, QString& kind, QString& id);
void SetItemKey(QTreeWidgetItem* item, const QString& kind, const QString& id);
// False for a null item or one without a key.
bool ItemKey(const QTreeWidgetItem* item, QString& kind, QString& id);

// Only web and ftp addresses go to the desktop's opener: http, https and ftp.
bool IsOpenableSiteAddress(const QString& address);

}  // namespace kbshared
