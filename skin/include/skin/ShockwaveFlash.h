#pragma once
// The movie player the tag cloud and the shell use. The one movie it plays is the tag
// cloud, "tagcube.swf", drawn with QPainter from the cloud handed to it through
// CallFunction; a click on a tag sends FlashCall with a "TagCube_tagClicked" request whose
// first <string> is the tag id. Any other movie fails to load and draws nothing. Every
// operation answers a result code instead of raising.
#include <QColor>
#include <QWidget>

#include <optional>

#include "skin/FramerControl.h"
#include "skin/TagCube.h"

class CShockwaveFlash1 : public QWidget {
    Q_OBJECT
public:
    explicit CShockwaveFlash1(QWidget* parent = nullptr);
    ~CShockwaveFlash1() override;

    static QString GetClsid() { return QStringLiteral("{D27CDB6E-AE6D-11CF-96B8-444553540000}"); }
    static constexpr const char* kTagCubeMovie = "tagcube.swf";

    bool Create(const QString& windowName, uint32_t style, const QRect& rect, QWidget* parent, int id);

    // Loads a movie file into a layer (the callers pass 0); Failed for a missing file or a
    // movie other than the tag cloud, which then draws nothing.
    FramerResult LoadMovie(int layer, const QString& path);
    FramerResult Play();
    FramerResult Stop();
    // 0xRRGGBB.
    FramerResult SetBackgroundColor(int32_t colour);
    // Hands a request to the movie's external interface; reply gets its answer.
    FramerResult CallFunction(const QString& request, QString* reply = nullptr);

    bool IsLoaded() const { return m_loaded; }
    bool IsPlaying() const { return m_playing; }
    // The cloud shown, once one has been handed over.
    const std::optional<CTagCube::Cloud>& Cloud() const { return m_cloud; }

signals:
    void FlashCall(const QString& request);

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    bool m_loaded = false;
    bool m_playing = false;
    QColor m_background = Qt::white;
    std::optional<CTagCube::Cloud> m_cloud;
};
