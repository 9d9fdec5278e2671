/*
 * Builds the loading window at fixed positions and starts a one-shot timer that reveals the
 * animated picture shortly afterwards. The OK button does not close the window itself; it sends
 * the engine a message, and closing is left to the engine.
 */
#include "DlgResetDepart.h"

#include <QPainter>

#include "qzbase/QZPath.h"
#include "qzui/QZSkin.h"
#include "talkhub/ImEngine.h"
#include "qzbase/AppLog.h"
#include "talkhub/TalkhubModule.h"

namespace talkhub::org {

CMImageShow::CMImageShow(QWidget* parent) : QWidget(parent), m_picture(new CPictureKEx(this)) {
    setFixedSize(200, 19);
    m_picture->setGeometry(0, 0, 200, 19);
    m_picture->show();
}

// Paints the same white as the window and the picture's background colour, so the area shows no
// edge around the picture.
void CMImageShow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(QRect(0, 0, 200, 19), Qt::white);
}

CDlgResetDepart::CDlgResetDepart(IImEngine& engine, QWidget* owner)
    : QDialog(owner), m_engine(engine), m_text(new QLabel(this)), m_ok(new QPushButton(this)) {
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    pal.setColor(QPalette::WindowText, Qt::black);
    setPalette(pal);
    resize(260, 240);
    m_text->setObjectName(QString::number(kTextId));
    m_text->setGeometry(20, 140, 220, 20);
    m_text->setAttribute(Qt::WA_TranslucentBackground);
    m_ok->setObjectName(QString::number(kOkId));
    m_ok->setText(CQZSkin::GetInstance()->GetLangTextInfo(QStringLiteral("resetdepart.ok")));
    m_ok->setGeometry(90, 200, 80, 24);
    QObject::connect(m_ok, &QPushButton::clicked, this, [this] { OnOk(); });

    const QString path = QString::fromStdU16String(
        QZ_Base::ResolvePath(CQZSkin::GetInstance()->m_strAppPath.toStdU16String(), u"Res/loading.gif"));
    m_picture = new CMImageShow(this);
    m_picture->move(20, 170);
    m_picture->hide();
    // A picture that cannot be loaded is only logged; the window, its text and the timer work on
    // without it.
    if (!m_picture->Picture().Load(path))
        TalkhubLog().info("CDlgResetDepart: no picture %s", path.toUtf8().constData());
    else
        m_picture->Picture().SetBkColor(0xFFFFFF);
    // The picture stays hidden until this fires, 100 ms after construction, once the event loop
    // runs.
    m_start.setSingleShot(true);
    m_start.setInterval(100);
    QObject::connect(&m_start, &QTimer::timeout, this, [this] { OnStartTimer(); });
    m_start.start();

    // 190 / 255 is about 0.75, so the main window shows through.
    setWindowOpacity(kOpacity);
    m_font = QFont(QStringLiteral("Arial"));
    m_font.setPixelSize(14);
    m_font.setWeight(QFont::Thin);
    m_font.setStyleHint(QFont::SansSerif);
    m_text->setFont(m_font);
}

CDlgResetDepart::~CDlgResetDepart() = default;

void CDlgResetDepart::OnStartTimer() {
    // Has no effect when the timer itself calls, but cancels the pending shot when the method is
    // called directly.
    m_start.stop();
    m_picture->show();
    m_picture->Picture().Draw();
    m_picture->Picture().FreshBk();
}

void CDlgResetDepart::OnOk() {
    tagEngineMsg m;
    m.id = EM_CLOSE_LOADING;
    m_engine.SendEngineMsg(m);
}

}  // namespace talkhub::org
