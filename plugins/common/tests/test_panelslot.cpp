// The one-panel contract of the panel plug-ins.
#include <gtest/gtest.h>

#include <QWidget>

#include <memory>

#include "plugincommon/PanelSlot.h"

using plugincommon::CPanelSlot;

namespace {

// Wraps the slot under test and counts how often a panel is really made or refreshed, so a call
// that should do nothing shows as an unchanged count.
struct Slot {
    CPanelSlot<QWidget> slot;
    int made = 0, refreshed = 0;
    QWidget* Get(QWidget* parent, QWidget* owner, CFileViewShow* view = nullptr) {
        return slot.Get(parent, owner, view, [this](QWidget* p, QWidget*, CFileViewShow*) {
            ++made;
            return new QWidget(p);
        });
    }
    void Refresh() {
        slot.Refresh([this](QWidget&) { ++refreshed; });
    }
};

// The slot only stores and returns this pointer, so a made-up address will do; it must never be
// dereferenced.
CFileViewShow* FakeView(intptr_t n) { return reinterpret_cast<CFileViewShow*>(n); }

}  // namespace

TEST(PanelSlot, OnePanelWhateverTheArguments) {
    Slot s;
    s.Refresh();
    s.slot.Destroy();
    EXPECT_EQ(s.refreshed, 0) << "nothing without a panel";
    EXPECT_FALSE(s.slot);

    QWidget host, owner, other;
    QWidget* panel = s.Get(&host, &owner, FakeView(8));
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->parentWidget(), &host);
    EXPECT_EQ(s.Get(&other, &other, FakeView(16)), panel);
    EXPECT_EQ(s.made, 1);
    EXPECT_EQ(s.slot.Parent(), &host);
    EXPECT_EQ(s.slot.Owner(), &owner);
    EXPECT_EQ(s.slot.FileView(), FakeView(8)) << "the later call's arguments are ignored";
    s.Refresh();
    EXPECT_EQ(s.refreshed, 1);

    // Turns null when the widget is deleted, which proves that Destroy frees the panel and does
    // not merely forget it.
    QPointer<QWidget> gone = panel;
    int before = 0;
    // Adds 1 only if the callback receives this very panel, so a total of 1 means one call with
    // the right window.
    s.slot.Destroy([&](QWidget& p) { before += &p == panel; });
    EXPECT_EQ(before, 1);
    EXPECT_TRUE(gone.isNull());
    EXPECT_EQ(s.slot.Get(), nullptr);
    s.slot.Destroy();  // twice: nothing
    s.Refresh();
    EXPECT_EQ(s.refreshed, 1);

    // Destroy left the slot empty, so the arguments ignored earlier now take effect.
    QWidget* fresh = s.Get(&other, &other, FakeView(16));
    EXPECT_EQ(s.made, 2) << "a new panel after the last one was destroyed";
    EXPECT_EQ(fresh->parentWidget(), &other);
    EXPECT_EQ(s.slot.FileView(), FakeView(16));
    s.slot.Destroy();
}

TEST(PanelSlot, ThePanelGoesWithItsParent) {
    Slot s;
    auto host = std::make_unique<QWidget>();
    QWidget* panel = s.Get(host.get(), host.get());
    ASSERT_NE(panel, nullptr);
    // Nobody tells the slot: its QPointers to the panel and the parent turn null by themselves as
    // the widgets are destroyed.
    host.reset();  // the main window takes its children along
    EXPECT_FALSE(s.slot);
    EXPECT_EQ(s.slot.Parent(), nullptr);
    s.Refresh();
    s.slot.Destroy();  // must not touch the deleted window
    EXPECT_EQ(s.refreshed, 0);
    // The slot is usable again after losing its panel this way, and the count of 2 shows that a
    // second one was made.
    QWidget again;
    EXPECT_NE(s.Get(&again, &again), nullptr);
    EXPECT_EQ(s.made, 2);
    s.slot.Destroy();
}

