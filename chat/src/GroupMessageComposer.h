#pragma once
// The send road shared by the group windows: an own line from the input pane becomes one
// packet per piece (the one-to-one cutter keeps every packet inside one frame), its pictures
// saved under fresh names in the picture cache, its custom faces copied there, each piece
// tracked by the store under its message number, sent, and stored once. The window shows
// each piece itself. UI thread only.
#include <QImage>
#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <list>
#include <string>
#include <vector>

#include "qzbase/CmdPacket.h"
#include "srvlink/DBMsgRecords.h"
#include "srvlink/DBOrgRecords.h"

class CDBManager;

namespace chatmsg {

// One piece as the window shows and sends it.
struct ComposedPiece {
    QString sent;                       // the "msg" text, every picture as "/:<bo>" NAME "</bo>"
    QString shown;                      // the text without picture tokens
    std::list<QString> jpgPaths, gifPaths;
    std::list<int> jpgIds, gifIds;
    bool pushLink = false;              // carries the knowledge link
};

struct ComposedMessage {
    std::vector<ComposedPiece> pieces;
    std::list<QString> uploads;         // picture files to upload after the last piece
    int unsaved = 0;                    // pictures left out because they could not be written
};

class GroupMessageComposer {
public:
    struct Params {
        std::string xns = "XNS_GROUP";
        std::string cmd = "GROUP_MSG";
        RES_MSG_TYPE kind = RES_MSG_GROUP;
        uint32_t groupid = 0;
        std::string groupname;          // "groupname" of the packet
        std::string storedTitle;        // topic title of the stored line
        tagUserInfo self;
        CCmdPacket extra;               // further attributes of every packet
        QString cacheDir;               // picture cache, ends with a separator
        std::vector<QString> keywords;  // knowledge keywords; empty: no push link
        std::function<uint32_t()> clock;  // seconds since 1970 for "time"; null: the local clock
    };
    struct Font {
        QString face = QStringLiteral("宋体");
        int size = 10, color = 0, flags = 0;
    };

    explicit GroupMessageComposer(Params params) : m_p(std::move(params)) {}

    // Names and writes the pictures, fills their tokens, cuts the text into pieces.
    ComposedMessage Compose(QString text, const QList<QImage>& bitmaps, const std::list<QString>& faces,
                            const Font& font) const;
    // The packet of one piece: namespace, command, sender, group, the attributes, "msg", "time".
    CCmdPacket Packet(const ComposedPiece& piece, const Font& font) const;
    // Tracks the packet under its message number (when a store is given), sends it, stores the
    // line with that time text; the stored row's id (0 without a store).
    uint32_t Send(const ComposedPiece& piece, const Font& font, const QString& timeText, CDBManager* db,
                  const std::function<void(CCmdPacket&)>& send) const;

    const Params& GetParams() const { return m_p; }
    bool HasKeyword(const QString& text) const;

private:
    CCmdPacket Base(const Font& font) const;
    Params m_p;
};

}  // namespace chatmsg
