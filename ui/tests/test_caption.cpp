// Captions with mnemonics in the painted controls, and the accessible names of controls.
#include <QAccessible>
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QShortcut>
#include <QSignalSpy>

#include <functional>

#include "CaptionProbe.h"
#include "DialogFixture.h"
#include "qzui/Caption.h"
#include "qzui/CoolInterface.h"
#include "qzui/CoolMenu.h"
#include "qzui/SkinControls.h"
#include "qzui/controls/CustomMenu.h"
#include "qzui/controls/IconButton.h"
#include "qzui/controls/PngButton.h"
#include "qzui/controls/QZStyleBtn.h"
#include "qzui/controls/QZTabbtn.h"
#include "qzui/controls/TranBtn.h"
#include "qzui/controls/XPButton.h"

namespace {

using qztest::DrawnText;
using qztest::UnderlinedText;

// Reads the name the way a screen reader gets it. The special text keeps a control with no
// interface apart from one whose name is empty, which some tests expect.
QString NameOf(QObject* o) {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(o);
    return a ? a->text(QAccessible::Name) : QStringLiteral("<no interface>");
}

TEST(CaptionSplit, MarksGoAndTheFirstSingleOneIsTheKey) {
    // The field at is an index into the shown text, not into the caption: in "R&&D &Team" the
    // double mark shrinks to one character, so T is at 4. Without a mnemonic the key is the null
    // character and the index -1. A mark at the very end is dropped.
    struct Case {
        const char16_t* caption;
        const char16_t* shown;
        char16_t key;
        qsizetype at;
    } cases[] = {
        {u"发送(&S)", u"发送(S)", u'S', 3},
        {u"&Close", u"Close", u'C', 0},
        {u"&&", u"&", 0, -1},
        {u"R&&D &Team", u"R&D Team", u'T', 4},
        {u"&a&b", u"ab", u'a', 0},
        {u"end&", u"end", 0, -1},
        {u"plain", u"plain", 0, -1},
        {u"", u"", 0, -1},
    };
    for (const Case& c : cases) {
        const QString caption = QString::fromUtf16(c.caption);
        const qzui::CaptionParts parts = qzui::SplitCaption(caption);
        EXPECT_EQ(parts.shown, QString::fromUtf16(c.shown)) << caption.toStdString();
        EXPECT_EQ(parts.key, QChar(c.key)) << caption.toStdString();
        EXPECT_EQ(parts.keyAt, c.at) << caption.toStdString();
        EXPECT_EQ(qzui::CaptionText(caption), parts.shown);
    }
    // The marks take no room.
    const QFontMetrics m(QApplication::font());
    // Comparing with the advance of the stripped text catches a measurement that still includes
    // the mark.
    EXPECT_EQ(qzui::CaptionWidth(m, QStringLiteral("发送(&S)")), m.horizontalAdvance(QStringLiteral("发送(S)")));
    EXPECT_EQ(qzui::CaptionWidth(m, QString()), 0);
}

// Every painted control of the library, made with a caption inside a window.
struct PaintedControl {
    const char* name;
    std::function<QAbstractButton*(QWidget*, const QString&)> make;
};

// Works for any button class that has a default constructor and this five-argument Create.
template <class Button>
QAbstractButton* Created(QWidget* parent, const QString& caption) {
    auto* b = new Button;
    b->Create(caption, 0x50000000, QRect(0, 0, 140, 24), parent, 1001);
    return b;
}

// An entry added here is put through the whole mnemonic test; the common QAbstractButton type lets
// the loop treat all of them alike.
const PaintedControl kControls[] = {
    {"PngButton", Created<PngButton>},
    {"CQZTabbtn", Created<CQZTabbtn>},
    {"CTranBtn", Created<CTranBtn>},
    {"CQZStyleBtn", Created<CQZStyleBtn>},
    {"CXPButton", Created<CXPButton>},
    {"CIconButton", Created<CIconButton>},
    {"CSkinCheckBox", [](QWidget* p, const QString& c) {
         // This one takes its caption and parent in the constructor, so it is placed by
         // setGeometry to get the same 140 by 24 rectangle as the others.
         auto* b = new CSkinCheckBox(c, p);
         b->setGeometry(0, 0, 140, 24);
         return static_cast<QAbstractButton*>(b);
     }},
};

class Captions : public DialogFixture {
protected:
    void SetUp() override {
        DialogFixture::SetUp();
        // The skin is loaded before the window and its controls are made, so they can take their
        // looks from it.
        LoadedSkin();
        m_window = std::make_unique<QWidget>();
        m_window->resize(200, 60);
    }
    void TearDown() override {
        // The window goes first, taking its child controls with it while the base fixture is still
        // set up.
        m_window.reset();
        DialogFixture::TearDown();
    }
    std::unique_ptr<QWidget> m_window;
};

TEST_F(Captions, EveryPaintedControlUnderlinesItsMnemonicAndAltKeyPressesIt) {
    for (const PaintedControl& c : kControls) {
        SCOPED_TRACE(c.name);
        // A new window for every control leaves one button that answers to Alt+S. Two in the same
        // window would make the shortcut ambiguous, and Qt would then click neither.
        m_window = std::make_unique<QWidget>();
        m_window->resize(200, 60);
        QAbstractButton* b = c.make(m_window.get(), QStringLiteral("发送(&S)"));
        EXPECT_EQ(DrawnText(*b), QStringLiteral("发送(S)"));
        EXPECT_EQ(UnderlinedText(*b), QStringLiteral("S"));
        EXPECT_EQ(NameOf(b), QStringLiteral("发送(S)"));
        EXPECT_EQ(qztest::AltKeyClicks(*b, Qt::Key_S), 1);

        // Changing the text later must go through the same splitting: a double mark shows one
        // character, underlines nothing, and the accessible name follows without a further call.
        b->setText(QStringLiteral("R&&D"));
        EXPECT_EQ(DrawnText(*b), QStringLiteral("R&D"));
        EXPECT_EQ(UnderlinedText(*b), QString());
        EXPECT_EQ(NameOf(b), QStringLiteral("R&D"));
    }
}

TEST_F(Captions, TheSkinCheckBoxTogglesByItsMnemonicAndShowsItsStateToScreenReaders) {
    auto* box = new CSkinCheckBox(QStringLiteral("记住密码(&R)"), m_window.get());
    box->setGeometry(0, 0, 140, 24);
    // Starts at -1 so that a handler that did not run differs from one that read an unchecked box.
    int seen = -1;
    QObject::connect(box, &QAbstractButton::clicked, [&] { seen = box->GetCheck(); });
    ASSERT_EQ(qztest::AltKeyClicks(*box, Qt::Key_R), 1);
    EXPECT_EQ(box->GetCheck(), 1);
    EXPECT_EQ(seen, 1);  // the click handler reads the new state
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(box);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->role(), QAccessible::CheckBox);
    EXPECT_TRUE(a->state().checked);
    // The same interface pointer is asked again, so its state has to be read live from the box.
    box->SetCheck(0);
    EXPECT_FALSE(a->state().checked);
    // A screen reader's toggle sets the box's own state.
    a->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_EQ(box->GetCheck(), 1);
    box->SetCheck(2);  // drawn checked; a click makes it 1
    EXPECT_TRUE(a->state().checked);
    box->click();
    EXPECT_EQ(box->GetCheck(), 1);
}

TEST_F(Captions, OwnerDrawnMenuItemsUnderlineTheirMnemonicAndTheKeyChoosesThem) {
    WriteMenuSkin();
    // SetUp loaded the skin before the menu colours were written, so it is loaded again to pick
    // them up.
    LoadedSkin();
    CCustomMenu custom;
    ASSERT_TRUE(custom.CreatePopupMenu());
    QMenu* menu = custom.GetSafeHmenu();
    QAction* save = menu->addAction(QStringLiteral("保存(&S)"));
    save->setData(7);
    menu->addAction(QStringLiteral("R&&D"))->setData(8);
    // Called once both actions are in the menu, so that both are converted.
    custom.ChangeMenuItem(menu);
    // The menu has not been shown yet and so has no layout size of its own; it needs one before it
    // can be drawn.
    menu->resize(menu->sizeHint());
    const QString drawn = DrawnText(*menu);
    EXPECT_TRUE(drawn.contains(QStringLiteral("保存(S)"))) << drawn.toStdString();
    EXPECT_TRUE(drawn.contains(QStringLiteral("R&D"))) << drawn.toStdString();
    // A lone & cannot be searched for, as "R&D" rightly contains one; "(&" would come from an
    // unstripped first item.
    EXPECT_FALSE(drawn.contains(QStringLiteral("(&"))) << drawn.toStdString();
    EXPECT_EQ(UnderlinedText(*menu), QStringLiteral("S"));

    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(menu);
    // The count is checked first because both children are used below.
    ASSERT_TRUE(a && a->childCount() == 2);
    EXPECT_EQ(a->child(0)->text(QAccessible::Name), QStringLiteral("保存(S)"));
    EXPECT_EQ(a->child(1)->text(QAccessible::Name), QStringLiteral("R&D"));

    QSignalSpy chosen(save, &QAction::triggered);
    menu->popup(QPoint(20, 20));
    // The popup has to be on screen before the key is sent to it.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    QTest::keyClick(menu, Qt::Key_S, Qt::AltModifier);
    EXPECT_EQ(chosen.count(), 1);
}

TEST_F(Captions, TheCoolMenuDrawsTheMnemonicAsAnUnderlineOnly) {
    CCoolMenu* cool = CCoolMenu::GetInstance();
    cool->InstallMenuHook();
    // Both menus go through identical steps, so any pixel that differs comes from the mark.
    // InitMenuPopup runs before the size hint is read, so that the hint reflects its changes.
    const auto render = [&](const QString& text) {
        QMenu menu;
        menu.addAction(text);
        cool->InitMenuPopup(&menu);
        menu.resize(menu.sizeHint());
        return menu.grab().toImage().convertToFormat(QImage::Format_RGB32);
    };
    const QImage marked = render(QStringLiteral("&Open")), plain = render(QStringLiteral("Open"));
    // Equal sizes show that the mark takes no room, and keep the pixel loop inside both images.
    ASSERT_EQ(marked.size(), plain.size());
    // The only pixels that differ: one or two rows under the O.
    QRect changed;
    // Uniting one-pixel rectangles gives the bounding box of all the differences; an empty box
    // would mean that no underline was drawn.
    for (int y = 0; y < marked.height(); ++y)
        for (int x = 0; x < marked.width(); ++x)
            if (marked.pixel(x, y) != plain.pixel(x, y)) changed |= QRect(x, y, 1, 1);
    ASSERT_FALSE(changed.isEmpty());
    EXPECT_LE(changed.height(), 2);
    // The box may be at most about as wide as the O, so an underline running on below the next
    // letter fails.
    EXPECT_LT(changed.width(), QFontMetrics(CCoolInterface::GetInstance()->m_fntNormal).horizontalAdvance(u'O') + 2);
    // "&&" measures as the one '&' it shows.
    const QFontMetrics normal(CCoolInterface::GetInstance()->m_fntNormal);
    // The item is 32 pixels wider than its text. Measuring the raw caption would add the width of
    // a second '&'.
    EXPECT_EQ(cool->MeasureItem(QStringLiteral("R&&D"), false).width(), normal.horizontalAdvance(QStringLiteral("R&D")) + 32);
}

TEST_F(Captions, PictureButtonsAreNamedByTheirTipAndCaptionsWinOverTips) {
    auto* picture = new PngButton;
    picture->Create(QString(), 0x50000000, QRect(0, 0, 24, 24), m_window.get(), 1101);
    // With neither caption nor tip the name is empty, so the names checked below come from the
    // tips.
    EXPECT_EQ(NameOf(picture), QString());
    picture->SetTooltipText(QStringLiteral("最小化"), 0);  // named though its tip is not active
    EXPECT_EQ(NameOf(picture), QStringLiteral("最小化"));
    picture->SetTooltipText(QStringLiteral("Minimise"), 1);  // a new language's tip
    EXPECT_EQ(NameOf(picture), QStringLiteral("Minimise"));

    auto* tran = new CTranBtn;
    tran->Create(QString(), 0x50000000, QRect(0, 30, 24, 24), m_window.get(), 1102);
    tran->SetTooltipText(QStringLiteral("网络设置"), 1);
    EXPECT_EQ(NameOf(tran), QStringLiteral("网络设置"));
    // A caption given later names the button, without its mnemonic.
    tran->ChangeWindowText(QStringLiteral("设置(&N)"), false);
    EXPECT_EQ(NameOf(tran), QStringLiteral("设置(N)"));
    // The new caption takes over the name but leaves the tip itself in place.
    EXPECT_EQ(tran->toolTip(), QStringLiteral("网络设置"));

    // A count shown on a picture button is no name; a new language's tip follows, and a caption
    // with words takes over from the tip.
    auto* count = new PngButton;
    count->Create(QString(), 0x50000000, QRect(0, 60, 24, 24), m_window.get(), 1104);
    count->SetTooltipText(QStringLiteral("未读消息"), 1);
    // A caption without words must not push out the tip as the name.
    count->setText(QStringLiteral("3"));
    EXPECT_EQ(NameOf(count), QStringLiteral("未读消息"));
    count->SetTooltipText(QStringLiteral("Unread messages"), 1);
    EXPECT_EQ(NameOf(count), QStringLiteral("Unread messages"));
    count->setText(QStringLiteral("阅读(&R)"));
    // Called without a tip, this works the name out again from the new caption.
    qzui::NameControl(count);
    EXPECT_EQ(NameOf(count), QStringLiteral("阅读(R)"));
    // Once a caption with words has given the name, a later tip no longer changes it.
    count->SetTooltipText(QStringLiteral("未读消息"), 1);
    EXPECT_EQ(NameOf(count), QStringLiteral("阅读(R)"));
    // A name the owner chose stays while no tip replaces it.
    auto* chosen = new CQZStyleBtn;
    chosen->Create(QStringLiteral("确定"), 0x50000000, QRect(30, 60, 60, 24), m_window.get(), 1105);
    chosen->setAccessibleName(QStringLiteral("确定并关闭"));
    // With no tip passed, the name set by hand must survive, although the button has a caption
    // that differs from it.
    qzui::NameControl(chosen);
    EXPECT_EQ(NameOf(chosen), QStringLiteral("确定并关闭"));

    auto* caption = new CQZStyleBtn;
    caption->Create(QStringLiteral("确定(&O)"), 0x50000000, QRect(30, 0, 60, 24), m_window.get(), 1103);
    qzui::NameControl(caption, QStringLiteral("a tip"));
    EXPECT_EQ(NameOf(caption), QStringLiteral("确定(O)"));

    // A label keeps its text; an edit without a text of its own is named by its tip.
    auto* label = new CSkinStatic(m_window.get());
    label->SetText(QStringLiteral("[在线]"), QZ_CLR_NONE, false);
    label->SetToolTip(QStringLiteral("状态"));
    EXPECT_EQ(NameOf(label), QStringLiteral("[在线]"));
    auto* edit = new QLineEdit(m_window.get());
    qzui::NameControl(edit, QStringLiteral("查找"));
    EXPECT_EQ(NameOf(edit), QStringLiteral("查找"));
    auto* combo = new QComboBox(m_window.get());
    // An editable combo box holds an inner line edit that takes the keyboard focus, so the tip has
    // to name both of them.
    combo->setEditable(true);
    qzui::NameControl(combo, QStringLiteral("帐号"));
    EXPECT_EQ(NameOf(combo), QStringLiteral("帐号"));
    EXPECT_EQ(NameOf(combo->lineEdit()), QStringLiteral("帐号"));
    // Surrounding blanks and the mark are stripped before the caption is preferred over the tip;
    // an empty caption falls back to the tip, trimmed as well.
    EXPECT_EQ(qzui::AccessibleName(QStringLiteral(" &Send "), QStringLiteral("tip")), QStringLiteral("Send"));
    EXPECT_EQ(qzui::AccessibleName(QString(), QStringLiteral(" tip ")), QStringLiteral("tip"));
}

TEST_F(Captions, BindMnemonicGivesAButtonWithAnOwnCaptionItsAltKey) {
    auto* b = new CIconButton;
    b->Create(QString(), 0x50000000, QRect(0, 0, 60, 24), m_window.get(), 1201);
    // The button itself was created without a text, so the key can come only from the caption
    // passed here.
    qzui::BindMnemonic(b, QStringLiteral("查找(&F)"));
    EXPECT_EQ(qztest::AltKeyClicks(*b, Qt::Key_F), 1);
    qzui::BindMnemonic(b, QStringLiteral("查找(&G)"));  // the key follows the caption
    EXPECT_EQ(qztest::AltKeyClicks(*b, Qt::Key_G), 1);
    // Binding a caption without a mark takes the key away. Shortcuts are children of the button,
    // so a count of 0 also shows that neither earlier binding was left behind.
    qzui::BindMnemonic(b, QStringLiteral("查找"));
    EXPECT_EQ(b->findChildren<QShortcut*>().size(), 0);
}

}  // namespace
