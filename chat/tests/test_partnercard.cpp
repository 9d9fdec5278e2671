// The partner card of the one-to-one window and its picture pane.
#include <QImage>

#include <filesystem>

#include "DlgMsgSupport.h"
#include "DlgRemoteMgr.h"

using namespace chattest;

namespace {

class PartnerCard : public DlgMsgFixture {
protected:
    // A partner whose address is wider than a 160-pixel pane (the pane made that wide).
    tagUserInfo LongAddressPartner() {
        place->resize(160, 220);
        tagUserInfo p = Partner("13800000000", 5);
        p.email = "a.very.long.mailbox.name@subdivision.example.org";
        return p;
    }
    tagUserInfo Partner(const std::string& mobile, uint8_t role) {
        tagUserInfo p;
        p.userid = kPeer;
        p.realname = "Zhang";
        p.mobile = mobile;
        p.email = "zhang@example.org";
        p.position = "Engineer";
        p.role = role;
        p.sex = 1;
        return p;
    }
    void WriteFace(int w, int h) {
        const std::string dir = QString::fromStdU16String(core->UserDir()).toStdString() + "face";
        std::filesystem::create_directories(dir);
        QImage img(w, h, QImage::Format_RGB32);
        img.fill(Qt::darkCyan);
        ASSERT_TRUE(img.save(QString::fromStdString(dir + "/" + std::to_string(kPeer) + ".png")));
    }
    void SetUp() override {
        DlgMsgFixture::SetUp();
        place = std::make_unique<QWidget>();
    }
    void TearDown() override {
        place.reset();
        DlgMsgFixture::TearDown();
    }
    std::unique_ptr<QWidget> place;
};

TEST_F(PartnerCard, PhotoFittedAndDetailsShown) {
    WriteFace(300, 150);
    place->resize(160, 220);
    CDlgRemoteMgr card(*core, Partner("13800000000", 5), place.get());
    ASSERT_TRUE(card.Create());
    ASSERT_TRUE(card.Picture());
    EXPECT_EQ(card.Picture()->ImageRect(), QRect(0, 32, 129, 64));
    EXPECT_TRUE(card.Picture()->IsClickable());
    EXPECT_EQ(card.Texts(), (QStringList{"13800000000", T("im.info.Unregistered"), "zhang@example.org", "Engineer"}));
    ASSERT_TRUE(card.Link(3));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(card.Link(i)->GetLabel(), card.Texts()[i]);
    EXPECT_EQ(card.Link(0)->GetDocID(), "0");
    EXPECT_EQ(card.Link(2)->GetDocID(), "2");

    // A tall picture stands centred; a missing one gives the default of the partner's sex.
    card.SetPartnerImage(QString::fromStdString(folder.Path() + "/none.png"), true);
    EXPECT_TRUE(card.Picture()->ImagePath().endsWith("girl_dt.bmp"));
    card.SetPartnerImage(QString::fromStdString(folder.Path() + "/none.png"), false);
    EXPECT_TRUE(card.Picture()->ImagePath().endsWith("boy_dt.bmp"));
    WriteFace(100, 200);
    card.SetPartnerImage(QString::fromStdU16String(core->UserDir()) + "face/7.png", false);
    EXPECT_EQ(card.Picture()->ImageRect(), QRect(32, 0, 64, 129));

    // Links: the short message only with permission, the e-mail, the photo.
    core->SetPermission(1058, 0);
    card.OnLinkClick("0");
    EXPECT_TRUE(core->RequestsOf(CHATMSG_REQ_MOBILEMSG).empty());
    core->SetPermission(1058, 1);
    card.OnLinkClick("0");
    card.OnLinkClick("2");
    card.OnLinkClick("9");
    card.Picture()->OnClick();
    ASSERT_EQ(core->RequestsOf(CHATMSG_REQ_MOBILEMSG).size(), 1u);
    EXPECT_EQ(core->RequestsOf(CHATMSG_REQ_MOBILEMSG)[0].first, 3u);
    EXPECT_EQ(core->RequestsOf(CHATMSG_REQ_MOBILEMSG)[0].second, kPeer);
    ASSERT_EQ(core->RequestsOf(CHATMSG_REQ_MAIL).size(), 1u);
    EXPECT_EQ(core->RequestsOf(CHATMSG_REQ_MAIL)[0].second, kPeer);
    ASSERT_EQ(core->RequestsOf(CHATMSG_REQ_USERINFO).size(), 1u);
    EXPECT_EQ(core->RequestsOf(CHATMSG_REQ_USERINFO)[0].first, kPeer);
    // Not clickable: nothing.
    card.Picture()->SetClickable(false);
    card.Picture()->OnClick();
    EXPECT_EQ(core->RequestsOf(CHATMSG_REQ_USERINFO).size(), 1u);
}

// An address wider than the pane ends in an ellipsis and is whole in the tooltip.
TEST_F(PartnerCard, ALongAddressIsCutWithItsTextInTheTooltip) {
    const tagUserInfo p = LongAddressPartner();
    CDlgRemoteMgr card(*core, p, place.get());
    ASSERT_TRUE(card.Create());
    card.resize(160, 220);
    CHyperLink* mail = card.Link(2);
    ASSERT_TRUE(mail);
    EXPECT_EQ(card.Texts()[2], QString::fromStdString(p.email));
    EXPECT_TRUE(mail->GetLabel().endsWith(QChar(0x2026))) << mail->GetLabel().toStdString();
    EXPECT_EQ(mail->GetTooltipText(), QString::fromStdString(p.email));
    EXPECT_LE(mail->geometry().right(), card.width() - 1);
    EXPECT_EQ(card.Link(3)->GetLabel(), "Engineer") << "a text that fits stays whole";
}

// The card lays out on each paint: once painted it stays still, a long text included (its
// labels were set again on every paint, each one asking for the next).
TEST_F(PartnerCard, AShownCardSettlesAfterItsPaint) {
    const tagUserInfo p = LongAddressPartner();
    CDlgRemoteMgr card(*core, p, place.get());
    ASSERT_TRUE(card.Create());
    card.resize(160, 220);
    EXPECT_TRUE(PaintsSettle(card));
    EXPECT_TRUE(card.Link(2)->GetLabel().endsWith(QChar(0x2026)));
    // A new width fits the texts again.
    card.resize(400, 220);
    QTest::qWaitFor([&] { return card.Link(2)->GetLabel() == QString::fromStdString(p.email); }, 5000);
    EXPECT_EQ(card.Link(2)->GetLabel(), QString::fromStdString(p.email));
}

TEST_F(PartnerCard, MobileRow) {
    struct Row {
        std::string mobile;
        uint8_t role;  // the signed-in user's is 5
        bool shown;
    };
    for (const Row& r : {Row{"", 5, false}, Row{"139", 6, false}, Row{"139", 5, true}, Row{"139", 4, true}}) {
        SCOPED_TRACE(int(r.role));
        CDlgRemoteMgr card(*core, Partner(r.mobile, r.role), place.get());
        ASSERT_TRUE(card.Create());
        EXPECT_EQ(card.Texts()[0], r.shown ? QString::fromStdString(r.mobile) : T("im.info.Unregistered"));
    }
}

TEST_F(PartnerCard, TheWindowShowsCardAndLocalPicture) {
    CDlgMsg* dlg = Open();
    ASSERT_TRUE(dlg);
    ASSERT_TRUE(dlg->PartnerCard());
    ASSERT_TRUE(dlg->LocalPicture());
    EXPECT_FALSE(dlg->LocalPicture()->IsClickable());
    EXPECT_FALSE(dlg->PartnerCard()->Picture()->ImagePath().isEmpty());
    // The card shows its photo and its four rows whole, at the window's first size and at its
    // smallest; the local picture pane stays below it, at the bottom of the right pane.
    for (const QSize size : {dlg->size(), QSize(500, 430)}) {
        SCOPED_TRACE(size.height());
        dlg->resize(size);
        Drain();
        CDlgRemoteMgr* card = dlg->PartnerCard();
        EXPECT_EQ(card->size(), dlg->Right().Card().size());
        const QRect inside = card->rect();
        EXPECT_TRUE(inside.contains(card->Picture()->geometry())) << card->Picture()->geometry().bottom();
        for (int i = 0; i < 4; ++i) {
            ASSERT_TRUE(card->Link(i));
            EXPECT_FALSE(card->Link(i)->isHidden());
            EXPECT_TRUE(inside.contains(card->Link(i)->geometry())) << i << " " << card->Link(i)->geometry().bottom();
        }
        const QRect place = dlg->Right().Card().geometry(), local = dlg->Right().LocalMgr().geometry();
        EXPECT_GE(local.top(), place.bottom() + CDlgMainRight::kGap);
        EXPECT_EQ(local.bottom(), dlg->Right().rect().bottom() - 3);
        if (size.height() >= 540) EXPECT_EQ(local.height(), CDlgMainRight::kPictureHeight);
        else EXPECT_GT(local.height(), 0);
    }
}

}  // namespace
