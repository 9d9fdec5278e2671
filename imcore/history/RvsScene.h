#pragma once
// The knowledge assistant's scene matching: the match maps built from the scene list, and
// the scores of the user's front window by browser address and caption or by caption and
// program. Pure functions; the scan of the desktop feeds them.
#include <QRect>
#include <QString>

#include <map>
#include <vector>

#include "srvlink/DBMsgRecords.h"

namespace talkhub::history {

// Match piece -> scene code, one entry per piece and scene.
struct tagSceneMaps {
    std::multimap<QString, QString> caption, url, program;
};
// Every non-empty ";"-separated piece of each stored scene's three match texts.
tagSceneMaps BuildSceneMaps(const std::vector<tagRvsScene>& scenes);

// A browser address: 3 points for each address piece it begins with ("http://" and
// "https://" removed from both), 1 for each caption piece the caption holds (letter case
// counts). The best scene; the smallest code among equals; empty when none scored.
QString SceneByAddress(const QString& address, const QString& caption, const tagSceneMaps& maps);
// A window without a browser: 1 point for each caption piece the caption holds and for each
// program piece equal to the program's file name (letter case ignored).
QString SceneByCaption(const QString& caption, const QString& program, const tagSceneMaps& maps);

// The display window's place beside the assistant: the quarter of the work area that holds
// the assistant's centre decides which corner of the display meets which corner of the
// assistant (top left: display below, left edges aligned; bottom left: above; top right:
// below, right edges aligned; bottom right: above). A centre left of or above the work area
// keeps the current place.
QRect PlaceBesideAssistant(const QRect& assistant, const QRect& display, const QRect& workArea);

}  // namespace talkhub::history
