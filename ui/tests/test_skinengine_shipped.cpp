// The skin engine's shipped definitions and language files, and the menu rebuild that a
// change of language brings.
#include <QFile>
#include <QSet>

#include <cstdlib>

#include "CoolFixture.h"
#include "qzui/XMLElement.h"

namespace {

// The folder comes from the environment variable, or from the built-in default when the variable
// is unset or empty.
QString ProgramFolder() {
    const char* v = std::getenv("QZ_TEST_BIN");
    return QString::fromLocal8Bit(v && *v ? v : QZ_DEFAULT_BIN_DIR);
}

// Runs the engine on the program's own folder. The path is set after the base set-up, so that it
// is the one in force during the test.
class ShippedSkinFiles : public CoolFixture {
protected:
    void SetUp() override {
        CoolFixture::SetUp();
        Engine()->SetAppPath(ProgramFolder());
    }
    QString File(const char* rel) const { return ProgramFolder() + "/" + rel; }
};

TEST_F(ShippedSkinFiles, EveryFileLoadsWithoutAFailingSection) {
    for (const char* rel : {"Languages/Definitions.xml", "Languages/default-chs.xml", "Languages/default-en.xml"}) {
        // LoadSkinFile returns false for a missing file too; this check tells a wrong folder apart
        // from a failing section.
        ASSERT_TRUE(QFile::exists(File(rel))) << rel;
        EXPECT_TRUE(Engine()->LoadSkinFile(File(rel))) << rel;
    }
    EXPECT_TRUE(Engine()->ReloadMenus());
}

TEST_F(ShippedSkinFiles, DefinitionsAndLanguageTexts) {
    Engine()->Apply(QString(), "Languages\\default-chs.xml");
    EXPECT_EQ(CI()->CommandFromName("ID_TAB_FRIENDS"), 2027u);
    EXPECT_EQ(CI()->CommandFromName("ID_TAB_HOMEPAGE"), 2031u);
    EXPECT_EQ(CI()->m_crBackSel, QZ_RGB(0xDC, 0xEB, 0xFF));
    EXPECT_GE(CI()->FindImage(QZ_ID_CHECKMARK, QZ_IMAGES_16), 0);
    QString chinese, english;
    ASSERT_TRUE(Engine()->GetString(2027, chinese));
    Engine()->Apply(QString(), "Languages\\default-en.xml");
    ASSERT_TRUE(Engine()->GetString(2027, english));
    // A tip entry in stored form: the message, a line break, then the short tip.
    EXPECT_EQ(english, "Show the list of friends\nFriends");
    EXPECT_NE(chinese, english);
    // Covers the five tab commands, ID_TAB_FRIENDS 2027 to ID_TAB_HOMEPAGE 2031, against the
    // English file applied last.
    for (unsigned id = 2027; id <= 2031; ++id) {
        QString text;
        EXPECT_TRUE(Engine()->GetString(id, text)) << id;
    }
}

TEST_F(ShippedSkinFiles, MenuTextKeysHaveTextsInBothLanguages) {
    QSet<QString> keys;
    for (const char* rel : {"Languages/default-chs.xml", "Languages/default-en.xml"}) {
        const auto root = CXMLElement::LoadFromFile(File(rel));
        ASSERT_TRUE(root) << rel;
        // Walks the tree with a list of its own instead of recursion. The order of the visits does
        // not matter, since the keys end up in a set. The element pointers belong to root and are
        // used only while it lives.
        std::vector<const CXMLElement*> todo{root.get()};
        while (!todo.empty()) {
            const CXMLElement* e = todo.back();
            todo.pop_back();
            if (e->m_strName.compare("item", Qt::CaseInsensitive) == 0 ||
                e->m_strName.compare("menu", Qt::CaseInsensitive) == 0)
                if (!e->AttributeText("text").isEmpty()) keys.insert(e->AttributeText("text"));
            for (const CXMLElement* c : e->m_lstChildren) todo.push_back(c);
        }
    }
    for (const char* lang : {"chs", "en"}) {
        // The keys of both menu files are checked against each language, so a key used in one file
        // alone still needs a text in both.
        const auto info = CXMLElement::LoadFromFile(File("Languages/") + lang + "/info.xml");
        ASSERT_TRUE(info) << lang;
        QSet<QString> known;
        // The texts lie two levels down: groups below the root, and the named entries inside them.
        for (const CXMLElement* group : info->m_lstChildren)
            for (const CXMLElement* t : group->m_lstChildren) known.insert(t->AttributeText("name"));
        for (const QString& key : keys) EXPECT_TRUE(known.contains(key)) << lang << ": " << key.toStdString();
    }
}

// A change of language rebuilds the engine's menus in the new language.
TEST_F(CoolFixture, ChangeOfLanguageRebuildsTheMenus) {
    WriteInfo("chs", "<NormalText><TextInfo name=\"menu.open\" value=\"打开\"/></NormalText>");
    WriteInfo("en", "<NormalText><TextInfo name=\"menu.open\" value=\"Open\"/></NormalText>");
    Loaded();
    // The menu holds the key and not a text, and this is the sole menu file written. "Open" can
    // therefore appear later only if the key is looked up again.
    WriteSkin("Languages/default-chs.xml", "<menus><menu name=\"M\"><item id=\"1\" text=\"menu.open\"/></menu></menus>");
    Engine()->Apply(QString(), "Languages\\default-chs.xml");
    const auto before = Engine()->GetMenu("M");
    ASSERT_TRUE(before);
    EXPECT_EQ(before->actions()[0]->text(), "打开");

    // The last argument selects the language; the menu obtained before keeps the text it was built
    // with.
    Skin()->ChangeSkin(QString(), -1, 1);
    const auto after = Engine()->GetMenu("M");
    ASSERT_TRUE(after);
    EXPECT_EQ(after->actions()[0]->text(), "Open");
    EXPECT_EQ(before->actions()[0]->text(), "打开");  // the old menu stays whole for its holder
}

}  // namespace
