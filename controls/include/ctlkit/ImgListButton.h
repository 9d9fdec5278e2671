#pragma once
// A small push button that takes its pictures from one bitmap strip: type 0 shows one of the
// first three pictures by its status, type 1 the fourth. A click posts WM_NOTIFY (code 0) to
// the parent; a sunken frame while pressed, a raised one while the pointer is over it.
#include <QImage>
#include <QPushButton>
#include <QString>

enum BUTTON_TYPE { BUTTON_TYPE_STATES = 0, BUTTON_TYPE_SINGLE = 1 };
enum BUTTON_STATUS { BUTTON_STATUS_0 = 0, BUTTON_STATUS_1 = 1, BUTTON_STATUS_2 = 2 };

class CImgListButton : public QPushButton {
    Q_OBJECT
public:
    explicit CImgListButton(QWidget* parent = nullptr);
    ~CImgListButton() override;

    // The strip of the library's bitmap resource ":/ctlkit/<id>.bmp".
    void SetImage(unsigned long id, int width, int height, BUTTON_TYPE type);
    // The same from a strip of pictures width x height side by side.
    void SetImage(const QImage& strip, int width, int height, BUTTON_TYPE type);
    // Picture `index` of a strip of such pictures; null past its end.
    static QImage GetImageFromList(const QImage& strip, int width, int height, int index);
    void SetStatus(BUTTON_STATUS status);
    void GetStatus(BUTTON_STATUS& status) const { status = m_nStatus; }
    void GetBtnType(BUTTON_TYPE& type) const { type = m_nType; }
    bool IsHover() const { return m_bHover; }
    // The picture painted now (null when none).
    QImage CurrentImage() const;

protected:
    void paintEvent(QPaintEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    void OnBnClicked();

    QImage m_strip;
    QImage m_bitmaps[3];
    BUTTON_TYPE m_nType = BUTTON_TYPE_STATES;
    BUTTON_STATUS m_nStatus = BUTTON_STATUS_0;
    bool m_bHover = false;
};
