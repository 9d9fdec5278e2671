// contact_winshots <output folder> <program folder>: renders the address-book panel over a
// small book: groups open and shut, the mobile icon with its hover form, and search mode;
// the edit window on both tabs, the group dialogs and every menu of the panel.
#include <memory>
#include <vector>

#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>

#include "ImKit.h"
#include "WinShots.h"
#include "contact/ContactDB.h"
#include "contact/ContactInfo.h"
#include "contact/ContactExchange.h"
#include "contact/DlgCardImExport.h"
#include "contact/DlgContactExport.h"
#include "contact/DlgContactType.h"
#include "contact/ContactModule.h"
#include "contact/ContactPacket.h"
#include "contact/ContactWnd.h"
#include "qzmodule/QZHostIds.h"
#include "skin/TabSheet.h"

namespace {

using winshots::Shot;

// The host: the account folder in a temporary directory, signed in.
struct Host : imkit::FakeHost {
    // The directory is deleted together with the Host, so the module that works in this folder has
    // to be gone before its host.
    QTemporaryDir dir;
    Host() {
        // QTemporaryDir::path() ends without a slash, so one is added here to make the text a
        // folder prefix.
        SetText(QZ_PARAM_USERFOLDER, (dir.path() + u'/').toStdU16String());
        SetInt(QZ_PARAM_ONLINE, 1);
    }
};

// Hands the packet over as an address inside a message argument. The packets in Fill are locals
// that die at the end of each loop turn, so the address is good only during this call.
void Deliver(CContactWnd* panel, const CCmdPacket& p) {
    panel->WindowMessage(3029, 0, reinterpret_cast<intptr_t>(&p));
}

// Builds the book by feeding the panel the server's own packets, groups first and then the
// contacts that refer to them.
void Fill(CContactWnd* panel) {
    const char* groups[] = {"Colleagues", "Customers", "Family"};
    for (int g = 0; g < 3; ++g) {
        CCmdPacket p(contact::kXns, "S2C_CONTACTTYPE_INFO", 1, 1);
        tagContactTypeInfo t;
        // The ids run from 1 to 3: Colleagues, Customers, Family. No packet is sent for group 0,
        // although three of the contacts below belong to it.
        t.typeid_ = g + 1;
        t.typenamechs = t.typenamecht = t.typenameen = groups[g];
        contact::PutContactTypeToCmdPacket(t, p);
        Deliver(panel, p);
    }
    struct Row {
        const char* name;
        uint32_t group;
        const char* mobile;
        const char* sex;
    } rows[] = {{"Zhang San", 0, "13900000001", "0"}, {"Li Mei", 0, "", "1"},       {"Zhou Si", 0, "13900000003", "1"},
                {"Wang Wu", 1, "13900000004", "0"},   {"Chen Jing", 1, "", "1"},    {"Liu Yang", 2, "13900000006", "0"},
                {"Zhao Lei", 3, "", "0"}};
    uint32_t id = 100;
    for (const Row& r : rows) {
        CCmdPacket p(contact::kXns, "S2C_CONTACT_INFO", 1, 1);
        tagContactInfo c;
        // Counting up before the assignment makes Zhang San 101, Li Mei 102, Zhou Si 103, Wang Wu
        // 104 and so on to Zhao Lei, 107. The shots below name contacts by these numbers, so a row
        // added or moved in the middle changes what they show.
        c.ulContactID = ++id;
        c.ulContactGroupID = r.group;
        c.chinesename = r.name;
        c.mobilephone = r.mobile;
        c.sexinfo = r.sex;
        c.account = "u" + std::to_string(id);
        contact::PutContactInfoToCmdPacket(c, p);
        Deliver(panel, p);
    }
}

// The panel without its module around it lives as long as the window.
struct Holder : QWidget {
    // The host is declared before the module because members are destroyed in reverse order: the
    // module goes first, while the host it points to still exists. The QWidget base, and with it
    // any child widget still there, goes last.
    std::unique_ptr<Host> host = std::make_unique<Host>();
    std::unique_ptr<ContactModule> module;
};

// Variant 0 opens group 1, variant 1 hovers over a contact, and any other value gives search mode.
// The returned pointer is a plain QWidget, whose virtual destructor still takes the Holder's host
// and module with it.
std::unique_ptr<QWidget> Panel(int variant) {
    auto holder = std::make_unique<Holder>();
    holder->resize(260, 420);
    holder->module = std::make_unique<ContactModule>(holder->host.get());
    holder->module->ShowWnd(holder.get());
    CContactWnd* panel = holder->module->Panel();
    panel->setGeometry(0, 0, 260, 420);
    Fill(panel);
    CContactTree* tree = panel->MainTree();
    if (variant == 0) {
        panel->FindTypeItem(1)->setExpanded(true);
    } else if (variant == 1) {
        // Contact 103 is in group 0 and has a mobile number in Fill; its neighbour 102 has none.
        HTREEITEM item = panel->FindContactItem(103, 0);
        tree->setCurrentItem(item);
        // The row's rectangle is read two lines below, so the window is shown and its events are
        // run first to have the layout settled.
        holder->show();
        QCoreApplication::processEvents();
        // The point is in viewport coordinates: five pixels inside the right edge, at half the
        // height of the contact's row.
        tree->UpdateHover(QPoint(tree->viewport()->width() - 5, tree->visualItemRect(item).center().y()));
    } else {
        panel->SearchBox()->setText(QStringLiteral("z"));
        panel->OnEditArrowDown();
    }
    return holder;
}

// A picture of a window or menu that the panel opens; the panel and its module go with it.
class Picture : public QWidget {
public:
    // Runs take at once, while the panel is alive, and keeps only the pixmap it returns. Later
    // painting needs nothing from the window that was pictured, and this widget takes the size of
    // the shot.
    explicit Picture(const std::function<QPixmap(CContactWnd*)>& take) {
        m_holder.resize(260, 420);
        m_holder.module = std::make_unique<ContactModule>(m_holder.host.get());
        m_holder.module->ShowWnd(&m_holder);
        CContactWnd* panel = m_holder.module->Panel();
        panel->setGeometry(0, 0, 260, 420);
        Fill(panel);
        m_shot = take(panel);
        resize(m_shot.size());
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).drawPixmap(0, 0, m_shot); }

private:
    Holder m_holder;
    QPixmap m_shot;
};

// Showing the widget and running the pending events lets it lay itself out before it is drawn into
// the pixmap.
QPixmap Grab(QWidget* w) {
    w->show();
    QCoreApplication::processEvents();
    return w->grab();
}

// The edit window of contact 104 ("Wang Wu"), on the given tab; lunar picks a lunar date.
std::unique_ptr<QWidget> Edit(int tab, bool lunar) {
    return std::make_unique<Picture>([tab, lunar](CContactWnd* panel) {
        tagContactInfo c;
        // The stored record is read first and the fields below are then set on this local copy
        // alone, so what Fill put in the book is the base of the form.
        CContactDBManager::GetInstance()->GetContactInfoByID(&c, 104);
        c.company = "Velmora Trading";
        c.department = "Sales";
        c.mainphone = "021-5550100";
        c.emailaddr = "wang.wu@example.org";
        c.homeaddrstreet1 = "12 Garden Road";
        c.birthday = 32000;
        panel->OpenContactWindow(&c);
        // The window just opened is taken to be the last in the panel's list.
        CContactInfo* wnd = panel->EditWindows().back();
        wnd->Sheet()->SetCurSel(tab);
        if (lunar) {
            CDlgDetails* d = wnd->DetailsPage();
            d->Combo(1023)->setCurrentIndex(1);
            // The year is looked up by its data value, while the boxes around it are set by
            // zero-based position: 7 is the eighth entry and 14 the fifteenth.
            d->Combo(1024)->setCurrentIndex(d->Combo(1024)->findData(1978));
            d->Combo(1025)->setCurrentIndex(7);
            d->Combo(1026)->setCurrentIndex(14);
        }
        return Grab(wnd);
    });
}

std::unique_ptr<QWidget> GroupName() {
    return std::make_unique<Picture>([](CContactWnd* panel) {
        tagContactTypeInfo g;
        // Group 2 is "Customers" from Fill.
        CContactDBManager::GetInstance()->GetContactTypeInfoByID(&g, 2);
        panel->OpenGroupDialog(&g);
        return Grab(panel->GroupDialogs().back());
    });
}

std::unique_ptr<QWidget> DeleteGroups(std::vector<uint32_t> ids) {
    return std::make_unique<Picture>([ids](CContactWnd* panel) {
        // Groups 1 to 3 all have contacts in them: two, one and one.
        panel->ShowDelGroupDialog(ids);
        return Grab(panel->DelGroupDialog());
    });
}

// A menu as the panel builds it, with its first sub-menu opened beside it.
std::unique_ptr<QWidget> Menu(const std::u16string& kind, uint32_t id, bool several, bool granted, bool tools) {
    return std::make_unique<Picture>([=](CContactWnd* panel) {
        // The cast holds because Picture passes its Holder to ShowWnd as the parent. Permissions
        // are set before the menu is built, so the same contact can be pictured with and without
        // them.
        if (granted)
            for (int item : {1058, 1068, 1069}) static_cast<Holder*>(panel->parentWidget())->host->SetPermission(item, 1);
        // Selects from the row of 101 to the row of 103, both looked up in group 0.
        if (several) panel->MainTree()->SelectRange(panel->FindContactItem(101, 0), panel->FindContactItem(103, 0), true);
        QPixmap shot;
        // Takes the place of the panel's own menu display. The hook writes to the local shot by
        // reference, so the menu has to be opened within the calls at the end of this lambda; if
        // the hook did not run, shot would stay a null pixmap.
        panel->trackMenu = [&shot](QMenu* menu, const QPoint&) -> QAction* {
            // popup returns at once, unlike exec, which would wait for a user's choice.
            menu->popup(QPoint(0, 0));
            QCoreApplication::processEvents();
            // The menu, then each of its sub-menus, side by side and framed.
            std::vector<QPixmap> parts{menu->grab()};
            for (QAction* a : menu->actions())
                if (a->menu()) {
                    menu->setActiveAction(a);
                    a->menu()->popup(QPoint(0, 0));
                    QCoreApplication::processEvents();
                    parts.push_back(a->menu()->grab());
                    a->menu()->hide();
                }
            menu->hide();
            int width = 0, height = 0;
            for (const QPixmap& part : parts) {
                // Each part gets two pixels for its frame and eight of gap. Parts 100 and 80 wide
                // give 110 + 90 = 200: the first is drawn at x = 1 with its frame on columns 0 to
                // 101, the second at x = 111 with its frame on 110 to 191.
                width += part.width() + 10;
                height = std::max(height, part.height() + 2);
            }
            shot = QPixmap(width, height);
            shot.fill(QColor(0xF0, 0xF0, 0xF0));
            QPainter p(&shot);
            p.setPen(QColor(0x8A, 0xA8, 0xC8));
            int x = 1;
            for (const QPixmap& part : parts) {
                p.drawPixmap(x, 1, part);
                p.drawRect(x - 1, 0, part.width() + 1, part.height() + 1);
                x += part.width() + 10;
            }
            // Null is the answer of a menu closed without a choice, so no command follows.
            return nullptr;
        };
        // The tools menu takes no arguments; kind, id and several count only for the context menu.
        if (tools)
            panel->ToolsMenu();
        else
            panel->ContextMenu(kind, id, several);
        return shot;
    });
}

// The card export dialog for one contact (one file) or three (several files).
std::unique_ptr<QWidget> CardExport(bool several) {
    return std::make_unique<Picture>([several](CContactWnd* panel) {
        std::vector<tagContactInfo*> list;
        for (uint32_t id : {101u, 102u, 103u}) {
            // The records belong to this function, which deletes them below.
            auto* c = new tagContactInfo;
            CContactDBManager::GetInstance()->GetContactInfoByID(c, id);
            list.push_back(c);
            if (!several) break;
        }
        panel->ShowCardExport(list);
        // The dialog stays in use after the records are freed, so nothing done to it from here on
        // may reach back into the list.
        for (tagContactInfo* c : list) delete c;
        CDlgCardImExport* dlg = panel->CardDialog();
        // With several files the path is a folder, with one it is the card file itself. Both are
        // just text for the picture; neither is created here.
        if (several) {
            dlg->OnSeveral();
            dlg->PathEdit()->setText(QStringLiteral("/home/user/cards"));
        } else {
            dlg->PathEdit()->setText(QStringLiteral("/home/user/Zhang San.vcf"));
        }
        return Grab(dlg);
    });
}

// The CSV/TXT wizard on page 1 or, with a file, on page 2.
std::unique_ptr<QWidget> Exchange(bool import, bool second) {
    return std::make_unique<Picture>([import, second](CContactWnd* panel) {
        panel->OpenExchangeDialog(import);
        CDlgContactExport* w = panel->ExchangeDialog();
        // One folder serves all the wizard shots and stays until the program ends, so the path is
        // still valid while a picture's wizard exists.
        static QTemporaryDir folder;
        const QString path = folder.path() + (import ? "/book.csv" : "/export.csv");
        if (import) {
            QFile f(path);
            // The file holds the header line and no contacts. Leaving this block closes it, which
            // flushes the bytes before OnNext runs.
            const std::string header = contact::exchange::ToFileBytes(contact::exchange::ImportHeader());
            if (f.open(QIODevice::WriteOnly)) f.write(header.data(), static_cast<qint64>(header.size()));
        }
        w->PathEdit()->setText(path);
        if (second) {
            // Answers each prompt with 1 and opens no box, since a modal one would hold up an
            // unattended run.
            struct Quiet : contact::IPrompter {
                int Show(QWidget*, const char*, Buttons) override { return 1; }
            } quiet;
            contact::SetPrompter(&quiet);
            w->OnNext();
            // The prompter is set globally but lives on this block's stack, so it has to be taken
            // out before the block ends.
            contact::SetPrompter(nullptr);
        }
        return Grab(w);
    });
}

// Each entry holds a function, not a widget, so a window is built only when its shot is asked for,
// with a Host and module of its own.
std::vector<Shot> Shots() {
    return {{"contact_groups", [] { return Panel(0); }},
            {"contact_hover", [] { return Panel(1); }},
            {"contact_search", [] { return Panel(2); }},
            {"contact_edit_base", [] { return Edit(0, false); }},
            {"contact_edit_details", [] { return Edit(1, false); }},
            {"contact_edit_details_lunar", [] { return Edit(1, true); }},
            {"contact_group_name", [] { return GroupName(); }},
            {"contact_group_delete_one", [] { return DeleteGroups({2}); }},
            {"contact_group_delete_three", [] { return DeleteGroups({1, 2, 3}); }},
            {"contact_menu_empty", [] { return Menu(u"", 0, false, false, false); }},
            {"contact_menu_group", [] { return Menu(u"ContactType", 1, false, false, false); }},
            {"contact_menu_group_default", [] { return Menu(u"ContactType", 0, false, true, false); }},
            {"contact_menu_contact", [] { return Menu(u"Contact", 101, false, true, false); }},
            {"contact_menu_contact_grey", [] { return Menu(u"Contact", 101, false, false, false); }},
            {"contact_menu_selection", [] { return Menu(u"Contact", 101, true, true, false); }},
            {"contact_menu_tools", [] { return Menu(u"", 0, false, false, true); }},
            {"contact_card_export_one", [] { return CardExport(false); }},
            {"contact_card_export_several", [] { return CardExport(true); }},
            {"contact_import_page1", [] { return Exchange(true, false); }},
            {"contact_import_page2", [] { return Exchange(true, true); }},
            {"contact_export_page1", [] { return Exchange(false, false); }},
            {"contact_export_page2", [] { return Exchange(false, true); }}};
}

}  // namespace

int main(int argc, char** argv) {
    const int rc = winshots::Run(argc, argv, QString(), Shots);
    // The manager is one shared instance, so it is released once, after Run has returned and no
    // shot uses it.
    CContactDBManager::ReleaseInstance();
    return rc;
}
