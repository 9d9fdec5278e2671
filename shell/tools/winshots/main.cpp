// qz_winshots_shell <output folder> <program folder>: the signed-in main window, signed in
// through the test IM module (QZ_MODULE_DIR), once as it opens and once with the signature
// edit open.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

#include "../../mainwnd/tests/StandInLogon.h"
#include "qzbase/CmdPacket.h"
#include "qzbase/QZPath.h"
#include "qzmain/DlgQZ.h"
#include "qzmain/MainTray.h"
#include "qzui/QZSkin.h"
#include "skin/TaskbarNotifier.h"
#include "snapsel/SnapSel.h"

namespace {

// A desktop picture for the capture window.
QImage DesktopPicture() {
    // The same 640 by 400 as the rectangle handed to SetScreenSource in main; the two sizes have
    // to change together.
    QImage img(640, 400, QImage::Format_RGB32);
    img.fill(QColor(0x3A, 0x6E, 0xA5));
    QPainter p(&img);
    p.fillRect(QRect(60, 50, 300, 200), QColor(0xF4, 0xF4, 0xF4));
    p.fillRect(QRect(60, 50, 300, 24), QColor(0x2B, 0x57, 0x9A));
    p.setPen(Qt::black);
    p.drawText(QRect(72, 90, 280, 120), Qt::TextWordWrap, QStringLiteral("Quarterly figures\nRevenue 1,204\nCosts 877"));
    p.fillRect(QRect(400, 120, 180, 220), QColor(0xE8, 0xC5, 0x47));
    return img;
}

// Pending events run first, so that posted layout and paint work is done before the widget is
// grabbed. A failed write is reported on stderr and answered with false. Callers chain with "ok =
// ok && Save(...)", so after the first failure no further picture is written, while the steps
// between the shots still run.
bool Save(QWidget& w, const QString& out, const char* name) {
    QCoreApplication::processEvents();
    const QString path = out + u'/' + QString::fromLatin1(name) + QStringLiteral(".png");
    if (!w.grab().save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // Has to come before QApplication, which picks its platform plugin when it is constructed. A
    // platform already set in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    // Counted after QApplication has taken Qt's own options out of argc, so "-platform xcb" ahead
    // of the two folders does not upset the check.
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <output folder> <program folder>\n", argv[0]);
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);
    // User files go to a temporary folder that is deleted when main returns, so a run neither
    // reads nor changes the real user's files. It is declared outside the block below and so
    // outlives the application and the window.
    QTemporaryDir userDir;
    QZ_Base::SetUserFilesPath(userDir.path().toStdU16String());
    CQZSkin* skin = CQZSkin::GetInstance();
    skin->m_strAppPath = QDir::cleanPath(QString::fromLocal8Bit(argv[2]));
    skin->LoadSkin();

    {
        // The block ends the lives of dlg and app before UnLoadSkin is called after it. dlg is
        // declared after app and holds on to it, so it is destroyed first; keep that order.
        CQZApp app;
        qzmain::MainEnv env;
        env.logon = qzmaintest::StandInLogon(QRect(40, 40, 275, 620));
        // Without a notification area (offscreen) the icon does nothing.
        env.makeTray = [skin] { return qzmain::CreateSystemTrayIcon(skin->m_strAppPath); };
        qzmain::CDlgQZ dlg(app, env);
        app.SetMainWindow(&dlg);
        dlg.Create();
        // The card of a signed-in user who may edit the signature.
        CCmdPacket reply;
        // 17 + 1 + 19 gives 37 characters, all '1'. The one written on its own stands at index 17.
        reply.PutAttrib("userpermission", std::string(17, '1') + "1" + std::string(19, '1'));
        app.Paramter().Set(QZ_PARAM_LOGINREPLY, nullptr, &reply);
        tagUserInfo user;
        user.realname = "Alice Chen";
        user.signature = "Ship it & smile";
        app.Paramter().Set(QZ_PARAM_USERINFO, nullptr, &user);
        // Called once both the login reply and the user record are set, so that the card can be
        // drawn from the two together.
        dlg.RefreshUserCard();
        dlg.setGeometry(40, 40, 275, 620);
        dlg.show();
        bool ok = Save(dlg, out, "mainwindow");
        dlg.BeginSignatureEdit();
        ok = ok && Save(dlg, out, "mainwindow-signature");
        // Escape goes in only after the picture is taken, which needs the edit still open.
        dlg.SignatureKey(Qt::Key_Escape);
        // Tabs of the messaging page, the application bar and the index with its counts.
        QDir(userDir.path()).mkpath(QStringLiteral("Res/tabs"));
        const char* icons[] = {"IM/icon_gly.ico", "IM/icon_index1_3_qz.ico", "IM/mobilephone.ico"};
        std::vector<tagTabPanel> tabs;
        for (int i = 0; i < 3; ++i) {
            const QString name = QStringLiteral("Res/tabs/%1.ico").arg(i);
            // The tab records name their icons by relative path, such as Res/tabs/0.ico, so the
            // program's icons are copied to that path under the user folder. QFile::copy makes no
            // folders, hence the mkpath before the loop.
            QFile::copy(skin->m_strAppPath + QStringLiteral("/Res/") + QString::fromLatin1(icons[i]), userDir.path() + u'/' + name);
            tagTabPanel t;
            t.id = i + 1;
            t.kind = 2;
            t.shown = 1;
            t.isPanel = 1;
            t.name = i == 0 ? u"Contacts" : i == 1 ? u"Notes" : u"Phone";
            t.target = i == 0 ? u"contact.dll" : i == 1 ? u"note.dll" : u"zzz.dll";
            t.icon = name.toStdU16String();
            tabs.push_back(t);
        }
        for (int i = 0; i < 2; ++i) {
            tagTabPanel t;
            // Ids 40 and 41 stay clear of the 1 to 3 given to the tabs in the same list. Both
            // entries share 1.ico, which the loop above has already copied.
            t.id = 40 + i;
            t.kind = 4;
            t.name = i == 0 ? u"Disk" : u"Notes";
            t.target = i == 0 ? u"qzcloud.dll" : u"note.dll";
            t.icon = u"Res/tabs/1.ico";
            tabs.push_back(t);
        }
        app.Paramter().Set(QZ_PARAM_TABLIST, nullptr, &tabs);
        std::vector<tagEnterpriseNotice> index(3);
        for (int i = 0; i < 3; ++i) {
            // Ids 1 to 3 are the ones the count messages below refer to.
            index[size_t(i)].app_id = uint32_t(i + 1);
            index[size_t(i)].app_name = "Portal " + std::to_string(i + 1);
        }
        app.Paramter().Set(QZ_PARAM_APPINDEX, nullptr, &index);
        // Both lists are in the parameters by now; reloading the bar or building the index items
        // earlier would come before there was anything to show.
        dlg.AppBar().ReLoadModule();
        dlg.BuildAppIndexItems();
        // Application 1 gets a one-digit count, 2 a three-digit count and 3 none. The pair's
        // address travels as an integer and is good for one pass of the loop only.
        for (auto [id, count] : {std::pair{1, 3}, {2, 250}, {3, 0}}) {
            tagStatusBlock pair{id, count};
            dlg.OnWindowMessage(QZ_WND_APPINDEX, 0, reinterpret_cast<intptr_t>(&pair));
        }
        dlg.resize(dlg.width(), dlg.height());
        qzui::PostMessageTo(dlg.Panel(1), 1026, 0, 1);
        QCoreApplication::processEvents();
        ok = ok && Save(dlg, out, "mainwindow-panels");
        if (QMenu* menu = dlg.ShowMainMenu()) {
            ok = ok && Save(*menu, out, "mainmenu");
            menu->close();
        }
        // A notice, an application notice and the capture window with an area dragged.
        tagNotifier notice;
        notice.nType = 5;
        notice.strTitle = QStringLiteral("Notice");
        notice.strText = QStringLiteral("Bob Li: the quarterly figures are in the shared folder.");
        dlg.ShowNotifierRecord(notice);
        if (CTaskbarNotifier* n = dlg.Notifier()) {
            // Set before Save, because Save runs the event loop, where a timer of the popup's own
            // could otherwise fire ahead of the grab.
            n->SetManualTimers(true);
            ok = ok && Save(*n, out, "notice");
        }
        // The record is used again: type and title stay as they were and only the text changes.
        notice.strText = QStringLiteral("Leave request from Carol Wu waits for your approval.");
        dlg.OnWindowMessage(QZ_WND_APPNOTICE, 1, reinterpret_cast<intptr_t>(&notice));
        if (CTaskbarNotifier* n = dlg.AppNotifier()) {
            n->SetManualTimers(true);
            ok = ok && Save(*n, out, "appnotice");
        }
        CDlgSrcSel* sel = CDlgSrcSel::GetInstance();
        sel->SetScreenSource([] { return std::vector<CDlgSnapSel::Shot>{{QRect(0, 0, 640, 400), DesktopPicture()}}; });
        // Connected before StartCapture so that the signal cannot be missed. The zero timer puts
        // the drag off until the handlers of CaptureStarted have returned; with sel as its
        // context, it is dropped if sel is destroyed first.
        QObject::connect(sel, &CDlgSnapSel::CaptureStarted, sel, [&] {
            QTimer::singleShot(0, sel, [&] {
                const std::vector<QWidget*> overlays = sel->Overlays();
                if (!overlays.empty()) {
                    QWidget* o = overlays.front();
                    const auto mouse = [o](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
                        QMouseEvent e(type, QPointF(at), QPointF(o->mapToGlobal(at)), Qt::LeftButton, buttons, Qt::NoModifier);
                        QCoreApplication::sendEvent(o, &e);
                    };
                    // The drag runs from (50, 40) to (370, 260), 10 pixels outside the painted
                    // window, which covers 60 to 360 across and 50 to 250 down. No release is
                    // sent, so the picture shows the selection still being made.
                    mouse(QEvent::MouseButtonPress, {50, 40}, Qt::LeftButton);
                    mouse(QEvent::MouseMove, {370, 260}, Qt::LeftButton);
                    ok = ok && Save(*o, out, "capture");
                }
                // Outside the test for overlays, so the capture is ended even when there was
                // nothing to drag on or the picture failed.
                sel->Cancel();
            });
        });
        sel->StartCapture(&dlg, nullptr);
        CDlgSrcSel::ReleaseInstance();
        // Shutdown order matters: workers are joined first, then the IM module is stopped while
        // still loaded, and only then are modules unloaded, since no code of an unloaded library
        // may run. ok is looked at afterwards, so a failed picture still goes through all of this.
        dlg.JoinWorkers();
        if (IQZModule* im = app.IMModule()) im->Stop();
        app.UnloadIM();
        app.UnloadOtherModules();
        if (!ok) return 1;
    }
    CQZSkin::UnLoadSkin();
    // The 7 is plain text matching the Save calls above; change it when a shot is added or
    // removed.
    std::printf("7 windows written to %s\n", qPrintable(out));
    return 0;
}
