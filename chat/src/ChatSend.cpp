/*
 * Prepares the text of outgoing chat lines and the short texts of the window's header. MsgBudget
 * tells how many bytes a packet leaves for its message, and CutPieces takes such a limit and
 * splits the text to it. Both rest on byte counts made here, which must agree with how packets are
 * really encoded, or pieces could outgrow a frame. The functions keep no state between calls.
 */
#include "ChatSend.h"

#include <QUuid>

#include <algorithm>

#include "ChatmsgLib.h"
#include "skin/MsgMarkup.h"

namespace chatmsg {

QString NewPictureName(const QString& extension) {
    return QUuid::createUuid().toString(QUuid::Id128) + u'.' + extension;
}

// Counts without encoding. "a>é" takes 1 + 3 + 2 = 6 bytes.
size_t PacketValueBytes(QStringView text) {
    size_t n = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c == u'>') n += 3;
        else if (c < 0x80) n += 1;
        else if (c < 0x800) n += 2;
        else if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
            // A surrogate pair is one character of 4 bytes, so its second half is skipped. A lone
            // half falls through to the 3 bytes of the last branch.
            n += 4;
            ++i;
        } else n += 3;
    }
    return n;
}

size_t PacketBytes(const CCmdPacket& packet) {
    int data = 0;
    packet.GetAttribDT(data);
    // A negative data length counts as none; cast to size_t as it is, it would become a huge
    // number.
    return 1 + 4 + packet.TextSize() + 1 + size_t(std::max(data, 0));
}

void FillPictureTokens(QString& text, QStringView open, QStringView close, const std::function<QString()>& make) {
    qsizetype at = 0;
    while ((at = text.indexOf(open, at)) >= 0) {
        const qsizetype after = at + open.size();
        if (text.mid(after).indexOf(close) == 0 ||
            (text.indexOf(close, after) >= 0 && text.indexOf(open, after) > text.indexOf(close, after))) {
            at = after;  // a full token the user typed stays as it is
            continue;
        }
        const QString name = make();
        if (name.isEmpty()) {
            // The position stays, because the text behind the removed opening has moved up to it.
            text.remove(at, open.size());
            continue;
        }
        text.insert(after, name + close.toString());
        // Continues behind the inserted close, so the new name is not searched again.
        at = after + name.size() + close.size();
    }
}

size_t MsgBudget(const CCmdPacket& withoutMsg) {
    // With 200 bytes of other attributes, 200 + 3 + 3 + 512 + 12 = 730 are used and 65830 remain.
    const size_t used = PacketBytes(withoutMsg) + 3 /* "msg" */ + 3 + kPacketReserve + 12;
    // The sizes are unsigned, so a packet that is already too large must give 0 instead of
    // wrapping round to a huge budget.
    return used >= kFrameBytes ? 0 : kFrameBytes - used;
}

namespace {

// The length of the markup token that starts at i (0 when none does).
int TokenAt(QStringView text, qsizetype i) {
    const QStringView p = text.mid(i);
    if (!p.startsWith(u"/:")) return 0;
    const auto closed = [&](QStringView open, QStringView close) -> int {
        if (!p.startsWith(open)) return 0;
        const qsizetype end = p.indexOf(close, open.size());
        // An unclosed tag counts as its opening alone, so the text after it can still be cut.
        return end < 0 ? int(open.size()) : int(end + close.size());
    };
    for (auto [open, close] : {std::pair<QStringView, QStringView>{CMsgMarkup::kBmpOpen, CMsgMarkup::kBmpClose},
                               {CMsgMarkup::kGifOpen, CMsgMarkup::kGifClose},
                               {u"/:<fo>", u"</fo>"},
                               {u"/:<hy>", u"</hy>"},
                               {u"/:<sys>", u"</sys>"}})
        if (int n = closed(open, close)) return n;
    const int face = CMsgMarkup::FindEmotion(p);
    if (face >= 0) return int(std::char_traits<char16_t>::length(CMsgMarkup::GetEmotions()[face]));
    return 0;
}

}  // namespace

// Fills each piece greedily, one unit at a time, where a unit is a markup token, a surrogate pair
// or a single character. With maxChars 5, "abcd" followed by an emoji of two code units gives two
// pieces, as 4 + 2 is over 5. Joined in order, the pieces give the text again.
std::vector<QString> CutPieces(const QString& text, int maxChars, size_t maxBytes) {
    std::vector<QString> out;
    const QStringView all(text);
    qsizetype start = 0;
    while (start < all.size()) {
        qsizetype i = start;
        size_t bytes = 0;
        while (i < all.size()) {
            qsizetype unit = TokenAt(all, i);
            if (unit == 0)
                unit = QChar::isHighSurrogate(all[i].unicode()) && i + 1 < all.size() &&
                               QChar::isLowSurrogate(all[i + 1].unicode())
                           ? 2
                           : 1;
            const size_t cost = PacketValueBytes(all.mid(i, unit));
            const bool fits = i - start + unit <= maxChars && bytes + cost <= maxBytes;
            if (!fits) {
                // Without this step an oversized unit would leave i at start, and the outer loop
                // would add empty pieces forever. It also means that a byte limit of 0 sends each
                // unit alone.
                if (i == start) i += unit;  // a unit larger than a piece goes alone
                break;
            }
            bytes += cost;
            i += unit;
        }
        out.push_back(all.mid(start, i - start).toString());
        start = i;
    }
    return out;
}

void SortByTime(std::vector<CCmdPacket>& lines) {
    std::stable_sort(lines.begin(), lines.end(), [](const CCmdPacket& a, const CCmdPacket& b) {
        const bool ha = a.HasAttrib("time"), hb = b.HasAttrib("time");
        if (ha != hb) return ha;
        // Two lines without a time compare as equal, and the stable sort then keeps them in their
        // order of arrival.
        return ha && a.GetAttribUL("time") < b.GetAttribUL("time");
    });
}

QString StatusText(uint8_t status) {
    const char* key = nullptr;
    switch (status) {
    case 0: key = "state.online"; break;
    case 1: key = "state.leave"; break;
    case 2: key = "state.busy"; break;
    case 3:
    case 4: key = "state.offline"; break;
    case 10: key = "state.androidonline"; break;
    case 20: key = "state.iphoneonline"; break;
    case 30: key = "state.ipadonline"; break;
    default: return QString();
    }
    const QString text = LangText(key);
    // A text missing from the language table gives an empty string, not a bare "()".
    return text.isEmpty() ? QString() : QStringLiteral("(%1)").arg(text);
}

QString HeaderName(const tagUserInfo& peer, bool longDepart, const QString& longDepartName) {
    const QString name = QString::fromStdString(peer.realname);
    // The long name replaces the peer's own department, which is not looked at in this case.
    if (longDepart) return QStringLiteral("%1(%2)").arg(name, longDepartName);
    const QString depart = QString::fromStdString(peer.depart);
    return depart.isEmpty() ? name : depart + QStringLiteral(" - ") + name;
}

QString CutName(const QString& name, int available, int textWidth) {
    // The second test also keeps a zero width away from the division below when available is
    // negative.
    if (textWidth <= available || textWidth <= 0) return name;
    // Assumes characters of even width: 20 characters measuring 200 with 100 available keep 10.
    // The product is made in 64 bits so it cannot overflow an int.
    const int keep = std::max(0, int(int64_t(name.size()) * std::max(available, 0) / textWidth));
    QString cut = name.left(keep);
    // The cut may have split a surrogate pair; the half left at the end is dropped.
    if (!cut.isEmpty() && cut.back().isHighSurrogate()) cut.chop(1);
    return cut + QStringLiteral("..");
}

}  // namespace chatmsg
