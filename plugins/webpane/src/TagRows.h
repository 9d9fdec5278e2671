#pragma once
// The two tag rows of the browser panel: the store's "name(count),name(count)" lists split
// into entries, and where each entry is drawn. Pure functions, so the layout is testable
// without painting.
#include <QRect>
#include <QString>

#include <array>
#include <functional>
#include <vector>

namespace webpane {

struct TagEntry {
    QString text;   // as drawn: name, "(", count, ")"
    QString name;   // the text before the "(" of the count
    QString count;  // the digits between the parentheses (may be empty)
};

// Entries of a list, at most max. An entry ends at the ")" that closes "(" and digits (or
// none) when a "," follows it directly and the next entry does not begin with a blank (the
// store joins entries with a bare ","), or at the end; so names holding "," or "(" stay whole.
std::vector<TagEntry> ParseTagList(const QString& list, int max = 5);

using TextWidth = std::function<int(const QString&)>;

// One row from (20, firstY): an entry that is not the first and does not fit in the client
// width starts a new line 20 lower. Rectangles (x, y, width, 16) in unscrolled coordinates.
struct RowLayout {
    std::vector<QRect> rects;
    int lastLineY = 0;
};
RowLayout LayoutTagRow(const std::vector<TagEntry>& entries, int firstY, int clientWidth, const TextWidth& width);

// The lower part of the panel: the newest row at 400, the last-used heading at Y (400 for an
// empty newest row, else its last line + 20), its row at Y + 20, the content height below the
// last line of that row (Y + 40 while it fits on one line).
struct PanelLayout {
    RowLayout newest, latest;
    int latestHeadingY = 400;  // Y
    int contentHeight = 440;
    // Hit rectangles 0-4 the newest row, 5-9 the last-used row; empty where no tag stands.
    std::array<QRect, 10> hits;
};
PanelLayout LayoutPanel(const std::vector<TagEntry>& newest, const std::vector<TagEntry>& latest, int clientWidth,
                        const TextWidth& width);

// The hit rectangle under point (unscrolled coordinates): 5-9 win over 0-4; -1 for none.
int HitTag(const std::array<QRect, 10>& hits, const QPoint& point);

}  // namespace webpane
