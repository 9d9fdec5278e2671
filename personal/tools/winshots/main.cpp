// contact_winshots <output folder> <program folder>: renders the address-book panel over a
// small book: groups open and shut, the mobile icon with its hover form, and search mode.
#include <memory>
#include <vector>

#include <QLineEdit>
#include <QTemporaryDir>

#include "ImKit.h"
#include "WinShots.h"
#include "contact/ContactDB.h"
#include "contact/ContactModule.h"
#include "contact/ContactPacket.h"
#include "contact/ContactWnd.h"
#include "qzmodule/QZHostIds.h"

namespace {

using winshots::Shot;

// The host: the account folder in a temporary directory, signed in.
struct Host : imkit::FakeHost {
    QTemporaryDir dir;
    Host() {
        SetText(QZ_PARAM_USERFOLDER, (dir.path() + u'/').toStdU16String());
        SetInt(QZ_PARAM_ONLINE, 1);
    }
};

void Deliver(CContactWnd* panel, const CCmdPacket& p) {
    panel->WindowMessage(3029, 0, reinterpret_cast<intptr_t>(&p));
}

void Fill(CContactWnd* panel) {
    const char* groups[] = {"Colleagues", "Customers", "Family"};
    for (int g = 0; g < 3; ++g) {
        CCmdPacket p(contact::kXns, "S2C_CONTACTTYPE_INFO", 1, 1);
        tagContactTypeInfo t;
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
    std::unique_ptr<Host> host = std::make_unique<Host>();
    std::unique_ptr<ContactModule> module;
};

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
        HTREEITEM item = panel->FindContactItem(103, 0);
        tree->setCurrentItem(item);
        holder->show();
        QCoreApplication::processEvents();
        tree->UpdateHover(QPoint(tree->viewport()->width() - 5, tree->visualItemRect(item).center().y()));
    } else {
        panel->SearchBox()->setText(QStringLiteral("z"));
        panel->OnEditArrowDown();
    }
    return holder;
}

std::vector<Shot> Shots() {
    return {{"contact_groups", [] { return Panel(0); }},
            {"contact_hover", [] { return Panel(1); }},
            {"contact_search", [] { return Panel(2); }}};
}

}  // namespace

int main(int argc, char** argv) {
    const int rc = winshots::Run(argc, argv, QString(), Shots);
    CContactDBManager::ReleaseInstance();
    return rc;
}
