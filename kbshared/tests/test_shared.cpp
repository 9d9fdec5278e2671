// What the host's panels and the plug-ins share: the items' keys, the site address schemes
// and the rename box's names.
#include <gtest/gtest.h>

#include <QTreeWidgetItem>

#include "kbshared/PanelItems.h"
#include "kbshared/ShelfNames.h"

namespace {

TEST(PanelItems, KeysAndSiteSchemes) {
    struct KeyCase {
        const char* key;
        bool ok;
        const char* kind;
        const char* id;
    };
    // The accepted cases include an empty id and an id that holds the separator again, which must
    // split at the first one only. The refused ones have no separator at all.
    for (const KeyCase& c : {KeyCase{"File~*12", true, "File", "12"}, KeyCase{"Label~*", true, "Label", ""},
                             KeyCase{"Site~*a~*b", true, "Site", "a~*b"}, KeyCase{"File12", false, "", ""},
                             KeyCase{"", false, "", ""}}) {
        // Filled beforehand so that the failing cases prove both outputs are cleared, not merely
        // left untouched.
        QString kind = "x", id = "y";
        EXPECT_EQ(kbshared::SplitItemKey(c.key, kind, id), c.ok) << c.key;
        EXPECT_EQ(kind, c.kind) << c.key;
        EXPECT_EQ(id, c.id) << c.key;
    }
    QTreeWidgetItem item;
    QString kind, id;
    // A fresh item has no data under the role, which reads as an empty text and so as no key.
    EXPECT_FALSE(kbshared::ItemKey(&item, kind, id));
    EXPECT_FALSE(kbshared::ItemKey(nullptr, kind, id));
    kbshared::SetItemKey(&item, "Site", "70000");
    ASSERT_TRUE(kbshared::ItemKey(&item, kind, id));
    EXPECT_EQ(kbshared::MakeItemKey(kind, id), "Site~*70000");

    struct SchemeCase {
        const char* address;
        bool open;
    };
    for (const SchemeCase& c :
         {SchemeCase{"http://example.test/a", true}, SchemeCase{"HTTPS://example.test", true},
          SchemeCase{" ftp://files.test/x ", true}, SchemeCase{"javascript:alert(1)", false},
          SchemeCase{"file:///usr/bin/xterm", false}, SchemeCase{"/usr/bin/xterm", false},
          SchemeCase{"mailto:a@b.test", false}, SchemeCase{"http://", false}, SchemeCase{"", false},
          SchemeCase{"smb://host/share", false}}) {
        EXPECT_EQ(kbshared::IsOpenableSiteAddress(c.address), c.open) << c.address;
    }
}

TEST(ShelfNames, SplitJoinAndValidity) {
    // Each row gives a caption, the way to split it and the two expected parts. The last dot
    // decides, so "a.b.doc" keeps "a.b" as its name; a leading dot or a missing separator leaves
    // the suffix empty.
    struct Case {
        const char* caption;
        kbshared::SplitKind kind;
        const char *name, *suffix;
    } cases[] = {
        {"a.doc", kbshared::SplitKind::Extension, "a", ".doc"},   {"a.b.doc", kbshared::SplitKind::Extension, "a.b", ".doc"},
        {"README", kbshared::SplitKind::Extension, "README", ""}, {".bashrc", kbshared::SplitKind::Extension, ".bashrc", ""},
        {"x.doc", kbshared::SplitKind::Whole, "x.doc", ""},       {"Docs(3)", kbshared::SplitKind::Count, "Docs", "(3)"},
        {"Docs", kbshared::SplitKind::Count, "Docs", ""},
    };
    for (const Case& c : cases) {
        kbshared::SplitName s = kbshared::SplitCaption(c.caption, c.kind);
        EXPECT_EQ(s.name, c.name) << c.caption;
        EXPECT_EQ(s.suffix, c.suffix) << c.caption;
    }
    EXPECT_EQ(kbshared::JoinName("b", ".doc"), "b.doc");
    // A suffix typed by the user is not doubled.
    EXPECT_EQ(kbshared::JoinName("b.doc", ".doc"), "b.doc");
    for (const char* bad : {"", ".", "..", "x/y", "/"}) EXPECT_FALSE(kbshared::IsValidName(bad)) << bad;
    // The NUL is appended as a QChar because a C string literal would end at it and test only "a".
    EXPECT_FALSE(kbshared::IsValidName(QString("a") + QChar(0) + "b"));
    // Only the exact names "." and ".." are refused, not names that begin with dots.
    EXPECT_TRUE(kbshared::IsValidName("..a"));
}

}  // namespace
