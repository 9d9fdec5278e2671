#pragma once
// The tag cloud: the "<sourceTag>" text handed to the tag-cloud movie, read, laid out and
// painted. The source tag sits in the centre; each related tag is written larger the hotter
// it is and placed nearer the centre the more it is associated; relations are lines.
#include <QColor>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>

class QPainter;

class CTagCube {
public:
    struct Node {
        int id = 0;
        QString label;
        int heat = 1;         // level, 1 (cold) and up
        int association = 1;  // level, 1 (far) and up
        QString relation;     // the tag type name
        QRectF box;           // where the label is drawn, set by Layout
    };
    struct Relation {
        int from = 0;
        int end = 0;
    };
    struct Cloud {
        int sourceId = 0;
        QString sourceLabel;
        QRectF sourceBox;
        QList<Node> nodes;
        QList<Relation> relations;
    };

    // The request names of the movie's external interface.
    static constexpr const char* kSetData = "TagCube_setTagDataToAS";
    static constexpr const char* kClicked = "TagCube_tagClicked";
    static constexpr int kMaxNodes = 64;

    // The cloud of a "TagCube_setTagDataToAS" invoke request; nothing for any other request
    // or for text that is not well-formed.
    static std::optional<Cloud> ParseRequest(const QString& request);
    // The cloud of a "<sourceTag>" text.
    static std::optional<Cloud> ParseSourceTag(const QString& xml);
    // Places the labels in an area of that size.
    static void Layout(Cloud& cloud, const QSizeF& size);
    static void Paint(QPainter& painter, const Cloud& cloud, const QRectF& area, const QColor& background);
    // The id under a point (the source's too), or nothing.
    static std::optional<int> HitTest(const Cloud& cloud, const QPointF& point);
    // The request sent when a tag is clicked: its id is the first <string>.
    static QString ClickRequest(int id);
};
