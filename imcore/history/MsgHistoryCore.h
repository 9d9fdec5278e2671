#pragma once
// What the message history window and its panes share: the kinds of conversation, the state
// that outlives the window, the range arithmetic of the range bar and the window as the panes
// reach it.
#include <QDate>
#include <QString>

#include <cstdint>
#include <string>

#include "srvlink/DBMsgRecords.h"
#include "srvlink/DBOrgRecords.h"

class CDBManager;

namespace talkhub {
class IImEngine;
}

namespace talkhub::history {

enum HistoryKind : uint32_t {
    HK_SINGLE = 1,
    HK_GROUP = 2,
    HK_TEMPGROUP = 3,
    HK_MOBILE = 4,
    HK_BROADCAST = 5,
    HK_DEPART_BROAD = 6,
    HK_SYSTEM = 7,
    HK_ALL = 14,
};

inline constexpr const char kDepartBroadMarker[] = "depart_broad";

// The window's state; it lives with the engine's client object, the window comes and goes.
struct CMsgHistoryState {
    uint32_t kind = HK_SINGLE;
    uint32_t subKind = 0;  // under kind 14: the kind of the conversation picked from the list
    tagCmdPacketKey key;   // no partner: id 0, empty text
    std::string rangeBegin, rangeEnd;
    bool local = true;
    bool web = false;

    // The kind every store call uses.
    uint32_t Resolved() const { return kind == HK_ALL && subKind != 0 ? subKind : kind; }
};

// Range entries of the range bar.
enum RangeChoice : int {
    RANGE_7DAYS = 0,
    RANGE_3MONTHS = 1,
    RANGE_YEAR = 2,
    RANGE_ALL = 3,
    RANGE_USER = 4,
};

struct tagRangeDates {
    QDate from, to;
    bool pickersShown = false;
};

// The pickers after a range choice, from the server-time text "y-m-d h:m:s" (local time).
// Choices 0 to 3 set both dates and hide the pickers; 4 keeps the dates and shows them; any
// other value, or a text that cannot be read, changes nothing. Dates are calendar dates, so
// "all" begins on the 1970 date whatever the time zone.
tagRangeDates ApplyTimeRange(int choice, const QString& serverTime, tagRangeDates current);
// "%Y-%m-%d 00:00:00" and "%Y-%m-%d 23:59:59" of the two dates.
void ReadTimeRange(const tagRangeDates& dates, CMsgHistoryState& state);

// The store's filter of the overview from the range and the two filter boxes.
tagMSG_QUERY MakeQuery(const CMsgHistoryState& state, const QString& contact, const QString& content);

// "(" mobile ")" of a user when the signed-in user's role value is not smaller than the
// user's; empty otherwise. keepEmpty: "()" for an empty number.
QString MobileSuffix(CDBManager* store, uint32_t userId, uint8_t ownRole, bool keepEmpty);

// The window as its panes reach it.
class IMsgHistoryWindow {
public:
    virtual ~IMsgHistoryWindow() = default;
    virtual CMsgHistoryState& State() = 0;
    virtual IImEngine& Engine() = 0;
    virtual void ShowMsgHistory(uint32_t kind, const tagCmdPacketKey& key, bool fromOutside) = 0;
    // The list page's filter boxes.
    virtual QString ContactFilter() = 0;
    virtual QString ContentFilter() = 0;
};

}  // namespace talkhub::history
