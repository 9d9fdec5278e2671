// qz_firstlight_client <program folder> <account> <password>: the client (real host, real IM
// module) signed in through its sign-in dialog, then driven through the modules' own requests
// by lines on stdin, each answered on stdout:
//   status <userid>          -> "status <userid> <presence>" from the IM module's store
//   send <userid> <text>     -> a one-to-one line handed to the IM module to send; "sent"
//   tree <userid>            -> "tree <userid> <presence>" from the user's node of the
//                               organisation tree (-1 when the tree has no node of the user)
//   open <userid>            -> the chat manager opens the one-to-one window; "opened <userid>"
//                               once it is there ("not opened <userid>" if not)
//   close <userid>           -> the one-to-one window is closed as its close button does;
//                               "closed <userid>" once it is gone ("not closed <userid>" if not)
//   say <userid> <text>      -> the open window sends a face, a picture, a link and the text;
//                               "said <result of the window's send>"
//   view <userid>            -> "view <hex of the window's shown text>"
//   history <userid>         -> "row <hex of a stored line>" per line stored with the user,
//                               then "history end"
//   picture <userid> <name>  -> "picture <SHA-1 of the file of that name in the window's
//                               picture folder, or none> <pictures the window still awaits>"
//   clock <seconds>          -> the message store's clock runs that far ahead of the system's
//                               (sent lines count as lost after their time); "clock <seconds>"
//   online <userid>          -> "online <1 when the window counts itself connected, else 0>"
//   lost <userid>            -> "lost <lines the window shows as not sent>"
//   resend <userid>          -> clicks the resend link of the last line shown as not sent;
//                               "resent <lines still shown as not sent>"
//   contacts                 -> "contact <id> <hex of the name> <hex of the mobile> <hex of the
//                               e-mail>" per row of the address book's store (through its query
//                               3027), then "contacts end" ("contacts none" without the module)
//   exchange <import|export> <csv|txt> <hex of a path>
//                            -> the address book's tools menu opens the file wizard, which is
//                               led through both pages with that format and file; "exchanged
//                               <hex of the texts of the boxes shown meanwhile, one a line>"
//   sendcard <contact id> <hex of a search text>
//                            -> the address book sends the contact's card to colleagues: the
//                               send-card window picks the first hit of the text in the user
//                               picker and is confirmed; "cardsent <receivers>"
//   rsvcards                 -> "rsvcard <hex of the title> <hex of the counter> <hex of the
//                               name, mobile, position, company, e-mail shown>" per received-card
//                               window, then "rsvcards end"
//   rsvclick <button id>     -> clicks that button of the first received-card window; "rsvclicked"
//   rss                      -> "rss_kb <resident memory>"
//   quit                     -> the main window ends, and with it the program
// It prints "signed-in <userid>" once the main window is up. With QZ_FIRSTLIGHT_LAST_USER set
// to a user id it also prints "shown_kb <resident memory>" with the sign-in dialog shown,
// "clicked <ns>" as it clicks sign-in and "filled <ns>" once the
// organisation tree shows that user (monotonic clock), for the timing of the sign-in.
#include <QApplication>
#include <QDialog>
#include <QSocketNotifier>
#include <QTimer>

#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>

#include <QComboBox>
#include <QCryptographicHash>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTextDocument>
#include <QTreeWidget>

#include <vector>

#include "../DemoChat.h"
#include "../DemoClient.h"
#include "srvlink/DBManager.h"
#include "qzbase/CmdPacket.h"
#include "qzmodule/QZHostIds.h"
#include "pickuser/DlgMultiUser.h"
#include "qzmodule/QZContactTypes.h"
#include "qzshell/DlgLogon.h"
#include "qzui/WndMsg.h"

namespace {

void Say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

std::string Now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return std::to_string(int64_t(t.tv_sec) * 1000000000 + t.tv_nsec);
}

long ResidentKb() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

class Driver : public QObject {
public:
    Driver(QString account, QString password)
        : m_account(std::move(account)), m_password(std::move(password)),
          m_last(qEnvironmentVariableIntValue("QZ_FIRSTLIGHT_LAST_USER")) {}
    CQZApp* app = nullptr;

    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() != QEvent::Show) return false;
        if (Dialogs(watched)) return false;
        if (auto* logon = qobject_cast<CDlgLogon*>(watched); logon && !m_logon) {
            m_logon = true;
            QTimer::singleShot(0, logon, [this, logon] {
                logon->AccountBox()->setEditText(m_account);
                logon->PasswordEdit()->setText(m_password);
                if (m_last) Say("shown_kb " + std::to_string(ResidentKb()));
                if (m_last) Say("clicked " + Now());
                logon->LogonButton()->click();
            });
        } else if (auto* main = qobject_cast<qzmain::CDlgQZ*>(watched); main && !m_main) {
            m_main = main;
            QTimer::singleShot(0, main, [this] { Started(); });
        }
        return false;
    }

private:
    void Started() {
        uint32_t me = 0;
        tagUserInfo user;
        if (app && app->Query("QZ", QZ_PARAM_USERINFO, nullptr, &user)) me = user.userid;
        Say("signed-in " + std::to_string(me));
        m_me = me;
        if (m_last) {
            auto* poll = new QTimer(m_main);
            QObject::connect(poll, &QTimer::timeout, m_main, [this, poll] {
                uint32_t id = m_last;
                uint8_t status = 0;
                if (!app->Query("talkhub", QZ_IMQ_TREE_USERSTATUS, &id, &status)) return;
                poll->stop();
                Say("filled " + Now());
            });
            poll->start(2);
        }
        auto* input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, m_main);
        QObject::connect(input, &QSocketNotifier::activated, m_main, [this, input] {
            char buf[4096];
            const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
            if (n <= 0) {
                input->setEnabled(false);
                Quit();
                return;
            }
            m_pending.append(buf, size_t(n));
            for (size_t at; (at = m_pending.find('\n')) != std::string::npos;) {
                const std::string line = m_pending.substr(0, at);
                m_pending.erase(0, at + 1);
                Command(line);
            }
        });
    }
    void Command(const std::string& line) {
        unsigned long id = 0;
        char text[2048] = {0};
        if (std::sscanf(line.c_str(), "status %lu", &id) == 1) {
            uint32_t userid = uint32_t(id);
            uint8_t status = 255;
            app->Query("talkhub", QZ_IMQ_USERSTATUS, &userid, &status);
            Say("status " + std::to_string(userid) + " " + std::to_string(status));
        } else if (std::sscanf(line.c_str(), "send %lu %2047[^\n]", &id, text) == 2) {
            CCmdPacket p("XNS_IM", "MESSAGE", m_me, uint32_t(id));
            p.PutAttribUC("type", 1);
            p.PutAttrib("text", text);
            tagModuleMsg msg{};
            msg.msgId = QZ_IM_SEND_PACKET;
            std::strcpy(msg.source, "QZ");
            std::strcpy(msg.target, "talkhub");
            msg.param2 = reinterpret_cast<intptr_t>(&p);
            Say(app->SendModuleMsg(&msg) ? "sent" : "not sent");
        } else if (std::sscanf(line.c_str(), "tree %lu", &id) == 1) {
            uint32_t userid = uint32_t(id);
            uint8_t status = 255;
            const bool found = app->Query("talkhub", QZ_IMQ_TREE_USERSTATUS, &userid, &status);
            Say("tree " + std::to_string(userid) + " " + (found ? std::to_string(status) : std::string("-1")));
        } else if (std::sscanf(line.c_str(), "open %lu", &id) == 1) {
            Open(uint32_t(id));
        } else if (std::sscanf(line.c_str(), "close %lu", &id) == 1) {
            Close(uint32_t(id));
        } else if (std::sscanf(line.c_str(), "say %lu %2047[^\n]", &id, text) == 2) {
            CDlgMsg* dlg = Window(uint32_t(id));
            if (!dlg) {
                Say("said none");
                return;
            }
            Say("said " + std::to_string(democlient::SayLine(*dlg, QString::fromUtf8(text))));
        } else if (std::sscanf(line.c_str(), "view %lu", &id) == 1) {
            CDlgMsg* dlg = Window(uint32_t(id));
            const QString shown = dlg ? dlg->View().Viewer().document()->toPlainText() : QString();
            Say("view " + shown.toUtf8().toHex().toStdString());
        } else if (std::sscanf(line.c_str(), "history %lu", &id) == 1) {
            std::list<tagMSG_DBITEM> rows;
            if (CDBManager* db = CDBManager::GetInstance())
                db->SelectMsgItem(tagCmdPacketKey(uint32_t(id)), RES_MSG_SINGLE, "0", "9", 1, 1000, rows);
            for (const tagMSG_DBITEM& r : rows) Say("row " + QByteArray::fromStdString(r.message).toHex().toStdString());
            Say("history end");
        } else if (std::sscanf(line.c_str(), "picture %lu %2047s", &id, text) == 2) {
            CDlgMsg* dlg = Window(uint32_t(id));
            QFile f(QDir(dlg ? dlg->GetImageCacheDir() : QString()).filePath(QString::fromUtf8(text)));
            const QByteArray hash = dlg && f.open(QIODevice::ReadOnly)
                                        ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha1).toHex()
                                        : QByteArray("none");
            Say("picture " + hash.toStdString() + " " + std::to_string(dlg ? dlg->AwaitedPictures().size() : 0));
        } else if (std::sscanf(line.c_str(), "clock %lu", &id) == 1) {
            const int64_t ahead = int64_t(id);
            if (CDBManager* db = CDBManager::GetInstance())
                db->SetClock([ahead] { return int64_t(std::time(nullptr)) + ahead; });
            Say("clock " + std::to_string(ahead));
        } else if (std::sscanf(line.c_str(), "online %lu", &id) == 1) {
            CDlgMsg* dlg = Window(uint32_t(id));
            Say(std::string("online ") + (dlg && dlg->IsConnected() ? "1" : "0"));
        } else if (std::sscanf(line.c_str(), "lost %lu", &id) == 1) {
            CDlgMsg* dlg = Window(uint32_t(id));
            Say("lost " + std::to_string(dlg ? dlg->View().LostCount() : 0));
        } else if (std::sscanf(line.c_str(), "resend %lu", &id) == 1) {
            CDlgMsg* dlg = Window(uint32_t(id));
            if (dlg)
                dlg->View().OnLinkClicked(CDlgMsgView::kLinkType * 10 + CDlgMsgView::kResend, CDlgMsgView::LastLinkId());
            Say("resent " + std::to_string(dlg ? dlg->View().LostCount() : 0));
        } else if (line == "contacts") {
            Contacts();
        } else if (char mode[16] = {0}, format[16] = {0};
                   std::sscanf(line.c_str(), "exchange %15s %15s %2047s", mode, format, text) == 3) {
            Exchange(std::string(mode) == "import", std::string(format) == "txt", Unhex(text));
        } else if (std::sscanf(line.c_str(), "sendcard %lu %2047s", &id, text) == 2) {
            SendCard(uint32_t(id), Unhex(text));
        } else if (line == "rsvcards") {
            for (QWidget* w : ReceivedCardWindows()) {
                std::string row = "rsvcard " + Hex(w->windowTitle()) + " " + Hex(w->findChild<QGroupBox*>("1171")->title());
                for (const char* value : {"1172", "1174", "1176", "1178", "1180"}) {
                    auto* label = w->findChild<QLabel*>(value);
                    row += " " + Hex(label ? label->text() : QString());
                }
                Say(row);
            }
            Say("rsvcards end");
        } else if (std::sscanf(line.c_str(), "rsvclick %lu", &id) == 1) {
            const std::vector<QWidget*> windows = ReceivedCardWindows();
            if (auto* b = windows.empty() ? nullptr : windows.front()->findChild<QPushButton*>(QString::number(id)))
                b->click();
            Say("rsvclicked");
        } else if (line == "rss") {
            Say("rss_kb " + std::to_string(ResidentKb()));
        } else if (line == "quit") {
            Quit();
        } else {
            Say("unknown " + line);
        }
    }
    CDlgMsg* Window(uint32_t userid) { return democlient::ChatWindow(app, userid); }

    static std::string Hex(const QString& text) {
        const std::string hex = text.toUtf8().toHex().toStdString();
        return hex.empty() ? "-" : hex;
    }
    static QString Unhex(const char* hex) { return QString::fromUtf8(QByteArray::fromHex(QByteArray(hex))); }

    // The windows the address book and the IM module open while a command runs: message boxes
    // are noted and answered, the tools menu picks its command, the send-card window and the
    // user picker take the receiver. True when the shown object was one of them.
    bool Dialogs(QObject* watched) {
        if (auto* box = qobject_cast<QMessageBox*>(watched)) {
            m_boxes << box->text();
            QTimer::singleShot(0, box, [box] {
                if (QAbstractButton* ok = box->button(QMessageBox::Ok)) ok->click();
                else if (QAbstractButton* no = box->button(QMessageBox::No)) no->click();
                else box->reject();
            });
            return true;
        }
        if (auto* menu = qobject_cast<QMenu*>(watched); menu && m_menuCommand) {
            const int command = std::exchange(m_menuCommand, 0);
            QTimer::singleShot(0, menu, [menu, command] {
                for (QAction* a : menu->actions())
                    if (a->data().toInt() == command && !a->menu()) menu->setActiveAction(a);
                QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
                QCoreApplication::sendEvent(menu, &press);
            });
            return true;
        }
        if (auto* picker = qobject_cast<CDlgMultiUser*>(watched); picker && !m_receiver.isEmpty()) {
            const QString text = std::exchange(m_receiver, QString());
            QTimer::singleShot(0, picker, [picker, text] {
                picker->OnFilterChange(text);
                if (auto* hits = qobject_cast<QTreeWidget*>(qzui::GetDlgItem(picker, CDlgMultiUser::IDC_TREE_SEARCH));
                    hits && hits->topLevelItemCount() > 0)
                    hits->setCurrentItem(hits->topLevelItem(0));
                picker->OnBnClickedAdd();
                picker->OnBnClickedOk();
            });
            return true;
        }
        auto* w = qobject_cast<QWidget*>(watched);
        if (w && w->isWindow() && m_sendCard && w->findChild<QPushButton*>("1305") && w->findChild<QPushButton*>("1222")) {
            m_sendCard = false;
            QPointer<QWidget> send(w);
            QTimer::singleShot(0, w, [this, send] {
                send->findChild<QPushButton*>("1305")->click();  // the user picker, modal
                if (!send) return Say("cardsent 0");
                auto* receivers = send->findChild<QTreeWidget*>("1309");
                const int n = receivers ? receivers->topLevelItemCount() : 0;
                send->findChild<QPushButton*>("1222")->click();
                Say("cardsent " + std::to_string(n));
            });
            return true;
        }
        return false;
    }
    IQZModule* AddressBook() { return app ? app->FindModule(u"contact") : nullptr; }
    void Contacts() {
        if (!AddressBook()) return Say("contacts none");
        uint32_t all = 0xFFFFFFFFu;
        std::vector<tagContactInfo*> rows;
        app->Query("contact", 3027, &all, &rows);
        for (tagContactInfo* r : rows) {
            Say("contact " + std::to_string(r->ulContactID) + " " + Hex(QString::fromStdString(r->chinesename)) + " " +
                Hex(QString::fromStdString(r->mobilephone)) + " " + Hex(QString::fromStdString(r->emailaddr)));
            delete r;
        }
        Say("contacts end");
    }
    // The wizard through the panel's tools button (1002), its format list (1056), path (1058)
    // and OK button (1000), clicked once per page.
    void Exchange(bool import, bool txt, const QString& path) {
        m_boxes.clear();
        QWidget* panel = AddressBook() ? AddressBook()->GetWnd() : nullptr;
        auto* tools = panel ? panel->findChild<QPushButton*>("1002") : nullptr;
        if (!tools) return Say("exchanged none");
        m_menuCommand = import ? 1 : 2;
        tools->click();
        m_menuCommand = 0;
        QWidget* wizard = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->findChild<QLineEdit*>("1058") && w->findChild<QComboBox*>("1056")) wizard = w;
        if (!wizard) return Say("exchanged none");
        wizard->findChild<QComboBox*>("1056")->setCurrentIndex(txt ? 1 : 0);
        wizard->findChild<QLineEdit*>("1058")->setText(path);
        QPointer<QWidget> open(wizard);
        for (int page = 0; page < 2 && open && open->isVisible(); ++page) if (auto* ok = open->findChild<QAbstractButton*>("1000")) ok->click();
        Say("exchanged " + Hex(m_boxes.join(u'\n')));
    }
    void SendCard(uint32_t contactId, const QString& receiver) {
        tagContactInfo record;
        if (!AddressBook() || !app->Query("contact", 3028, &contactId, &record)) return Say("cardsent none");
        m_receiver = receiver;
        m_sendCard = true;
        tagModuleMsg msg{};
        msg.msgId = 4130;
        std::strcpy(msg.source, "QZ");
        std::strcpy(msg.target, "contact");
        msg.param1 = 2;
        msg.param2 = reinterpret_cast<intptr_t>(&record);
        app->SendModuleMsg(&msg);  // "cardsent" once the send-card window has been confirmed
    }
    static std::vector<QWidget*> ReceivedCardWindows() {
        std::vector<QWidget*> out;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->findChild<QGroupBox*>("1171") && w->findChild<QLabel*>("1172")) out.push_back(w);
        return out;
    }
    // Opens the window through the chat manager's event and reports once it has loaded.
    void Open(uint32_t userid) {
        if (!democlient::OpenChat(app, userid)) {
            Say("not opened " + std::to_string(userid));
            return;
        }
        auto* poll = new QTimer(m_main);
        auto tries = std::make_shared<int>(0);
        QObject::connect(poll, &QTimer::timeout, m_main, [this, poll, tries, userid] {
            CDlgMsg* dlg = Window(userid);
            if (dlg) {
                poll->deleteLater();
                Say("opened " + std::to_string(userid));
            } else if (++*tries > 1500) {
                poll->deleteLater();
                Say("not opened " + std::to_string(userid));
            }
        });
        poll->start(10);
    }
    void Close(uint32_t userid) {
        QPointer<CDlgMsg> dlg = Window(userid);
        if (!dlg) return Say("not closed " + std::to_string(userid));
        dlg->CloseWindow();
        auto* poll = new QTimer(m_main);
        auto tries = std::make_shared<int>(0);
        QObject::connect(poll, &QTimer::timeout, m_main, [poll, tries, dlg, userid] {
            if (dlg && ++*tries <= 1500) return;
            poll->deleteLater();
            Say((dlg ? "not closed " : "closed ") + std::to_string(userid));
        });
        poll->start(10);
    }
    void Quit() {
        if (m_main) m_main->done(QDialog::Accepted);
    }

    QString m_account, m_password;
    bool m_logon = false;
    qzmain::CDlgQZ* m_main = nullptr;
    uint32_t m_me = 0;
    uint32_t m_last = 0;
    std::string m_pending;
    QStringList m_boxes;
    int m_menuCommand = 0;
    QString m_receiver;
    bool m_sendCard = false;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <program folder> <account> <password>\n", argv[0]);
        return 2;
    }
    QApplication qapp(argc, argv);
    Driver driver(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    return democlient::RunClient(QDir::cleanPath(QString::fromLocal8Bit(argv[1])), driver, driver.app) ? 0 : 1;
}
