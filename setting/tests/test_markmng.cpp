// The labels page: the library's marks listed with the built-in names, added through the
// empty last row, renamed, removed by a cleared name or a deleted row, and sort numbers
// stored as whole numbers.
#include <QTest>
#include <QTreeWidgetItem>

#include <memory>

#include "KbFixture.h"
#include "SettingTestSupport.h"
#include "setting/ListCtrls.h"
#include "setting/MarkMng.h"
#include "skin/SmallControls.h"

namespace {

using namespace setting;
using kbfixture::U;

TEST(MarkSortNumber, WholeNumbersElseZero) {
    struct Case {
        const char* text;
        const char* stored;
    } cases[] = {{"3", "3"}, {"", "0"}, {"2.5", "0"}, {"x", "0"}, {" 7 ", "7"}, {"-2", "-2"},
                 {"99999999999", "0"}, {"007", "7"}};
    for (const Case& c : cases) EXPECT_EQ(SortNumberText(QString::fromLatin1(c.text)).toStdString(), c.stored) << c.text;
}

class LabelsPage : public settingtest::DialogFixture {
protected:
    void SetUp() override {
        DialogFixture::SetUp();
        m_env = std::make_unique<kbfixture::StoreEnv>();
        CDBBase& raw = m_env->Raw(CDBProcess::kQz);
        ASSERT_TRUE(raw.ExecuteSql("DELETE FROM Mark;", {}, true));
        for (int id = 1; id <= 4; ++id)
            ASSERT_TRUE(raw.ExecuteSql("INSERT INTO Mark (MarkID, MarkName, MarkImgID) VALUES (?, ?, ?);",
                                       {id, std::u16string(u"stored") + char16_t(u'0' + id), id * 10}, true));
        m_env->Store();
    }
    void TearDown() override {
        DialogFixture::TearDown();
        m_env.reset();
    }
    CSetting& Open() { return DialogFixture::Open(1, 6); }
    CMarkMng* Page() { return static_cast<CMarkMng*>(m_dialog->Page(SLOT_LABEL)); }
    CListCtrlEx* List() { return Page()->List(); }
    // The rows as "sort|name|id".
    std::vector<std::string> Rows() {
        std::vector<std::string> out;
        for (int r = 0; r < List()->topLevelItemCount(); ++r) {
            const QTreeWidgetItem* item = List()->topLevelItem(r);
            out.push_back((item->text(0) + u'|' + item->text(1) + u'|' +
                           QString::number(item->data(0, Qt::UserRole).toULongLong()))
                              .toStdString());
        }
        return out;
    }
    // The library's marks as "id|name|image".
    std::vector<std::string> Stored() {
        std::vector<stMarkAllInfo> marks;
        m_env->Store()->GetMarkAllInfo(marks);
        std::vector<std::string> out;
        for (const auto& m : marks)
            out.push_back(kbfixture::N(m.MarkID) + "|" + kbfixture::N(m.MarkName) + "|" + kbfixture::N(m.MarkImgID));
        return out;
    }
    // Types into a cell and leaves it with the Down key, as the user does (the dialog keeps Return).
    void Type(int row, int column, const QString& text) {
        List()->SetCurrent(row, column);
        List()->EditSubItem(row, column);
        ASSERT_TRUE(List()->IsEditing());
        QWidget* editor = reinterpret_cast<QWidget*>(List()->Editor());
        static_cast<QLineEdit*>(editor)->setText(text);
        QTest::keyClick(editor, Qt::Key_Down);
        settingtest::Pump();
    }
    std::string W(const char* key) const { return LangText(key).toStdString(); }

    std::unique_ptr<kbfixture::StoreEnv> m_env;
};

TEST_F(LabelsPage, BuiltInNamesShownAndWrittenAtTheFirstSave) {
    Open();
    EXPECT_EQ(Rows(), (std::vector<std::string>{"10|" + W("label.state.writing") + "|1",
                                                "20|" + W("label.state.needread") + "|2",
                                                "30|" + W("label.state.important") + "|3",
                                                "40|" + W("label.state.urgent") + "|4", "||0"}));
    EXPECT_FALSE(Page()->IsChanged());
    Type(1, 0, QStringLiteral("25"));
    ASSERT_TRUE(Page()->IsChanged());
    EXPECT_TRUE(m_dialog->IsApplyEnabled());
    Page()->Save();
    EXPECT_FALSE(Page()->IsChanged());
    EXPECT_EQ(Stored(), (std::vector<std::string>{"1|" + W("label.state.writing") + "|10",
                                                  "2|" + W("label.state.needread") + "|25",
                                                  "3|" + W("label.state.important") + "|30",
                                                  "4|" + W("label.state.urgent") + "|40"}));
}

TEST_F(LabelsPage, AddRenameAndSortNumbers) {
    Open();
    // A new label in the empty last row, its sort number left empty.
    Type(4, 1, QStringLiteral("Projects"));
    // Another, with a sort number that is not a whole number.
    Type(5, 1, QStringLiteral("Reading"));
    Type(5, 0, QStringLiteral("2.5"));
    // A rename keeps the id.
    Type(2, 1, QStringLiteral("  Key  "));
    Page()->Save();
    const std::vector<std::string> stored = Stored();
    ASSERT_EQ(stored.size(), 6u);
    EXPECT_EQ(stored[2], "3|  Key  |30");
    EXPECT_EQ(stored[4].substr(stored[4].find('|')), "|Projects|0");
    EXPECT_EQ(stored[5].substr(stored[5].find('|')), "|Reading|0");
    // The next fill shows them with their ids and one empty last row.
    const std::vector<std::string> rows = Rows();
    ASSERT_EQ(rows.size(), 7u);
    EXPECT_EQ(rows[4], "0|Projects|" + stored[4].substr(0, stored[4].find('|')));
    EXPECT_EQ(rows[6], "||0");
}

TEST_F(LabelsPage, ClearedNameBlanksAndDeletedRowRemoveTheLabel) {
    Open();
    Type(1, 1, QString());
    Type(2, 1, QStringLiteral("   "));
    // The Delete key on a row whose editor is closed.
    List()->CancelEditor();
    List()->SetCurrent(3, 1);
    QTest::keyClick(List(), Qt::Key_Delete);
    settingtest::Pump();
    ASSERT_TRUE(Page()->IsChanged());
    Page()->Save();
    EXPECT_EQ(Stored(), (std::vector<std::string>{"1|" + W("label.state.writing") + "|10"}));
    EXPECT_EQ(Rows().size(), 2u);

    // Deleting the empty last row changes nothing in the library.
    List()->SetCurrent(1, 1);
    QTest::keyClick(List(), Qt::Key_Delete);
    settingtest::Pump();
    Page()->Save();
    EXPECT_EQ(Stored(), (std::vector<std::string>{"1|" + W("label.state.writing") + "|10"}));
    EXPECT_EQ(Rows().back(), "||0");
}

}  // namespace
