#include "GroupShots.h"

#include <QFile>
#include <QLinearGradient>
#include <QPainter>
#include <QTextBrowser>

#include "GroupPanes.h"
#include "MemberOrg.h"
#include "SampleEditOwner.h"
#include "SampleGroupOwner.h"
#include "ShotStore.h"

namespace {

// A fixed current time keeps the views independent of the day they are rendered. It lies 600
// seconds after the first line in `TempLines` (1767261000).
constexpr std::time_t kNow = 1767261600;

// Each rectangle ends at the lower edge of the 320 pixel image, for example 60 + 260, so the
// shapes stand on the ground.
void Photo(const QString& path) {
    QImage img(560, 320, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient sky(0, 0, 0, 320);
    sky.setColorAt(0, QColor(0x4E, 0x8E, 0xD8));
    sky.setColorAt(1, QColor(0xE6, 0xF0, 0xFA));
    p.fillRect(img.rect(), sky);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x7A, 0x86, 0x94));
    p.drawRect(60, 120, 120, 200);
    p.drawRect(220, 60, 90, 260);
    p.drawRect(350, 150, 150, 170);
    // The painter must let go of the image before it is saved.
    p.end();
    img.save(path, "JPEG", 90);
}

// Group 55 appears both as the packet's target and as `groupid`, and matches what
// `SampleGroupOwner::GetGroupID` returns; change them together.
CCmdPacket Line(const char* msg, uint32_t from, const char* name, const char* depart, uint32_t time,
                uint32_t colour = 0x202020) {
    CCmdPacket p("XNS_IM", "TEMP_GROUP_MSG", from, 55);
    p.PutAttrib("msg", msg);
    p.PutAttrib("fontface", "宋体");
    p.PutAttribUL("fontsize", 11);
    p.PutAttribUL("fontcolor", colour);
    p.PutAttribUL("time", time);
    p.PutAttribUL("groupid", 55);
    p.PutAttrib("groupname", "Project Team");
    p.PutAttrib("username", name);
    p.PutAttrib("depart", depart);
    return p;
}

tagUserInfo User(uint32_t id, const char* name, const char* depart) {
    tagUserInfo u;
    u.userid = id;
    u.realname = name;
    u.depart = depart;
    return u;
}

// A store, a group window stand-in with two pictures in its cache, and the sample lines.
class GroupHost : private ShotStore, public QWidget {
public:
    // `ShotStore` is the first base, so `folder` exists by the time `owner` is built from its
    // path. The names can be appended straight to `owner.cache` because `SampleGroupOwner` makes
    // it end with a slash.
    GroupHost() : owner(folder.path().toStdString()) {
        Photo(owner.cache + QStringLiteral("site.jpg"));
        QFile::copy(CQZSkin::GetInstance()->m_strAppPath + QStringLiteral("/Res/faces/big/14.gif"),
                    owner.cache + QStringLiteral("wave.gif"));
        // `TakeEarlyPicture` looks only at whether the name is present and leaves the entry in
        // place, so one picture can serve several lines. A picture used in a sample line needs
        // both its file and an entry here.
        owner.early = {{"site.jpg", true}, {"wave.gif", true}};
    }

    // The work view shows its lines with sender titles, as the work-group window renders them.
    static void WorkLines(CDlgGroupMsgView& v) {
        v.AppendSenderTitle(User(7, "Zhang Wei", "Sales"), QStringLiteral("2026-01-01 09:30:00"));
        v.Viewer().AppendMessage(QStringLiteral("Morning all /:^_^ the customer visit moved to Thursday."),
                                 QStringLiteral("宋体"), 11, 0x202020, 0);
        v.AppendSenderTitle(User(8, "Wang Fang", "Development"), QStringLiteral("2026-01-01 09:32:10"));
        v.Viewer().AppendMessage(QStringLiteral("Fine for us. I will bring the new build."), QStringLiteral("宋体"), 11,
                                 0x803000, 0);
        // This line takes the packet route instead of being appended directly. Sender 100 is the
        // owner's own user id, so it stands for a message from the local user.
        tagLostMsgInfo lost;
        lost.packet = CCmdPacket("XNS_IM", "GROUP_MSG", 100, 55);
        lost.packet.PutAttrib("msg", "Slides are ready /:<bo>site.jpg</bo>");
        v.OnLostMsg(lost);
    }
    static void TempLines(CDlgTempGroupMsgView& v) {
        CCmdPacket a = Line("Here is the site from this morning: /:<bo>site.jpg</bo>", 7, "Zhang Wei", "Sales",
                            1767261000);
        v.OnMessage(a);
        CCmdPacket b = Line("Looks good /:<bo>wave.gif</bo> /:^_^", 8, "Wang Fang", "Development", 1767261060,
                            0x803000);
        v.OnMessage(b);
        CCmdPacket c = Line("I am out of the office until Monday.", 9, "Liu Yang", "Finance", 1767261100);
        // The attribute has to be on the packet before `OnMessage` reads it.
        c.PutAttribUL("autoreply", 1);
        v.OnMessage(c);
    }

    SampleGroupOwner owner;
};

template <class View>
class ViewHost : public GroupHost {
public:
    // The clock is fixed before the constructor returns, so lines added afterwards by the caller
    // already see `kNow`.
    ViewHost() {
        resize(480, 560);
        view = new View(owner, this);
        view->setGeometry(rect());
        view->OnInitDialog();
        view->SetClock([] { return kNow; });
        view->show();
    }
    // Owned by the host through its Qt parent, so it is never deleted by hand.
    View* view;
};

class LeftHost : public GroupHost {
public:
    // `edit` is a member and therefore constructed before this body runs, which makes its address
    // valid for the pane.
    LeftHost() {
        resize(480, 600);
        pane = new CDlgGroupMainLeft(owner, &edit, this);
        pane->setGeometry(rect());
        pane->OnInitDialog();
        pane->MsgView().SetClock([] { return kNow; });
        WorkLines(pane->MsgView());
        pane->ShowTopMessage(QStringLiteral("\"budget.xlsx\" (45.08KB) was sent to the group."), 5);
    }
    SampleEditOwner edit;
    CDlgGroupMainLeft* pane;
};

// The question page without a browser: a sample of what the knowledge server shows.
class SamplePage : public IBulletinPage {
public:
    // The browser belongs to `parent`, not to this object, which only keeps a pointer to it.
    // `Navigate` ignores its address, so the sample text set here stays.
    explicit SamplePage(QWidget* parent) : m_page(new QTextBrowser(parent)) {
        m_page->setFrameShape(QFrame::NoFrame);
        m_page->setHtml(QStringLiteral("<p style='color:#333'><b>Questions of the group</b></p>"
                                       "<p style='color:#1a4f9c'>How do I request a test account?</p>"
                                       "<p style='color:#1a4f9c'>Where is the release checklist?</p>"));
    }
    QWidget* Widget() override { return m_page; }
    void Navigate(const QString&) override {}

private:
    QTextBrowser* m_page;
};

const char* const kBulletin =
    "Weekly meeting: Monday 10:00, room 3.\nPlease put the status of your tasks in the shared sheet by Friday.";

// The member side is answered by `QuietOwner`, which reports group 5000, while the core comes from
// the shared `owner`, whose group is 55.
class RightHost : public GroupHost {
public:
    RightHost() {
        resize(210, 520);
        pane = new CDlgGroupMainRight(members, *owner.core, this);
        pane->setGeometry(rect());
        pane->OnInitDialog();
        pane->Bulletin().SetBulletinText(QString::fromUtf8(kBulletin));
    }
    memberorg::QuietOwner members;
    CDlgGroupMainRight* pane;
};

class BulletinHost : public GroupHost {
public:
    explicit BulletinHost(bool faq) {
        resize(200, 150);
        // The factory is static and so shared by every bulletin pane. It is set before the pane
        // exists and cleared only after the optional link click, so the sample page is available
        // throughout the setup and does not carry over to panes built later.
        CDlgBulletin::SetPageFactory([](QWidget* parent) { return std::make_unique<SamplePage>(parent); });
        // The permission is granted before the pane is constructed, so it already holds during
        // `OnInitDialog`.
        owner.core->SetPermission(1086, 1);
        pane = new CDlgBulletin(members, *owner.core, this);
        pane->setGeometry(rect());
        pane->OnInitDialog();
        pane->SetBulletinText(QString::fromUtf8(kBulletin));
        // With `faq` the pane is switched by the same handler a link click uses; otherwise the
        // bulletin text stays in front.
        if (faq) pane->OnLinkClick(QStringLiteral("1"));
        CDlgBulletin::SetPageFactory(nullptr);
    }
    memberorg::QuietOwner members;
    CDlgBulletin* pane;
};

}  // namespace

// The view hosts start empty, so the lines are added here, once the constructor has initialised
// the view and set its clock. `LeftHost` adds its own.
std::unique_ptr<QWidget> GroupViewShot(bool temporary) {
    if (temporary) {
        auto host = std::make_unique<ViewHost<CDlgTempGroupMsgView>>();
        GroupHost::TempLines(*host->view);
        return host;
    }
    auto host = std::make_unique<ViewHost<CDlgGroupMsgView>>();
    GroupHost::WorkLines(*host->view);
    return host;
}

std::unique_ptr<QWidget> GroupLeftShot() { return std::make_unique<LeftHost>(); }
std::unique_ptr<QWidget> GroupRightShot() { return std::make_unique<RightHost>(); }
std::unique_ptr<QWidget> BulletinShot(bool faq) { return std::make_unique<BulletinHost>(faq); }
