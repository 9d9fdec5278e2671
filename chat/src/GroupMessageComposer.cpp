/*
 * Turns one typed line into packets, in two stages. Compose gives pictures and faces files in the
 * cache, puts their names into the text, cuts it and lists what to upload. Send then takes one
 * piece at a time, builds its packet through Packet, and hands it to the store and to the sender.
 * Both stages build on Base with the same settings, so the caller should pass the same font to
 * both; otherwise the size measured while cutting does not match the packet sent.
 */
#include "GroupMessageComposer.h"

#include <QFile>
#include <QFileInfo>
#include <QImageWriter>

#include <ctime>

#include "ChatPicture.h"
#include "ChatSend.h"
#include "ChatmsgLib.h"
#include "skin/RichEditCtrlEx.h"
#include "skin/MsgMarkup.h"
#include "srvlink/DBManager.h"

namespace chatmsg {

namespace {
// QString::toStdString yields UTF-8, so the result can hold more bytes than the text has
// characters.
std::string S(const QString& s) { return s.toStdString(); }
}  // namespace

// Empty keywords are skipped because contains() is true for an empty string, which would put the
// link on any text. The match is case-sensitive.
bool GroupMessageComposer::HasKeyword(const QString& text) const {
    for (const QString& k : m_p.keywords)
        if (!k.isEmpty() && text.contains(k)) return true;
    return false;
}

CCmdPacket GroupMessageComposer::Base(const Font& font) const {
    CCmdPacket base = m_p.extra;
    base.SetXns(m_p.xns);
    base.SetCmd(m_p.cmd);
    base.SetFromUID(m_p.self.userid);
    base.PutAttribUL("groupid", m_p.groupid);
    base.PutAttrib("groupname", m_p.groupname);
    base.PutAttrib("depart", m_p.self.depart);
    base.PutAttrib("username", m_p.self.realname);
    base.PutAttribUC("sex", m_p.self.sex);
    base.PutAttrib("fontface", S(font.face));
    base.PutAttribUL("fontsize", uint32_t(font.size));
    base.PutAttribUL("fontcolor", uint32_t(font.color));
    base.PutAttribUL("fontflag", uint32_t(font.flags));
    return base;
}

ComposedMessage GroupMessageComposer::Compose(QString text, const QList<QImage>& bitmaps,
                                              const std::list<QString>& faces, const Font& font) const {
    ComposedMessage out;
    // Every picture of the message is named where its token stands, so a token that falls
    // into a later piece is named there.
    std::map<QString, std::pair<QString, int>> files;  // name -> path, picture id
    auto bitmap = bitmaps.begin();
    FillPictureTokens(text, CMsgMarkup::kBmpOpen, CMsgMarkup::kBmpClose, [&]() -> QString {
        if (bitmap == bitmaps.end()) return {};
        // The iterator advances before anything can fail, so a picture that cannot be written does
        // not shift the following pictures onto the wrong tokens.
        const QImage img = *bitmap++;
        const QString name = NewPictureName(QStringLiteral("jpg"));
        QImageWriter writer(m_p.cacheDir + name, "jpeg");
        if (m_p.cacheDir.isEmpty() || img.isNull() || !writer.write(img)) {
            ChatLog().error("Save image failed!");
            ++out.unsaved;
            return {};
        }
        ChatLog().notice("Save image success");
        files[name] = {m_p.cacheDir + name, CRichEditCtrlEx::CreateImageID()};
        out.uploads.push_back(m_p.cacheDir + name);
        return name;
    });
    auto face = faces.begin();
    FillPictureTokens(text, CMsgMarkup::kGifOpen, CMsgMarkup::kGifClose, [&]() -> QString {
        if (face == faces.end()) return {};
        const QString source = *face++;
        // A face whose source is gone yields no name and is not counted in unsaved; only a failed
        // copy is.
        if (!QFileInfo::exists(source)) return {};
        const QString name = NewPictureName(QStringLiteral("gif"));
        // QFile::copy refuses to overwrite, so a leftover file of that name has to go first.
        QFile::remove(m_p.cacheDir + name);
        if (m_p.cacheDir.isEmpty() || !QFile::copy(source, m_p.cacheDir + name)) {
            ++out.unsaved;
            return {};
        }
        files[name] = {m_p.cacheDir + name, CRichEditCtrlEx::CreateImageID()};
        out.uploads.push_back(m_p.cacheDir + name);
        return name;
    });
    if (text.isEmpty()) return out;

    CCmdPacket measure = Base(font);
    // The largest 32-bit time stands in for the real one, which is set only in Packet, so the
    // budget does not depend on the moment of sending.
    measure.PutAttribUL("time", UINT32_MAX);
    const std::vector<QString> pieces = CutPieces(text, kMaxPieceChars, MsgBudget(measure));
    for (const QString& cut : pieces) {
        ComposedPiece piece;
        piece.sent = cut;
        piece.sent.replace(CMsgMarkup::kGifOpen.toString(), CMsgMarkup::kBmpOpen.toString());
        piece.sent.replace(CMsgMarkup::kGifClose.toString(), CMsgMarkup::kBmpClose.toString());
        const PictureScan scan = ScanPictureTokens(piece.sent);
        for (const PictureToken& t : scan.tokens) {
            if (t.kind != PictureToken::Still && t.kind != PictureToken::Animated) continue;
            auto it = files.find(t.name);
            // A name not created in this call is still looked for in the cache folder, under a new
            // picture id.
            const QString path = it != files.end() ? it->second.first : m_p.cacheDir + t.name;
            const int id = it != files.end() ? it->second.second : CRichEditCtrlEx::CreateImageID();
            const bool animated = t.kind == PictureToken::Animated;
            (animated ? piece.gifPaths : piece.jpgPaths).push_back(path);
            (animated ? piece.gifIds : piece.jpgIds).push_back(id);
        }
        piece.shown = scan.tokens.empty() ? cut : scan.text;
        // Any token in the piece rules out the link, even one of a kind skipped in the loop above.
        piece.pushLink = scan.tokens.empty() && HasKeyword(cut);
        out.pieces.push_back(std::move(piece));
    }
    return out;
}

CCmdPacket GroupMessageComposer::Packet(const ComposedPiece& piece, const Font& font) const {
    CCmdPacket packet = Base(font);
    packet.PutAttrib("msg", S(piece.sent));
    packet.PutAttribUL("time", m_p.clock ? m_p.clock() : uint32_t(std::time(nullptr)));
    return packet;
}

uint32_t GroupMessageComposer::Send(const ComposedPiece& piece, const Font& font, const QString& timeText,
                                    CDBManager* db, const std::function<void(CCmdPacket&)>& send) const {
    CCmdPacket packet = Packet(piece, font);
    // Tracking comes before sending, so the store already knows the packet when it goes out.
    if (db) db->PushSendCmdPacket(m_p.kind, tagCmdPacketKey(m_p.groupid), packet);
    if (send) send(packet);
    if (!db) return 0;
    // The row keeps the sent text with its picture names, not the shown text, and this happens
    // even when no send function was given.
    return db->InsertMsgItemEx(m_p.self.realname, m_p.storedTitle, tagCmdPacketKey(m_p.self.userid),
                               tagCmdPacketKey(m_p.groupid), S(timeText), S(piece.sent), m_p.kind, S(font.face),
                               unsigned(font.size), unsigned(font.color), unsigned(font.flags), piece.pushLink);
}

}  // namespace chatmsg
