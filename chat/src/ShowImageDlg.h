#pragma once
// The picture viewer: a frameless window the size of one picture (shrunk to the screen),
// with a round close button at its upper right corner, zoom by the wheel or the arrow keys
// with a short-lived percentage label, and dragging with the left button. It deletes itself
// when closed.
#include <QDialog>
#include <QImage>
#include <QSize>
#include <QTimer>

#include <string>

class CPngButton;

class CShowImageDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int IDD = 29030;
    static constexpr int IDC_CLOSE = 29034;
    static constexpr int IDC_SCALE = 29010;
    static constexpr int kLabelTimer = 1000;
    static constexpr int kLabelMs = 1200;

    explicit CShowImageDlg(QWidget* parent = nullptr);
    ~CShowImageDlg() override;

    // The UTF-8 path of the picture loaded at start.
    void SetImagePath(const std::string& path) { m_strPath = path; }
    // A picture already loaded (copied).
    void SetImage(const QImage& image);
    // The screen the sizes are fitted to (default: the screen of the parent).
    void SetScreenSize(const QSize& size) { m_screen = size; }

    // Loads, sizes, makes the buttons, centres on the parent and takes the focus.
    bool Create();

    void ZoomIn();
    void ZoomOut();
    // A wheel notification: forward zooms in, backward out; the first of every three is
    // ignored (a counter shared by every viewer).
    void OnWheel(bool forward);
    void OnTimer(int id);

    QSize ShownSize() const { return m_shown; }
    QSize PictureSize() const { return m_image.size(); }
    QRect CloseButtonRect() const;
    CPngButton* ScaleLabel() const { return m_scale; }
    QString ScaleText() const;
    bool IsScaleShown() const;
    QTimer& LabelTimer() { return m_labelTimer; }
    // Where the picture is drawn, and whether the fill shows around it.
    QRect PictureRect() const;
    bool HasFill() const;

protected:
    void paintEvent(QPaintEvent*) override;
    void wheelEvent(QWheelEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void moveEvent(QMoveEvent* e) override;

private:
    QSize Screen() const;
    void SizeWindow();
    void PlaceCloseButton();
    void ShowScale();
    static int Snap(int value, int own);

    std::string m_strPath;
    QImage m_image;
    bool m_bLoaded = false;
    QSize m_shown;
    QSize m_window;
    QSize m_screen;
    CPngButton* m_close = nullptr;
    CPngButton* m_scale = nullptr;
    QTimer m_labelTimer;
    bool m_bDragging = false;
    QPoint m_dragStart;
};
