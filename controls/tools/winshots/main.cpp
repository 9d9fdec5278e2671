// controls_winshots <output folder> <program folder>: renders a page of the paged message
// view (pictures, a received file with its links, a broadcast) over a fixture store and the
// face picker with its preview playing, the picture list box over a fixture pics folder, the
// bitmap buttons in their states, the slider at 86 and 87 pixels and the open line menu, one
// PNG each.
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <memory>
#include <vector>

#include "ImStoreFixture.h"
#include "WinShots.h"
#include "ctlkit/BitmapButtons.h"
#include "ctlkit/HotButton.h"
#include "ctlkit/ImageSelector.h"
#include "ctlkit/ListBoxST.h"
#include "ctlkit/SliderMenuHeader.h"
#include "qzbase/QZPath.h"
#include "msgctl/DlgBaseMsgView.h"
#include "qzbase/ServerTime.h"
#include "skin/MsgMarkup.h"
#include "srvlink/DBManager.h"

namespace {

using winshots::Shot;

struct Fixture {
    imstore::TempFolder dir;
    imstore::StoreFiles files;
    QString pics;
};

Fixture& Store() {
    static Fixture f;
    static bool ready = false;
    if (ready) return f;
    ready = true;
    if (!imstore::CreateStoreDatabases(f.dir.Path(), f.files)) return f;
    CDBBase org;
    if (org.Connect(f.files.structure.c_str())) {
        org.ExecuteSql("INSERT INTO user_info(userid, account, realname, state, visible) VALUES"
                       "(1, 'me', 'Me', 1, 1), (7, 'zhangsan', '张三', 1, 1);");
        org.ExecuteSql("INSERT INTO department_info(departmentid, departmentname, realdepartmentid, state) "
                       "VALUES(3, '销售部', 3, 1);");
        org.ExecuteSql("INSERT INTO department_member(departmentid, userid, isdefault) VALUES(3, 7, 1), (3, 1, 1);");
        org.Close();
    }
    CDBManager* store = CDBManager::GetInstance();
    store->ConnectProDb(f.files.messages);
    store->ConnectStructDb(f.files.structure);
    store->RebuildProDataBase();
    store->RebuildStructDataBase();
    tagUserInfo me;
    me.userid = 1;
    me.realname = "Me";
    me.departid = 3;
    store->SetLocalUserInfo(me);

    f.pics = QString::fromStdString(f.dir.Path()) + "/pics";
    QDir().mkpath(f.pics);
    QImage photo(120, 72, QImage::Format_RGB32);
    for (int y = 0; y < photo.height(); ++y)
        for (int x = 0; x < photo.width(); ++x) photo.setPixelColor(x, y, QColor(80 + x, 140 + y, 220));
    photo.save(f.pics + "/photo.jpg", "JPG");
    QFile::copy(CQZSkin::GetInstance()->m_strAppPath + "/Res/faces/big/14.gif", f.pics + "/wave.gif");

    const tagCmdPacketKey peer(7u), self(1u);
    const auto add = [&](tagCmdPacketKey from, tagCmdPacketKey to, const char* when, const std::string& text) {
        store->InsertMsgItemEx("", "", from, to, when, text, RES_MSG_SINGLE, "宋体", 10, 0x202020, 0, true);
    };
    add(peer, self, "2026-01-05 09:12:03", "早上好 /:^_^ 这是上周的照片：/:<bo>photo.jpg</bo> 还有一个动画 /:<bo>wave.gif</bo>");
    add(self, peer, "2026-01-05 09:13:40", "收到，谢谢！/:<bo>missing.jpg</bo>");
    add(peer, self, "2026-01-05 09:20:11", "/:<sys>您已成功接收文件 /:<fo>季度报告.docx</fo>。</sys>");
    add(peer, self, "2026-01-05 10:02:00", "下午三点全体会议，请准时参加。/:<hy>https://portal.example/notice/42</hy>");
    add(self, peer, "2026-01-05 10:05:27", "好的 /:(OK)");
    return f;
}

std::unique_ptr<QWidget> MessageView() {
    Fixture& f = Store();
    auto dlg = std::make_unique<CDlgBaseMsgView>();
    dlg->resize(560, 440);
    auto* layout = new QVBoxLayout(dlg.get());
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addWidget(&dlg->m_msgView);
    CHARFORMATEX format;
    format.face = QStringLiteral("宋体");
    format.heightTwips = 200;
    dlg->m_msgView.SetDefaultCharFormat(format);
    dlg->m_msgView.m_strPicPathPrefix = f.pics;
    dlg->ShowItemMsg(RES_MSG_SINGLE, tagCmdPacketKey(7u), "2026-01-01 00:00:00", "2026-01-05 23:59:59", 0, 20);
    return dlg;
}

std::unique_ptr<QWidget> FacePicker() {
    const QString faces = CQZSkin::GetInstance()->m_strAppPath + "/Res/faces/big/";
    QList<QImage> pictures;
    QStringList codes, tips;
    for (int i = 0; i < CMsgMarkup::kFaceCount; ++i) {
        QImageReader reader(faces + QString::number(i + 1) + ".gif");
        pictures.append(reader.read());
        codes.append(QString::fromUtf16(CMsgMarkup::GetEmotions()[i]));
        tips.append(QString::fromUtf16(CMsgMarkup::GetEmotionsLang()[i]));
    }
    auto* picker = new CImageSelector(pictures, codes, tips, 40, 400, 15, nullptr, CMsgMarkup::kFaceCount);
    picker->OnMouseMove(QPoint(2 * 28 + 10, 20 + 28 + 10));
    picker->OnTimer(picker->PendingTimer());
    return std::unique_ptr<QWidget>(picker);
}

QImage Gradient(int w, int h, QColor from, QColor to) {
    QImage img(w, h, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient g(0, 0, w, h);
    g.setColorAt(0, from);
    g.setColorAt(1, to);
    p.fillRect(img.rect(), g);
    return img;
}

std::unique_ptr<QWidget> PictureList() {
    static QTemporaryDir dir;
    QDir().mkpath(dir.filePath("pics"));
    Gradient(400, 300, QColor(30, 90, 200), QColor(240, 240, 120)).save(dir.filePath("pics/beach.jpg"), "JPG");
    Gradient(800, 300, QColor(200, 40, 40), QColor(250, 200, 60)).save(dir.filePath("pics/sunset.bmp"), "BMP");
    Gradient(300, 400, QColor(20, 120, 60), QColor(180, 230, 180)).save(dir.filePath("pics/forest.bmp"), "BMP");
    QFile broken(dir.filePath("pics/broken.jpg"));
    if (broken.open(QIODevice::WriteOnly)) broken.write("not a picture");
    broken.close();
    QZ_Base::SetAppPath((dir.path() + u'/').toStdU16String());
    auto page = std::make_unique<QWidget>();
    page->resize(240, 180);
    auto* box = new CListBoxST(page.get());
    box->setGeometry(8, 8, 224, 164);
    box->InitListBox(page.get());
    box->AddStringFromPictureList();
    box->setCurrentRow(1);
    QZ_Base::SetAppPath(std::u16string());
    return page;
}

// A strip of eight state pictures: a rounded face in each state's colour on magenta.
QImage ButtonStrip() {
    const QColor states[8] = {QColor(225, 232, 245), QColor(150, 170, 210), QColor(190, 205, 240), QColor(210, 210, 210),
                              QColor(205, 220, 250), QColor(120, 150, 205), QColor(100, 125, 185), QColor(140, 170, 225)};
    QImage strip(8 * 45, 26, QImage::Format_RGB32);
    strip.fill(QColor(255, 0, 255));
    QPainter p(&strip);
    p.setRenderHint(QPainter::Antialiasing, false);
    for (int i = 0; i < 8; ++i) {
        p.setPen(QColor(60, 80, 130));
        p.setBrush(states[i]);
        p.drawRoundedRect(QRect(i * 45 + 1, 1, 42, 23), 6, 6);
    }
    return strip;
}

std::unique_ptr<QWidget> ButtonFamily() {
    auto page = std::make_unique<QWidget>();
    page->setAutoFillBackground(true);
    auto* grid = new QGridLayout(page.get());
    const QImage strip = ButtonStrip();
    const char* names[] = {"normal", "checked", "toggle, checked", "disabled"};
    for (int i = 0; i < 4; ++i) {
        auto* b = new CWBButton;
        b->setFixedSize(90, 30);
        b->LoadBitmaps(strip, 8, 8, 8, 8, 17, 90, 30);
        if (i == 1) b->SetCheck(true);
        if (i == 2) {
            b->SetMod(true);
            b->SetCheck(true);
        }
        if (i == 3) b->setEnabled(false);
        grid->addWidget(new QLabel(names[i]), 0, i);
        grid->addWidget(b, 1, i);
    }
    auto* check = new CCheckButton;
    check->setFixedSize(40, 40);
    static QTemporaryDir dir;
    Gradient(32, 32, QColor(250, 180, 60), QColor(200, 60, 40)).save(dir.filePath("c.bmp"), "BMP");
    check->SetBitmap(dir.filePath("c.bmp"));
    check->SetCheck(1);
    auto* flat = new CFlatButton;
    flat->setFixedSize(40, 40);
    QImage flatPic(40, 40, QImage::Format_RGB32);
    flatPic.fill(QColor(255, 0, 255));
    QPainter(&flatPic).fillRect(8, 8, 24, 24, QColor(40, 140, 90));
    flat->SetBitmap(flatPic, QSize(40, 40), QPoint(0, 0));
    auto* hot = new CHotButton;
    hot->setText("Call");
    hot->setFixedSize(110, 30);
    QImage pair(32, 16, QImage::Format_RGB32);
    pair.fill(QColor(255, 0, 255));
    {
        QPainter p(&pair);
        p.setBrush(QColor(220, 60, 60));
        p.drawEllipse(1, 1, 13, 13);
        p.setBrush(QColor(120, 120, 120));
        p.drawEllipse(17, 1, 13, 13);
    }
    hot->SetAppBmp(pair, 16, QColor(255, 0, 255));
    hot->UseBitmap(0);
    auto* text = new CMyBtn;
    text->setText("Text button");
    text->setFixedSize(110, 30);
    text->SetEdgeColor(QColor(60, 80, 130));
    text->SetCaptionColor(QColor(20, 40, 120));
    grid->addWidget(new QLabel("check"), 2, 0);
    grid->addWidget(new QLabel("flat"), 2, 1);
    grid->addWidget(new QLabel("hot spot"), 2, 2);
    grid->addWidget(new QLabel("text"), 2, 3);
    grid->addWidget(check, 3, 0);
    grid->addWidget(flat, 3, 1);
    grid->addWidget(hot, 3, 2);
    grid->addWidget(text, 3, 3);
    return page;
}

std::unique_ptr<QWidget> Sliders() {
    auto page = std::make_unique<QWidget>();
    page->resize(220, 90);
    QImage track(228, 16, QImage::Format_RGB32);
    track.fill(QColor(90, 110, 150));
    {
        QPainter p(&track);
        p.fillRect(0, 6, 228, 4, QColor(200, 210, 230));
        p.fillRect(0, 0, 8, 16, QColor(60, 80, 120));
    }
    QImage thumb = Gradient(15, 16, QColor(250, 250, 250), QColor(160, 170, 190));
    QImage pressed = Gradient(15, 16, QColor(250, 220, 120), QColor(220, 150, 40));
    int y = 10;
    for (int w : {86, 87}) {
        auto* label = new QLabel(QString("%1 px").arg(w), page.get());
        label->setGeometry(8, y, 50, 16);
        auto* s = new MeSlider(page.get());
        s->setGeometry(60, y, w, 16);
        s->LoadBitmaps(track, thumb, pressed);
        s->setRange(0, 100);
        s->setValue(40);
        y += 40;
    }
    return page;
}

std::unique_ptr<QWidget> LineMenu() {
    auto menu = std::make_unique<CLineMenu>();
    menu->Fill(5, 3);
    menu->setActiveAction(menu->actions().at(1));
    return menu;
}

std::vector<Shot> Shots() {
    QZ_Base::AfxSetServerTime(1767609600u, true);  // 2026-01-05
    return {{"msgview_page", MessageView}, {"face_picker", FacePicker}, {"picture_list", PictureList},
            {"button_family", ButtonFamily}, {"slider_86_87", Sliders}, {"line_menu", LineMenu}};
}

}  // namespace

int main(int argc, char** argv) { return winshots::Run(argc, argv, QString(), Shots); }
