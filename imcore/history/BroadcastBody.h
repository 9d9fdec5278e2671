#pragma once
// The body of a received broadcast: its text and the one link it may carry in the message
// markup ("/:<hy>" address "</hy>"), cut out of the text.
#include <QString>

namespace talkhub::history {

struct tagBroadcastBody {
    QString text;     // the text with every whole link token removed
    QString address;  // the text between the first "/:<hy>" and the first "</hy>" behind it
    bool hasLink = false;  // the text held "/:<hy>" (even without "</hy>")
};

tagBroadcastBody ParseBroadcastBody(const QString& body);

// Only web addresses are handed to the host to open.
bool IsOpenableAddress(const QString& address);

}  // namespace talkhub::history
