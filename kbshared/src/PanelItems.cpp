/*
 * Joins a kind and an id into one key text, keeps it on a tree item and splits it again, and
 * checks site addresses by host and scheme. SetItemKey and ItemKey both use column 0, so a key is
 * found only there.
 */
#include "kbshared/PanelItems.h"

#include <QTreeWidgetItem>
#include <QUrl>

namespace kbshared {

// The header spells the role as a number without including Qt's definition; this stops the build
// if the two differ.
static_assert(kItemKeyRole == Qt::UserRole + 7);

QString MakeItemKey(const QString& kind, const QString& id) { return kind + QStringLiteral("~*") + id; }

bool SplitItemKey(const QString& key, QString& kind, QString& id) {
    // The first separator counts, so an id may contain "~*" but a kind may not.
    int at = key.indexOf(QLatin1String("~*"));
    if (at < 0) {
        kind.clear();
        id.clear();
        return false;
    }
    kind = key.left(at);
    id = key.mid(at + 2);
    return true;
}

void SetItemKey(QTreeWidgetItem* item, const QString& kind, const QString& id) {
    if (item) item->setData(0, kItemKeyRole, MakeItemKey(kind, id));
}

bool ItemKey(const QTreeWidgetItem* item, QString& kind, QString& id) {
    if (!item) {
        kind.clear();
        id.clear();
        return false;
    }
    return SplitItemKey(item->data(0, kItemKeyRole).toString(), kind, id);
}

bool IsOpenableSiteAddress(const QString& address) {
    QUrl url(address.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("ftp");
}

}  // namespace kbshared
