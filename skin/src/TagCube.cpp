/*
 * Turns the XML of a tag cloud into boxes on a canvas and tells which tag a point hits.
 * ParseRequest and ParseSourceTag differ in the wrapping they expect and share ReadCloud for the
 * content. Layout then writes a box into the source and every node of that Cloud. Paint and
 * HitTest read those boxes, so Layout has to run before them, and again when the size changes. The
 * Cloud carries all the state; nothing is kept between calls.
 */
#include "skin/TagCube.h"

#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QXmlStreamReader>

#include <algorithm>
#include <cmath>

namespace {

// Leaves *out alone when the attribute is missing or not a number, so a caller's default survives.
bool ReadInt(const QXmlStreamAttributes& a, const char* name, int* out) {
    bool ok = false;
    const int v = a.value(QLatin1String(name)).toInt(&ok);
    if (ok) *out = v;
    return ok;
}

// The source is written as a hot tag.
constexpr int kSourceHeat = 7;

// Layout measures with this font and Paint draws with it, so a change here affects both. Heat 1
// gives 13 pixels, heat 7 a bold 25 and heat 10 a bold 31.
QFont LabelFont(int heat) {
    QFont f;
    f.setPixelSize(11 + 2 * std::clamp(heat, 1, 10));
    f.setBold(heat >= 4);
    return f;
}

}  // namespace

namespace {

// The cloud at the reader's <sourceTag> start; the rest of the text must be well-formed.
std::optional<CTagCube::Cloud> ReadCloud(QXmlStreamReader& r) {
    using Cloud = CTagCube::Cloud;
    Cloud cloud;
    if (r.name() != u"sourceTag") return std::nullopt;
    if (!ReadInt(r.attributes(), "id", &cloud.sourceId)) return std::nullopt;
    cloud.sourceLabel = r.attributes().value(QLatin1String("label")).toString();
    while (r.readNextStartElement()) {
        if (r.name() == u"childNodes") {
            while (r.readNextStartElement()) {
                // Nodes past the limit are skipped and the cloud stays valid, whereas a node
                // without a numeric id rejects the whole cloud.
                if (r.name() == u"node" && cloud.nodes.size() < CTagCube::kMaxNodes) {
                    CTagCube::Node n;
                    const QXmlStreamAttributes a = r.attributes();
                    if (!ReadInt(a, "id", &n.id)) return std::nullopt;
                    ReadInt(a, "heat", &n.heat);
                    ReadInt(a, "association", &n.association);
                    // Layout needs the association within 1 to 10 to get a starting distance
                    // between 0.35 and 1; a 0 becomes 1 and a 25 becomes 10.
                    n.heat = std::clamp(n.heat, 1, 10);
                    n.association = std::clamp(n.association, 1, 10);
                    n.label = a.value(QLatin1String("label")).toString();
                    n.relation = a.value(QLatin1String("relation")).toString();
                    cloud.nodes.append(n);
                }
                r.skipCurrentElement();
            }
        } else if (r.name() == u"childRelation") {
            while (r.readNextStartElement()) {
                CTagCube::Relation rel;
                // A relation without two numeric ends is dropped alone. Whether those ends exist
                // is left to Paint, as childRelation may come before childNodes.
                if (r.name() == u"relation" && ReadInt(r.attributes(), "from", &rel.from) &&
                    ReadInt(r.attributes(), "end", &rel.end) && cloud.relations.size() < CTagCube::kMaxNodes * 4)
                    cloud.relations.append(rel);
                r.skipCurrentElement();
            }
        } else {
            r.skipCurrentElement();
        }
    }
    while (!r.atEnd()) r.readNext();
    // The loops above stop on a parse error just as they do at an end tag, so this check is what
    // keeps a half-read cloud from being returned.
    if (r.hasError()) return std::nullopt;
    return cloud;
}

}  // namespace

std::optional<CTagCube::Cloud> CTagCube::ParseRequest(const QString& request) {
    // <invoke name="TagCube_setTagDataToAS" ...><arguments><string><sourceTag ...>
    QXmlStreamReader r(request);
    // Each call steps one level down to the first child element, so an unexpected element ahead of
    // the wanted one fails the request.
    if (!r.readNextStartElement() || r.name() != u"invoke") return std::nullopt;
    if (r.attributes().value(QLatin1String("name")) != QLatin1String(kSetData)) return std::nullopt;
    if (!r.readNextStartElement() || r.name() != u"arguments") return std::nullopt;
    if (!r.readNextStartElement() || r.name() != u"string") return std::nullopt;
    if (!r.readNextStartElement()) return std::nullopt;
    return ReadCloud(r);
}

std::optional<CTagCube::Cloud> CTagCube::ParseSourceTag(const QString& xml) {
    QXmlStreamReader r(xml);
    if (!r.readNextStartElement()) return std::nullopt;
    return ReadCloud(r);
}

void CTagCube::Layout(Cloud& cloud, const QSizeF& size) {
    const QPointF centre(size.width() / 2, size.height() / 2);
    // The point is the box's centre. An empty label is measured as a space so that its tag still
    // has some width inside the margins.
    auto boxAt = [](const QPointF& c, const QString& label, int heat) {
        const QFontMetricsF fm(LabelFont(heat));
        const QSizeF s(fm.horizontalAdvance(label.isEmpty() ? QStringLiteral(" ") : label) + 8, fm.height() + 4);
        return QRectF(c.x() - s.width() / 2, c.y() - s.height() / 2, s.width(), s.height());
    };
    cloud.sourceBox = boxAt(centre, cloud.sourceLabel, kSourceHeat);
    // An ellipse filling the area: closer to the source for a stronger association, the
    // tags spread evenly around it.
    const double reachX = std::max(10.0, size.width() / 2 - 40);
    const double reachY = std::max(10.0, size.height() / 2 - 16);
    const int n = int(cloud.nodes.size());
    const QRectF area(QPointF(0, 0), size);
    QList<QRectF> placed{cloud.sourceBox};
    auto overlaps = [&placed](const QRectF& box) {
        for (const QRectF& other : placed)
            if (other.adjusted(-2, -2, 2, 2).intersects(box)) return true;
        return false;
    };
    for (int i = 0; i < n; ++i) {
        Node& node = cloud.nodes[i];
        // Starts at the top and runs clockwise, as y grows downwards: four nodes land at top,
        // right, bottom and left.
        const double angle = 2 * M_PI * i / std::max(1, n) - M_PI / 2;
        // Moved outwards while it would cover a tag already placed.
        double f = 0.35 + 0.65 * (10 - node.association) / 9.0;
        QRectF box;
        // Association 10 starts at 0.35 of the reach and association 1 at the full reach. After 40
        // tries the last box is taken even if it overlaps, so a crowded area can't hold up the
        // loop.
        for (int step = 0; step < 40; ++step, f += 0.04) {
            const QPointF at(centre.x() + reachX * f * std::cos(angle), centre.y() + reachY * f * std::sin(angle));
            box = boxAt(at, node.label, node.heat);
            if (!overlaps(box)) break;
        }
        // Kept inside the area where it fits.
        if (box.width() <= area.width()) box.moveLeft(std::clamp(box.left(), 0.0, area.width() - box.width()));
        if (box.height() <= area.height()) box.moveTop(std::clamp(box.top(), 0.0, area.height() - box.height()));
        node.box = box;
        placed.append(box);
    }
}

void CTagCube::Paint(QPainter& painter, const Cloud& cloud, const QRectF& area, const QColor& background) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(area, background);
    // A later insert replaces an earlier one, so with duplicate ids the relation lines go to the
    // last node of that id.
    QHash<int, QPointF> at;
    at.insert(cloud.sourceId, cloud.sourceBox.center());
    for (const Node& n : cloud.nodes) at.insert(n.id, n.box.center());
    // Lines come before the boxes, which then cover their ends.
    painter.setPen(QPen(QColor(0x9a, 0xb4, 0xd6), 1));
    for (const Node& n : cloud.nodes) painter.drawLine(cloud.sourceBox.center(), n.box.center());
    painter.setPen(QPen(QColor(0xe0, 0x8a, 0x2c), 1.5, Qt::DashLine));
    for (const Relation& r : cloud.relations)
        if (at.contains(r.from) && at.contains(r.end) && r.from != r.end) painter.drawLine(at[r.from], at[r.end]);
    for (const Node& n : cloud.nodes) {
        painter.setPen(QColor(0xc8, 0xd6, 0xea));
        painter.setBrush(QColor(0xf4, 0xf8, 0xfd));
        painter.drawRoundedRect(n.box, 4, 4);
        painter.setFont(LabelFont(n.heat));
        // Hotter tags are darker.
        painter.setPen(QColor::fromHsv(215, 160, std::clamp(200 - 15 * n.heat, 40, 200)));
        painter.drawText(n.box, Qt::AlignCenter, n.label);
    }
    painter.setPen(QColor(0x1f, 0x4e, 0x8c));
    painter.setBrush(QColor(0xdc, 0xe9, 0xf8));
    painter.drawRoundedRect(cloud.sourceBox, 5, 5);
    painter.setFont(LabelFont(kSourceHeat));
    painter.drawText(cloud.sourceBox, Qt::AlignCenter, cloud.sourceLabel);
    painter.restore();
}

std::optional<int> CTagCube::HitTest(const Cloud& cloud, const QPointF& point) {
    // Runs backwards through Paint's order, so of two overlapping nodes the one drawn on top gets
    // the click.
    for (auto it = cloud.nodes.crbegin(); it != cloud.nodes.crend(); ++it)
        if (it->box.contains(point)) return it->id;
    if (cloud.sourceBox.contains(point)) return cloud.sourceId;
    return std::nullopt;
}

QString CTagCube::ClickRequest(int id) {
    return QStringLiteral("<invoke name=\"%1\" returntype=\"xml\"><arguments><string>%2</string></arguments></invoke>")
        .arg(QLatin1String(kClicked))
        .arg(id);
}
