// chatmsg_winshots <output folder> <program folder>: renders the chat library's message view
// with a sample conversation and the picture viewer, small and large, one PNG each.
#include <QDir>
#include <QFile>
#include <QLinearGradient>
#include <QPainter>
#include <QTemporaryDir>

#include <memory>
#include <vector>

#include "DlgMsgView.h"
#include "SampleViewOwner.h"
#include "ShowImageDlg.h"
#include "WinShots.h"

namespace {

using winshots::Shot;

QImage Landscape(int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient sky(0, 0, 0, h);
    sky.setColorAt(0, QColor(0x6F, 0xA8, 0xE8));
    sky.setColorAt(1, QColor(0xD8, 0xEA, 0xFA));
    p.fillRect(img.rect(), sky);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x3C, 0x8D, 0x4E));
    p.drawEllipse(QRectF(-w * 0.2, h * 0.6, w * 0.9, h * 0.8));
    p.setBrush(QColor(0x2E, 0x6E, 0x3E));
    p.drawEllipse(QRectF(w * 0.35, h * 0.65, w * 0.9, h * 0.7));
    p.setBrush(QColor(0xFF, 0xD2, 0x4A));
    p.drawEllipse(QPointF(w * 0.78, h * 0.25), h * 0.1, h * 0.1);
    return img;
}

CCmdPacket Line(const char* msg, uint32_t time, uint32_t colour = 0x202020) {
    CCmdPacket p("XNS_IM", "MESSAGE", 7, 100);
    p.PutAttrib("msg", msg);
    p.PutAttrib("fontface", "宋体");
    p.PutAttribUL("fontsize", 11);
    p.PutAttribUL("fontcolor", colour);
    p.PutAttribUL("time", time);
    p.PutAttrib("username", "Zhang Wei");
    p.PutAttrib("depart", "Sales");
    return p;
}

// Keeps the owner and its folder as long as the view.
class ViewHost : public QWidget {
public:
    ViewHost() : owner(folder.path().toStdString(), false) {
        resize(480, 560);
        Landscape(640, 360).save(owner.cache + QStringLiteral("trip.jpg"), "JPEG", 90);
        QFile::copy(CQZSkin::GetInstance()->m_strAppPath + QStringLiteral("/Res/faces/big/14.gif"),
                    owner.cache + QStringLiteral("wave.gif"));
        owner.arrived = {{"trip.jpg", true}, {"wave.gif", true}};
        view = new CDlgMsgView(owner, this);
        owner.view = view;
        view->setGeometry(rect());
        view->OnInitDialog();
        view->SetClock([] { return std::time_t(1767261600); });
        view->show();
    }
    QTemporaryDir folder;
    SampleViewOwner owner;
    CDlgMsgView* view;
};

std::unique_ptr<QWidget> Conversation() {
    auto host = std::make_unique<ViewHost>();
    CDlgMsgView* v = host->view;
    CCmdPacket hello = Line("Good morning! /:^_^ Here are the photos from the trip:", 1767261000);
    v->OnMessage(hello);
    CCmdPacket pictures = Line("/:<bo>trip.jpg</bo> /:<bo>wave.gif</bo> and one more on its way /:<bo>beach.jpg</bo>",
                               1767261030, 0x803000);
    v->OnMessage(pictures);
    CCmdPacket reply = Line("I am in a meeting until 11:00.", 1767261100);
    reply.PutAttribUL("autoreply", 1);
    v->OnMessage(reply);
    tagLostMsgInfo lost;
    lost.packet = CCmdPacket("XNS_IM", "MESSAGE", 100, 7);
    lost.packet.PutAttrib("msg", "Shall we meet at noon? /:<bo>map.jpg</bo>");
    v->ShowLostMessage(lost);
    v->ShowReceiveFileOK(QStringLiteral("budget.xlsx"), host->owner.cache + QStringLiteral("budget.xlsx"), 48213);
    v->ShowSendFileOK(QStringLiteral("slides.pdf"), 1203321);
    return host;
}

// The viewer on a picture, zoomed in some steps, on a 1280 x 800 screen.
std::unique_ptr<QWidget> Viewer(QSize picture, int zoomIn) {
    auto d = std::make_unique<CShowImageDlg>();
    d->setAttribute(Qt::WA_DeleteOnClose, false);
    d->SetScreenSize(QSize(1280, 800));
    d->SetImage(Landscape(picture.width(), picture.height()));
    d->Create();
    for (int i = 0; i < zoomIn; ++i) d->ZoomIn();
    return d;
}

}  // namespace

int main(int argc, char** argv) {
    return winshots::Run(argc, argv, QString(), [] {
        std::vector<Shot> shots;
        shots.push_back({"msgview", [] { return Conversation(); }});
        shots.push_back({"showimage_small", [] { return Viewer(QSize(120, 80), 0); }});
        shots.push_back({"showimage_large", [] { return Viewer(QSize(800, 500), 1); }});
        return shots;
    });
}
