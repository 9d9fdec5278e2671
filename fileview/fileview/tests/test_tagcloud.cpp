// The tag cloud: its levels, the cloud handed to the movie, clicks and type choices.
#include "FvFixture.h"
#include "fileview/TagFileDlg.h"
#include "fileview/TagFlash.h"
#include "global/DBProcess.h"
#include "qzbase/QZPath.h"
#include "qzui/WndMsg.h"
#include "skin/SearchListCtrl.h"
#include "skin/ShockwaveFlash.h"
#include "skin/TabSheet.h"

using namespace fvtest;

namespace {

// Tests the tag cloud at two depths. The level tests fill a bare CTagFlash by hand and run
// Generation or BuildRequest on it without a store. The fixture tests tag two documents, open the
// frame on the tag "topic" and read back the cloud that the movie holds. From there a node click
// or an activated entry of the type box changes the page, its document list and the TagLog table,
// and the tests check these once Pump has delivered the events.
struct LevelCase {
    const char* name;
    // heats[i] and associations[i] describe one node, so both lists need the same length.
    std::vector<int> heats;
    std::vector<int> associations;
    std::vector<int> heatLevels;   // in the order Generation leaves the nodes (ascending heat)
    std::vector<int> assocLevels;  // of the same nodes
};

TEST(TagCloudLevels, GenerationScalesHeatAndAssociation) {
    // A level depends on the other nodes as well as on the value. A heat of 7 gives level 3 among
    // the heats 1 to 10 but level 2 alone, and an association of 0 gives 1 among six nodes but 3
    // among two.
    const std::vector<LevelCase> cases = {
        {"heats 1-10", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {5, 5, 5, 5, 5, 5, 5, 5, 5, 5},
         {1, 1, 1, 1, 2, 2, 3, 3, 4, 4}, {5, 5, 5, 5, 5, 5, 5, 5, 5, 5}},
        {"associations 1,2,9", {1, 2, 3}, {1, 2, 9}, {1, 2, 3}, {3, 3, 10}},
        {"all zero, large", {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, {1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1}},
        {"all zero, small", {0, 0}, {0, 0}, {1, 1}, {3, 3}},
        {"one node", {7}, {4}, {2}, {5}},
        {"none", {}, {}, {}, {}},
    };
    for (const LevelCase& c : cases) {
        SCOPED_TRACE(c.name);
        CTagFlash cloud;
        for (size_t i = 0; i < c.heats.size(); ++i) {
            TagList n;
            n.TagID = int(i) + 1;
            n.Heat = c.heats[i];
            n.Association = c.associations[i];
            cloud.m_vNodes.push_back(n);
            // The values also go into lists of their own, so nodes, heats and associations have
            // one entry per node before Generation runs.
            cloud.m_vHeat.push_back(n.Heat);
            cloud.m_vAssociation.push_back(n.Association);
        }
        cloud.Generation(5, 10);
        // The loop below indexes the expected lists by node, so a wrong count has to stop the test
        // here. It ends the whole test, not just this case.
        ASSERT_EQ(cloud.m_vNodes.size(), c.heats.size());
        for (size_t i = 0; i < cloud.m_vNodes.size(); ++i) {
            EXPECT_EQ(cloud.m_vNodes[i].HeatLevel, c.heatLevels[i]) << i;
            EXPECT_EQ(cloud.m_vNodes[i].AssociationLevel, c.assocLevels[i]) << i;
        }
        // Equal heats may stand in either order, hence LE. The start at 1 lets the empty and the
        // one-node case pass without a comparison.
        for (size_t i = 1; i < cloud.m_vNodes.size(); ++i) EXPECT_LE(cloud.m_vNodes[i - 1].Heat, cloud.m_vNodes[i].Heat);
    }
}

TEST(TagCloudLevels, EmptyCloudKeepsItsElements) {
    CTagFlash cloud;
    const QString request = cloud.BuildRequest(7, QStringLiteral("solo"));
    // With no nodes, both child elements still have to be written as an opening and a closing tag.
    EXPECT_TRUE(request.contains(QLatin1String("<sourceTag id=\"7\" label=\"solo\"><childNodes></childNodes>"
                                               "<childRelation></childRelation></sourceTag>")));
    EXPECT_TRUE(request.startsWith(QLatin1String("<invoke name=\"TagCube_setTagDataToAS\" returntype=\"xml\">")));
    // An empty cloud must parse as a cloud without nodes, which differs from the empty optional of
    // a failed parse.
    std::optional<CTagCube::Cloud> parsed = CTagCube::ParseRequest(request);
    ASSERT_TRUE(parsed);
    EXPECT_TRUE(parsed->nodes.isEmpty());
}

class TagCloudFixture : public FileViewFixture {
protected:
    // The base fixture goes first because env and lib are used below. An assertion that fails here
    // keeps the test body from running.
    void SetUp() override {
        FileViewFixture::SetUp();
        CQZSkin* skin = CQZSkin::GetInstance();
        skin->m_strAppPath = QStringLiteral(QZ_TEST_BIN);
        QZ_Base::SetAppPath(QStringLiteral(QZ_TEST_BIN).toStdU16String());
        // The quote and the "<" are special characters in the XML request, so these names show
        // whether escaping is undone on the way to the movie. "topic" lies on both documents and
        // so meets the three other tags, while "other" meets only "topic", on beta.txt.
        ASSERT_TRUE(env->TagDoc(lib->DocId("alpha.doc"), {u"topic", u"say \"hi\"", u"a<b"}));
        ASSERT_TRUE(env->TagDoc(lib->DocId("beta.txt"), {u"topic", u"other"}));
        topic = Q(env->Store()->GetTagIDByName(u"topic"));
        other = Q(env->Store()->GetTagIDByName(u"other"));
    }
    void TearDown() override {
        FileViewFixture::TearDown();
        // The path outlives the fixture object, so it is emptied again for tests that run later in
        // the same process.
        QZ_Base::SetAppPath(std::u16string());
    }
    // Opens the frame on "topic", brings the cloud's tab to the front and gives the cloud a fixed
    // size before the events run. The returned page is a member of the frame and lives only as
    // long as the frame does.
    CTagFileDlg& ShowTopic() {
        CMainFileInfoDlg* frame = Open();
        frame->resize(265, 600);
        Show(2, topic, QStringLiteral("topic"));
        CTagFileDlg& page = frame->m_TagFileDlg;
        page.MainSheet()->SetCurSel(0);
        page.TagCube()->resize(400, 300);
        Pump();
        return page;
    }
    // Gives an empty list when the movie holds no cloud, so a comparison fails instead of reading
    // through null.
    static QStringList Labels(const CTagFlash* cloud) {
        QStringList out;
        if (cloud->Movie()->Cloud())
            for (const CTagCube::Node& n : cloud->Movie()->Cloud()->nodes) out << n.label;
        return out;
    }
    QString topic, other;
};

TEST_F(TagCloudFixture, ShowingATagDrawsItsCloudWithNamesAsTheyAre) {
    CTagFileDlg& page = ShowTopic();
    CTagFlash* cloud = page.TagCube();
    ASSERT_NE(cloud, nullptr);
    EXPECT_EQ(qzui::GetDlgCtrlID(cloud), 1102);
    EXPECT_EQ(qzui::GetDlgCtrlID(cloud->Movie()), 4009);
    EXPECT_EQ(qzui::GetDlgCtrlID(cloud->TypeBox()), 4011);
    EXPECT_TRUE(cloud->Movie()->IsLoaded());
    EXPECT_TRUE(cloud->Movie()->IsPlaying());
    EXPECT_TRUE(cloud->TypeBox()->isVisibleTo(cloud));
    ASSERT_TRUE(cloud->Movie()->Cloud());
    EXPECT_EQ(cloud->Movie()->Cloud()->sourceLabel, QStringLiteral("topic"));
    QStringList labels = Labels(cloud);
    // Generation orders nodes by heat, and this test is about the names only, so the order is
    // taken out.
    labels.sort();
    EXPECT_EQ(labels, (QStringList{QStringLiteral("a<b"), QStringLiteral("other"), QStringLiteral("say \"hi\"")}));
    // The box lists "all" first and sits in the top right corner, 70 wide.
    EXPECT_EQ(cloud->TypeBox()->itemData(0).toInt(), 0);
    // QRect::right() is left + width - 1, so one is added to get the edge that the cloud's width
    // is compared with.
    EXPECT_EQ(cloud->TypeBox()->geometry().right() + 1, cloud->width());
    EXPECT_EQ(cloud->TypeBox()->width(), 70);
}

TEST_F(TagCloudFixture, ANodeClickMovesThePageToThatTag) {
    CTagFileDlg& page = ShowTopic();
    CTagFlash* cloud = page.TagCube();
    ASSERT_TRUE(cloud->Movie()->Cloud());
    // Points into the cloud now shown. The click replaces that cloud, so the pointer is not used
    // after it.
    const CTagCube::Node* target = nullptr;
    for (const CTagCube::Node& n : cloud->Movie()->Cloud()->nodes)
        if (n.label == QLatin1String("other")) target = &n;
    ASSERT_NE(target, nullptr);
    // Showing "topic" may have logged rows of its own, so only the difference from this count is
    // checked.
    const int64_t before = env->Count(CDBProcess::kQz, "SELECT COUNT(*) FROM TagLog;");
    QTest::mouseClick(cloud->Movie(), Qt::LeftButton, {}, target->box.center().toPoint());
    Pump();
    EXPECT_EQ(page.m_nTagID, other.toInt());
    EXPECT_EQ(page.m_strTagName, QStringLiteral("other"));
    EXPECT_EQ(cloud->m_nCurTagID, other.toInt());
    EXPECT_EQ(env->Count(CDBProcess::kQz, "SELECT COUNT(*) FROM TagLog;"), before + 1);
    // Only beta.txt carries "other".
    ASSERT_EQ(page.DocList()->topLevelItemCount(), 1);
    ASSERT_TRUE(cloud->Movie()->Cloud());
    EXPECT_EQ(cloud->Movie()->Cloud()->sourceLabel, QStringLiteral("other"));
    EXPECT_EQ(Labels(cloud), QStringList{QStringLiteral("topic")});

    // A request naming no tag only reloads the box.
    cloud->OnFlashCallShockwaveflash1(QStringLiteral("<invoke><arguments><string>0</string></arguments></invoke>"));
    Pump();
    EXPECT_EQ(page.m_nTagID, other.toInt());
    EXPECT_EQ(env->Count(CDBProcess::kQz, "SELECT COUNT(*) FROM TagLog;"), before + 1);
}

TEST_F(TagCloudFixture, ATypeChoiceRedrawsAndReloadsBothLists) {
    const int kind = env->Store()->AddTagType(u"kind");
    ASSERT_GT(kind, 0);
    // The type is stored before ShowTopic opens the page, and "other" is the only tag that gets
    // it, so choosing it must leave one node.
    ASSERT_TRUE(env->Store()->SetTagTagTypeID(other.toStdU16String(), kbfixture::U(std::to_string(kind))));
    CTagFileDlg& page = ShowTopic();
    CTagFlash* cloud = page.TagCube();
    int index = -1;
    for (int i = 0; i < cloud->TypeBox()->count(); ++i)
        if (cloud->TypeBox()->itemData(i).toInt() == kind) index = i;
    // Rules out both -1, when the type is not listed, and 0, the entry for "all".
    ASSERT_GT(index, 0);
    const int64_t before = env->Count(CDBProcess::kQz, "SELECT COUNT(*) FROM TagLog;");
    // With the list emptied by hand, the two rows found later can only come from a reload.
    page.DocList()->clear();
    // QComboBox sends activated for a user's choice and not for setCurrentIndex, so the signal is
    // emitted directly.
    emit cloud->TypeBox()->activated(index);
    Pump();
    EXPECT_EQ(Labels(cloud), QStringList{QStringLiteral("other")});
    EXPECT_EQ(cloud->TypeBox()->currentIndex(), index);
    EXPECT_EQ(env->Count(CDBProcess::kQz, "SELECT COUNT(*) FROM TagLog;"), before + 1);
    EXPECT_EQ(page.DocList()->topLevelItemCount(), 2);

    // "All" reloads the box and draws every type again.
    emit cloud->TypeBox()->activated(0);
    Pump();
    EXPECT_EQ(Labels(cloud).size(), 3);
    EXPECT_EQ(cloud->TypeBox()->currentIndex(), 0);
}

}  // namespace
