/*
 * Splits a comma-separated tag list into entries and places them as wrapped rows of clickable
 * rectangles. ParseTagList yields the entries, LayoutPanel stacks the two rows and copies their
 * rectangles into one hit table, and HitTag turns a point into an index of it. Slots 0 to 4 are
 * the newest tags, 5 to 9 the last-used ones.
 */
#include "TagRows.h"

namespace webpane {

namespace {

// Where the count's "(" opens when text[close] is the ")" of "(digits)"; -1 otherwise.
int CountOpen(const QString& text, int close, int from) {
    int i = close - 1;
    while (i >= from && text[i].isDigit()) --i;
    return i >= from && text[i] == u'(' ? i : -1;
}

TagEntry MakeEntry(const QString& text, int open) {
    TagEntry e;
    e.text = text;
    if (open < 0) {
        e.name = text;
    } else {
        e.name = text.left(open);
        // For "work(12)" open is 4 and the size 8, so two characters from position 5 are taken:
        // "12".
        e.count = text.mid(open + 1, text.size() - open - 2);
    }
    return e;
}

}  // namespace

std::vector<TagEntry> ParseTagList(const QString& list, int max) {
    std::vector<TagEntry> out;
    int start = 0;
    const int n = int(list.size());
    while (start < n && int(out.size()) < max) {
        int end = -1, open = -1;
        for (int i = start; i < n; ++i) {
            if (list[i] != u')') continue;
            int o = CountOpen(list, i, start);
            if (o < 0) continue;
            bool last = i + 1 == n;
            // Names may hold commas and brackets, so an entry ends only at a count followed by a
            // comma without a space after it. "a,b(3),c(4)" gives "a,b" and "c", while "x(1),
            // y(2)" stays one entry named "x(1), y".
            bool boundary = i + 1 < n && list[i + 1] == u',' && (i + 2 == n || !list[i + 2].isSpace());
            if (last || boundary) {
                end = i + 1;
                open = o;
                break;
            }
        }
        if (end < 0) {  // no count: the rest up to the next "," is one entry
            int comma = list.indexOf(u',', start);
            end = comma < 0 ? n : comma;
        }
        QString text = list.mid(start, end - start);
        if (!text.isEmpty()) out.push_back(MakeEntry(text, open < 0 ? -1 : open - start));
        start = end + 1;
    }
    return out;
}

RowLayout LayoutTagRow(const std::vector<TagEntry>& entries, int firstY, int clientWidth, const TextWidth& width) {
    RowLayout row;
    int x = 20, y = firstY;
    for (size_t i = 0; i < entries.size() && i < 5; ++i) {
        int w = width(entries[i].text);
        // The first tag never wraps, which would leave an empty line. At client width 200, widths
        // 100 and 80 put the second tag on a new line, as 125 + 80 + 5 exceeds 200.
        if (i > 0 && x + w + 5 > clientWidth) {
            y += 20;
            x = 20;
        }
        row.rects.emplace_back(x, y, w, 16);
        x += w + 5;
    }
    row.lastLineY = y;
    return row;
}

PanelLayout LayoutPanel(const std::vector<TagEntry>& newest, const std::vector<TagEntry>& latest, int clientWidth,
                        const TextWidth& width) {
    PanelLayout p;
    p.newest = LayoutTagRow(newest, 400, clientWidth, width);
    // Without newest tags the last-used heading moves up to 400; if they wrap onto a second line
    // at 420, it goes to 440.
    p.latestHeadingY = newest.empty() ? 400 : p.newest.lastLineY + 20;
    p.latest = LayoutTagRow(latest, p.latestHeadingY + 20, clientWidth, width);
    // The last-used row may wrap too; the content reaches below its last line.
    p.contentHeight = p.latest.lastLineY + 20;
    for (size_t i = 0; i < p.newest.rects.size(); ++i) p.hits[i] = p.newest.rects[i];
    for (size_t i = 0; i < p.latest.rects.size(); ++i) p.hits[5 + i] = p.latest.rects[i];
    return p;
}

// Unfilled slots hold default rectangles, which contain no point, so short rows need no count
// here.
int HitTag(const std::array<QRect, 10>& hits, const QPoint& point) {
    for (int i = 0; i < 5; ++i) {
        if (hits[5 + i].contains(point)) return 5 + i;
        if (hits[i].contains(point)) return i;
    }
    return -1;
}

}  // namespace webpane
