/*
 * Stands in for a movie player by drawing a tag cloud natively, for one known movie name only.
 * LoadMovie decides whether the widget accepts calls; CallFunction then parses a request into a
 * cloud, lays it out for the current size and triggers a repaint. A left click on a tag leaves as
 * a FlashCall signal carrying a request text. With no movie or no cloud, only the background
 * colour is painted.
 */
#include "skin/ShockwaveFlash.h"

#include <QFileInfo>
#include <QMouseEvent>
#include <QPainter>

#include "SkinLog.h"
#include "qzui/WndMsg.h"

// Qt does not clear an opaque widget before painting, so paintEvent has to cover the whole area
// itself.
CShockwaveFlash1::CShockwaveFlash1(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }
CShockwaveFlash1::~CShockwaveFlash1() = default;

bool CShockwaveFlash1::Create(const QString& windowName, uint32_t style, const QRect& rect, QWidget* parent, int id) {
    setWindowTitle(windowName);
    return qzui::CreateChild(this, parent, rect, id, style);
}

FramerResult CShockwaveFlash1::LoadMovie(int layer, const QString& path) {
    const QFileInfo file(path);
    // The old cloud goes even if the new load fails, and a failed load also unloads the previous
    // movie.
    m_cloud.reset();
    m_loaded = layer == 0 && file.isFile() && file.fileName().compare(QLatin1String(kTagCubeMovie), Qt::CaseInsensitive) == 0;
    update();
    if (!m_loaded) {
        SkinLog().info("CShockwaveFlash1: no movie player for %s", path.toUtf8().constData());
        return FramerResult::Failed;
    }
    return FramerResult::Ok;
}

FramerResult CShockwaveFlash1::Play() {
    if (!m_loaded) return FramerResult::Failed;
    m_playing = true;
    update();
    return FramerResult::Ok;
}

FramerResult CShockwaveFlash1::Stop() {
    if (!m_loaded) return FramerResult::Failed;
    m_playing = false;
    return FramerResult::Ok;
}

FramerResult CShockwaveFlash1::SetBackgroundColor(int32_t colour) {
    // The colour is 0xRRGGBB: 0x336699 gives red 51, green 102, blue 153.
    m_background = QColor((colour >> 16) & 0xFF, (colour >> 8) & 0xFF, colour & 0xFF);
    update();
    return FramerResult::Ok;
}

FramerResult CShockwaveFlash1::CallFunction(const QString& request, QString* reply) {
    if (!m_loaded) return FramerResult::Failed;
    std::optional<CTagCube::Cloud> cloud = CTagCube::ParseRequest(request);
    // A request that cannot be parsed also removes the cloud shown so far, and reply is left
    // untouched.
    if (!cloud) {
        m_cloud.reset();
        update();
        SkinLog().info("CShockwaveFlash1: the movie refused a request");
        return FramerResult::Failed;
    }
    CTagCube::Layout(*cloud, size());
    m_cloud = std::move(cloud);
    update();
    if (reply) *reply = QStringLiteral("<undefined/>");
    return FramerResult::Ok;
}

void CShockwaveFlash1::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (m_loaded && m_cloud)
        CTagCube::Paint(p, *m_cloud, rect(), m_background);
    else
        p.fillRect(rect(), m_background);
}

void CShockwaveFlash1::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // Tag positions depend on the widget's size, and HitTest relies on the same layout as the
    // painting.
    if (m_cloud) CTagCube::Layout(*m_cloud, size());
}

void CShockwaveFlash1::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton && m_loaded && m_cloud) {
        if (const std::optional<int> id = CTagCube::HitTest(*m_cloud, e->position())) {
            emit FlashCall(CTagCube::ClickRequest(*id));
            return;
        }
    }
    // Clicks that hit no tag get the default handling, which lets them reach the parent.
    QWidget::mouseReleaseEvent(e);
}
