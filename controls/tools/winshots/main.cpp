// controls_winshots <output folder> <program folder>: renders a page of the paged message
// view (pictures, a received file with its links, a broadcast) over a fixture store and the
// face picker with its preview playing, one PNG each.
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <memory>
#include <vector>

#include "ImStoreFixture.h"
#include "WinShots.h"
#include "ctlkit/ImageSelector.h"
#include "msgctl/DlgBaseMsgView.h"
#include "qzbase/ServerTime.h"
#include "skin/MsgMarkup.h"
#include "srvlink/DBManager.h"

namespace {

using winshots::Shot;

// Lives as a static in Store(), so the temporary folder and its pictures stay on disk for as long
// as the views may read them.
struct Fixture {
    imstore::TempFolder dir;
    imstore::StoreFiles files;
    QString pics;
};

// Builds the store on the first call and returns the same object afterwards. The ready flag is set
// before the work starts, so a failed build is not tried again; in that case pics stays empty.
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
        // The rows go in through a separate connection, which is closed before the manager opens
        // the same file.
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
    // Paints a gradient that stays within the 0 to 255 colour range: at 120 by 72 pixels red runs
    // from 80 to 199 and green from 140 to 211.
    for (int y = 0; y < photo.height(); ++y)
        for (int x = 0; x < photo.width(); ++x) photo.setPixelColor(x, y, QColor(80 + x, 140 + y, 220));
    photo.save(f.pics + "/photo.jpg", "JPG");
    QFile::copy(CQZSkin::GetInstance()->m_strAppPath + "/Res/faces/big/14.gif", f.pics + "/wave.gif");

    const tagCmdPacketKey peer(7u), self(1u);
    const auto add = [&](tagCmdPacketKey from, tagCmdPacketKey to, const char* when, const std::string& text) {
        store->InsertMsgItemEx("", "", from, to, when, text, RES_MSG_SINGLE, "宋体", 10, 0x202020, 0, true);
    };
    // The five messages cover both directions, face codes, a still and an animated picture, a name
    // without a file, a received file and a broadcast link.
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
    // The layout makes m_msgView a child of the dialog, though it is also a member of it. That is
    // sound in Qt: the member is destroyed first and removes itself from its parent.
    layout->addWidget(&dlg->m_msgView);
    CHARFORMATEX format;
    format.face = QStringLiteral("宋体");
    // A twip is a twentieth of a point, so 200 is 10 points, the size stored with the messages.
    format.heightTwips = 200;
    dlg->m_msgView.SetDefaultCharFormat(format);
    dlg->m_msgView.m_strPicPathPrefix = f.pics;
    // The explicit range makes the page independent of the clock. Page 0 asks for the last page,
    // and five messages fit on one page of 20.
    dlg->ShowItemMsg(RES_MSG_SINGLE, tagCmdPacketKey(7u), "2026-01-01 00:00:00", "2026-01-05 23:59:59", 0, 20);
    return dlg;
}

std::unique_ptr<QWidget> FacePicker() {
    const QString faces = CQZSkin::GetInstance()->m_strAppPath + "/Res/faces/big/";
    QList<QImage> pictures;
    QStringList codes, tips;
    for (int i = 0; i < CMsgMarkup::kFaceCount; ++i) {
        // The files are numbered from 1 and the code tables from 0, so face 0 is 1.gif. A file
        // that cannot be read still adds a null image, which keeps the three lists in step.
        QImageReader reader(faces + QString::number(i + 1) + ".gif");
        pictures.append(reader.read());
        codes.append(QString::fromUtf16(CMsgMarkup::GetEmotions()[i]));
        tips.append(QString::fromUtf16(CMsgMarkup::GetEmotionsLang()[i]));
    }
    auto* picker = new CImageSelector(pictures, codes, tips, 40, 400, 15, nullptr, CMsgMarkup::kFaceCount);
    // The pointer lands at (66, 58). The move has to come first, because the next line asks for
    // the timer it leaves pending and fires it directly instead of waiting.
    picker->OnMouseMove(QPoint(2 * 28 + 10, 20 + 28 + 10));
    picker->OnTimer(picker->PendingTimer());
    return std::unique_ptr<QWidget>(picker);
}

// Returns functions, not finished widgets, so the server time is set before either view is built.
// The value is 10:40 UTC on that day.
std::vector<Shot> Shots() {
    QZ_Base::AfxSetServerTime(1767609600u, true);  // 2026-01-05
    return {{"msgview_page", MessageView}, {"face_picker", FacePicker}};
}

}  // namespace

int main(int argc, char** argv) { return winshots::Run(argc, argv, QString(), Shots); }
