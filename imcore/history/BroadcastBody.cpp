#include "BroadcastBody.h"

#include <QUrl>

namespace talkhub::history {

namespace {
const QString kOpen = QStringLiteral("/:<hy>");
const QString kClose = QStringLiteral("</hy>");
}  // namespace

tagBroadcastBody ParseBroadcastBody(const QString& body) {
    tagBroadcastBody out;
    out.text = body;
    const qsizetype open = body.indexOf(kOpen);
    if (open < 0) return out;
    out.hasLink = true;
    const qsizetype from = open + kOpen.size();
    const qsizetype close = body.indexOf(kClose, from);
    // Without a closing mark the address is empty and nothing is cut.
    if (close < 0) return out;
    out.address = body.mid(from, close - from);
    out.text.remove(kOpen + out.address + kClose);
    return out;
}

bool IsOpenableAddress(const QString& address) {
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

}  // namespace talkhub::history
