/*
 * Scores the user's front window against the scene list and picks one scene code. BuildSceneMaps
 * splits the scenes into match pieces, SceneByAddress and SceneByCaption add up points per scene
 * from those maps, and both leave the choice to Best. PlaceBesideAssistant is separate geometry
 * for the display window. Nothing here keeps state between calls.
 */
#include "RvsScene.h"

#include <QStringList>

namespace talkhub::history {

namespace {

// Removes lower-case schemes wherever they occur, not just at the start; both sides of the address
// comparison pass through here, so they stay comparable.
QString WithoutScheme(QString text) {
    text.remove(QStringLiteral("http://"));
    text.remove(QStringLiteral("https://"));
    return text;
}

void AddPieces(std::multimap<QString, QString>& map, const QString& text, const QString& code) {
    for (const QString& piece : text.split(u';', Qt::SkipEmptyParts)) map.emplace(piece, code);
}

void ScoreCaption(const QString& caption, const tagSceneMaps& maps, std::map<QString, int>& scores) {
    for (const auto& [key, code] : maps.caption)
        if (!key.isEmpty() && caption.contains(key, Qt::CaseSensitive)) scores[code] += 1;
}

// Highest score, then the smallest code (ordinal order).
QString Best(const std::map<QString, int>& scores) {
    QString best;
    int top = 0;
    // The strict test keeps the first code among equals: A 3, B 4, C 4 gives B.
    for (const auto& [code, score] : scores)  // codes ascending
        if (score > top) top = score, best = code;
    return best;
}

}  // namespace

tagSceneMaps BuildSceneMaps(const std::vector<tagRvsScene>& scenes) {
    tagSceneMaps maps;
    for (const tagRvsScene& s : scenes) {
        const QString code = QString::fromStdU16String(s.scenecode);
        AddPieces(maps.caption, QString::fromStdU16String(s.captionmatch), code);
        AddPieces(maps.url, QString::fromStdU16String(s.urlmatch), code);
        AddPieces(maps.program, QString::fromStdU16String(s.appnamematch), code);
    }
    return maps;
}

QString SceneByAddress(const QString& address, const QString& caption, const tagSceneMaps& maps) {
    if (address.isEmpty()) return QString();
    const QString bare = WithoutScheme(address);
    std::map<QString, int> scores;
    for (const auto& [key, code] : maps.url) {
        const QString prefix = WithoutScheme(key);
        // A piece that was only a scheme is empty by now and would match any address. One address
        // piece and two caption pieces make 5, beating four caption pieces alone.
        if (!prefix.isEmpty() && bare.startsWith(prefix)) scores[code] += 3;
    }
    ScoreCaption(caption, maps, scores);
    return Best(scores);
}

QString SceneByCaption(const QString& caption, const QString& program, const tagSceneMaps& maps) {
    std::map<QString, int> scores;
    ScoreCaption(caption, maps, scores);
    const QString exe = program.toLower();
    for (const auto& [key, code] : maps.program)
        if (!key.isEmpty() && !exe.isEmpty() && key.toLower() == exe) scores[code] += 1;
    return Best(scores);
}

// An assistant 60 by 60 at (1800, 900) in a 1920 by 1040 area at the origin lies in the bottom
// right quarter, so a 400 by 300 display goes to (1460, 600).
QRect PlaceBesideAssistant(const QRect& assistant, const QRect& display, const QRect& workArea) {
    const QPoint c = assistant.center();
    if (c.x() < workArea.left() || c.y() < workArea.top()) return display;
    const bool left = c.x() < workArea.left() + workArea.width() / 2;
    const bool top = c.y() < workArea.top() + workArea.height() / 2;
    const int w = display.width(), h = display.height();
    const int x = left ? assistant.left() : assistant.left() + assistant.width() - w;
    const int y = top ? assistant.top() + assistant.height() : assistant.top() - h;
    return QRect(x, y, w, h);
}

}  // namespace talkhub::history
