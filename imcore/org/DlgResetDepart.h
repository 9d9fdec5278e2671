#pragma once
// The organisation loading window: a translucent window over the main window with the
// animated "loading" picture while a new organisation database is downloaded. Its OK button
// asks the engine to close it (1972).
#include <QDialog>
#include <QFont>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <memory>

#include "qzui/controls/PictureKEx.h"

namespace talkhub {
class IImEngine;
}

namespace talkhub::org {

// The 200 x 19 picture area of the loading window: white, with the picture at its top left.
class CMImageShow : public QWidget {
public:
    explicit CMImageShow(QWidget* parent = nullptr);
    CPictureKEx& Picture() { return *m_picture; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    CPictureKEx* m_picture;
};

class CDlgResetDepart : public QDialog {
public:
    static constexpr int kTextId = 1190;
    static constexpr int kOkId = 1056;
    static constexpr double kOpacity = 190 / 255.0;

    CDlgResetDepart(IImEngine& engine, QWidget* owner = nullptr);
    ~CDlgResetDepart() override;

    // The engine's set-up: the text of 1190, the OK button hidden.
    void SetText(const QString& text) { m_text->setText(text); }
    QLabel* Text() { return m_text; }
    QPushButton* OkButton() { return m_ok; }
    CMImageShow* Picture() { return m_picture; }
    // Timer 1, once: shows the picture and starts its animation.
    void OnStartTimer();
    // Command 1056.
    void OnOk();

private:
    IImEngine& m_engine;
    QLabel* m_text;
    QPushButton* m_ok;
    CMImageShow* m_picture = nullptr;
    QFont m_font;
    QTimer m_start;
};

}  // namespace talkhub::org
