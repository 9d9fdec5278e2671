#pragma once
// The face picker: a pop-up grid of face pictures under a band with the set button. Hovering
// a face frames its cell, shows its code and tip and, 200 ms after the pointer settles, plays
// the face's big animated picture (Res/faces/big/(i + 1).gif) in a preview square on the side
// away from the pointer. A click on face i (0 to 81) sends the owner WM_COMMAND 10000 + i
// (lParam: the picker) and emits FaceSelected. The picker closes when the focus leaves it or
// a press reaches one of its child windows, and then deletes itself: make it with new and
// never delete it.
// UI thread only.
#include <QImage>
#include <QList>
#include <QPointer>
#include <QRect>
#include <QStringList>
#include <QWidget>

#include "ctlkit/ImageShow.h"
#include "qzui/controls/QZStyleBtn.h"

class CImageSelector : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCell = 28;
    static constexpr int kBand = 20;
    static constexpr int kFaceCount = 82;  // selectable faces, and faces with a preview
    static constexpr int kCommandBase = 10000;
    static constexpr int kPreviewDelay = 200;

    // faces: the pictures to draw (at most count of them); codes and tipKeys: the faces'
    // shortcut codes and the language keys of their tips; (x, y): the screen point the
    // picker's lower-left corner meets; columns: at least 1.
    CImageSelector(const QList<QImage>& faces, const QStringList& codes, const QStringList& tipKeys, int x, int y,
                   int columns, QWidget* owner, int count);
    ~CImageSelector() override;

    // Keeps (x, y) of a w x h window on the screen: a negative left becomes 0, a negative top
    // moves the window below the anchor, a right edge past the screen moves it left by its
    // width; nothing when the window is as wide or as high as the screen.
    static void SetWndPosition(const QRect& screen, int& x, int& y, int width, int height);

    int Rows() const { return m_nCount / m_nColumns + 1; }
    int Columns() const { return m_nColumns; }
    int HotRow() const { return m_nHotRow; }
    int HotColumn() const { return m_nHotColumn; }
    // The pending preview timer's id, 0 when none runs.
    int PendingTimer() const { return m_nTimerId; }
    // The tip of face j ("code\ntip"), empty past the tables.
    QString ToolText(int j) const;
    CImageShow* Preview() const { return m_pPreview; }
    CQZStyleBtn* SetButton() { return &m_btnSet; }
    // The file the preview of the face under the hot cell plays.
    QString PreviewFile() const { return m_strPreviewFile; }

    void OnMouseMove(QPoint point);
    void OnLButtonDown();
    void OnTimer(int id);

signals:
    void FaceSelected(int index);

protected:
    void paintEvent(QPaintEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void timerEvent(QTimerEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void drawButton(int row, int column, bool erase);
    void KillPending();
    void CloseSoon();

    QPointer<QWidget> m_pOwner;
    CImageShow* m_pPreview = nullptr;
    int m_nCellWidth = kCell;
    int m_nCellHeight = kCell;
    int m_nColumns = 1;
    int m_nHotRow = -1;
    int m_nHotColumn = -1;
    int m_nCount = 0;
    QList<QImage> m_images;
    QStringList m_tips;
    CQZStyleBtn m_btnSet;
    int m_nTimerId = 0;
    QString m_strPreviewFile;
    bool m_bClosing = false;
};
