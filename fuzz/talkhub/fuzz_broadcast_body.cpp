// Received broadcast bodies (UTF-8, possibly broken) through the link parser: every whole link
// token of its address that the body holds is cut from the text, in one pass from the left
// (what the cuts bring together stays, as the pop-up shows it), a body without the opening
// mark is left as it is, and only web addresses are ever offered for opening.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QString>
#include <QUrl>

#include "BroadcastBody.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString in = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const talkhub::history::tagBroadcastBody body = talkhub::history::ParseBroadcastBody(in);
    const QString open = QStringLiteral("/:<hy>");
    if (!in.contains(open)) {
        if (body.hasLink || body.text != in || !body.address.isEmpty()) std::abort();
        return 0;
    }
    if (!body.hasLink) std::abort();
    if (!body.address.isEmpty()) {
        const QString token = open + body.address + QStringLiteral("</hy>");
        QString cut;
        qsizetype at = 0;
        for (qsizetype found; (found = in.indexOf(token, at)) >= 0; at = found + token.size()) cut += in.mid(at, found - at);
        cut += in.mid(at);
        if (body.text != cut) std::abort();
    }
    if (body.text.size() > in.size()) std::abort();
    if (talkhub::history::IsOpenableAddress(body.address)) {
        const QString scheme = QUrl(body.address.trimmed()).scheme().toLower();
        if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) std::abort();
    }
    return 0;
}
