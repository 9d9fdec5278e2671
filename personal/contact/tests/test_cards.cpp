// Card files, the card export dialog, mail through a stand-in xdg-email, and the short
// message and card requests handed to talkhub.
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include "ContactTestSupport.h"
#include "contact/ContactCard.h"
#include "contact/ContactMail.h"
#include "contact/DlgCardImExport.h"
#include "qzbase/QZText.h"

namespace {

// A missing golden file fails the test here and yields empty bytes. EXPECT is used because ASSERT
// cannot stand in a function that returns a value.
QByteArray Golden(const char* name) {
    QFile f(QStringLiteral(CONTACT_GOLDEN_DIR "/") + QLatin1String(name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    return f.readAll();
}
// The marker text keeps a missing file apart from an empty one, which one test below expects as a
// valid result.
QByteArray Read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

tagContactInfo Ann() {
    tagContactInfo c;
    c.ulContactID = 11;
    c.chinesename = "Ann";
    c.mobilephone = "13800000001";
    return c;
}
// Has no mobile number but two business phones, a home phone and a mail address, so together with
// Ann both sparse and fuller records are written. The space in the name also ends up in a file
// name.
tagContactInfo Bo() {
    tagContactInfo c;
    c.ulContactID = 12;
    c.chinesename = "Bo Li";
    c.businessphone1 = "010-1";
    c.businessphone2 = "010-2";
    c.homephone = "020-3";
    c.emailaddr = "bo@example.org";
    c.mainphone = "unused";
    return c;
}

class CardTest : public ContactTest {
protected:
    void SetUp() override {
        ContactTest::SetUp();
        QZ_Base::SetAnsiCodePage("UTF-8");
        out = dir.path() + "/out";
        QDir().mkpath(out);
    }
    void TearDown() override {
        // The code page is a global setting. A failed ASSERT leaves the test body early, perhaps
        // with GB18030 set, but TearDown still runs and puts UTF-8 back.
        QZ_Base::SetAnsiCodePage("UTF-8");
        ContactTest::TearDown();
    }
    QString out;
};

}  // namespace

TEST_F(CardTest, CardsMatchTheGoldenFiles) {
    CContactCardConvertor conv;
    conv.AddContact(Ann());
    conv.AddContact(Bo());
    // With false the path names one file for all the cards; with true it names a folder that gets
    // a file per contact.
    conv.SetPath(out + "/cards.vcf", false);
    ASSERT_TRUE(conv.Export());
    EXPECT_EQ(Read(out + "/cards.vcf"), Golden("two_cards.vcf"));
    std::vector<QString> files;
    conv.GetFileList(files);
    // The list is filled only in several-files mode, so it is empty here although the export
    // succeeded.
    EXPECT_TRUE(files.empty());

    // A line break in a value is a space; the text in the configured code page.
    tagContactInfo z;
    z.chinesename = "张三\r\n二行";
    z.mobilephone = "139";
    z.emailaddr = "zs@example.org";
    for (const char* page : {"UTF-8", "GB18030"}) {
        QZ_Base::SetAnsiCodePage(page);
        CContactCardConvertor one;
        one.AddContact(z);
        // Both rounds write the same path. The second export has to replace the first file
        // completely, or the bytes would not match its golden file.
        one.SetPath(out + "/z.vcf", false);
        ASSERT_TRUE(one.Export());
        EXPECT_EQ(Read(out + "/z.vcf"), Golden(std::string(page) == "UTF-8" ? "utf8.vcf" : "gb18030.vcf")) << page;
    }
    QZ_Base::SetAnsiCodePage("UTF-8");
    // CardText separates lines with a bare line feed while the files use CR LF, so the golden text
    // is converted before the comparison.
    EXPECT_EQ(QByteArray::fromStdString(QZ_Base::UnicodeToUtf8(contact::CardText(tagContactInfo()))),
              QByteArray(Golden("empty_name.vcf")).replace("\r\n", "\n"));
}

TEST_F(CardTest, SeveralFilesStayInTheFolder) {
    // The name is a std::string because one entry holds a zero byte: built with length 4 it keeps
    // n, zero, u, l and gives "n_ul.vcf". A slash becomes an underscore too, so "../x" gives
    // ".._x.vcf", while an empty name, "." and ".." fall back to "card.vcf".
    const struct {
        std::string name;
        const char* file;
    } cases[] = {{"A", "A.vcf"},        {"../x", ".._x.vcf"}, {"a/b", "a_b.vcf"},  {"", "card.vcf"},
                 {".", "card.vcf"},     {"..", "card.vcf"},   {std::string("n\0ul", 4), "n_ul.vcf"}};
    // The folder is tried without and with a closing slash; both have to lead to the same kind of
    // path.
    for (const char* folder : {"/f1", "/f2/"}) {
        const QString path = out + folder;
        QDir().mkpath(path);
        for (const auto& c : cases) {
            CContactCardConvertor conv;
            tagContactInfo r;
            r.chinesename = c.name;
            conv.AddContact(r);
            conv.SetPath(path, true);
            ASSERT_TRUE(conv.Export());
            std::vector<QString> files;
            conv.GetFileList(files);
            ASSERT_EQ(files.size(), 1u);
            EXPECT_EQ(QFileInfo(files[0]).fileName(), c.file);
            // Removing the slashes turns "/f2/" into "f2", so the expected folder is built without
            // a doubled or closing slash.
            EXPECT_EQ(QFileInfo(files[0]).absolutePath(), QFileInfo(out + "/" + QString(folder).remove('/')).absoluteFilePath());
            EXPECT_TRUE(QFile::exists(files[0]));
        }
    }
    // If the slash of "../x" had survived, the file would have landed one level above /f1, which
    // is this path. The next line looks one level higher still.
    EXPECT_FALSE(QFile::exists(out + "/x.vcf"));
    EXPECT_FALSE(QFile::exists(dir.path() + "/x.vcf"));

    // Two of one name: one file with the later card, listed twice.
    CContactCardConvertor conv;
    tagContactInfo first = Ann(), second = Ann();
    second.mobilephone = "999";
    std::vector<tagContactInfo*> list{&first, &second};
    conv.SetContacts(list);
    conv.SetPath(out, true);
    ASSERT_TRUE(conv.Export());
    std::vector<QString> files;
    conv.GetFileList(files);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0], files[1]);
    // The whole line with its ending is matched, so 999 cannot be found by chance elsewhere in the
    // card.
    EXPECT_TRUE(Read(files[0]).contains("TEL;CELL;VOICE:999\r\n"));
    EXPECT_FALSE(Read(files[0]).contains("13800000001"));
}

TEST_F(CardTest, FailureStopsAndKeepsEarlierFiles) {
    // Opening a directory for writing fails for every user, root included, which removed write
    // permission would not ensure.
    QDir().mkpath(out + "/Bo Li.vcf");  // a folder where the second card would go
    CContactCardConvertor conv;
    tagContactInfo c = Ann();
    c.chinesename = "Cy";
    // The order matters: Ann is written, Bo Li fails, and Cy shows that nothing after the failure
    // is tried.
    for (const tagContactInfo& r : {Ann(), Bo(), c}) conv.AddContact(r);
    conv.SetPath(out, true);
    EXPECT_FALSE(conv.Export());
    EXPECT_EQ(prompter.keys, std::vector<std::string>{"contact.warning.createfilefail"});
    EXPECT_TRUE(QFile::exists(out + "/Ann.vcf"));
    EXPECT_FALSE(QFile::exists(out + "/Cy.vcf"));
    std::vector<QString> files;
    conv.GetFileList(files);
    // Lists what was really written: neither the failed card nor the one after it appears.
    EXPECT_EQ(files, std::vector<QString>{out + "/Ann.vcf"});

    // One file into a missing folder.
    prompter.keys.clear();
    // The convertor still holds its three contacts; only the target and the mode change. The
    // missing folder is not created, so the export fails.
    conv.SetPath(out + "/missing/cards.vcf", false);
    EXPECT_FALSE(conv.Export());
    EXPECT_EQ(prompter.keys, std::vector<std::string>{"contact.warning.createfilefail"});

    // No contacts: nothing in several-files mode, an empty file in one-file mode.
    CContactCardConvertor none;
    none.SetPath(out + "/empty", true);
    EXPECT_TRUE(none.Export());
    EXPECT_FALSE(QFileInfo::exists(out + "/empty"));
    none.SetPath(out + "/none.vcf", false);
    EXPECT_TRUE(none.Export());
    // Read would return its marker text if the file were absent, so equality with empty bytes also
    // proves that the file was created.
    EXPECT_EQ(Read(out + "/none.vcf"), QByteArray());
}

TEST_F(CardTest, ExportDialogRadioRules) {
    CContactWnd* panel = Show();
    tagContactInfo a = Ann(), b = Bo();
    std::vector<tagContactInfo*> one{&a}, two{&a, &b};
    panel->ShowCardExport(one);
    CDlgCardImExport* dlg = panel->CardDialog();
    // The lines below dereference the dialog, so the test has to end here if there is none.
    ASSERT_TRUE(dlg && dlg->isVisible());
    EXPECT_EQ(dlg->windowTitle(), contact::LangText("contact.export.card"));
    EXPECT_TRUE(dlg->OneFileButton()->isChecked());
    EXPECT_FALSE(dlg->SeveralButton()->isChecked());
    // A single contact leaves no choice of mode: the button for several files is disabled.
    EXPECT_FALSE(dlg->SeveralButton()->isEnabled());
    panel->ShowCardExport(two);
    // The second call reuses the dialog object. Its contacts are replaced, not added to: after one
    // and then two the count is 2, not 3.
    EXPECT_EQ(dlg, panel->CardDialog());
    EXPECT_TRUE(dlg->OneFileButton()->isChecked());
    EXPECT_TRUE(dlg->SeveralButton()->isEnabled());
    EXPECT_EQ(dlg->Convertor().ContactCount(), 2u);

    // Changing the mode in either direction empties the path, because a file path and a folder
    // path do not stand for each other.
    dlg->PathEdit()->setText("typed");
    QTest::mouseClick(dlg->SeveralButton(), Qt::LeftButton);
    EXPECT_TRUE(dlg->SeveralButton()->isChecked());
    EXPECT_FALSE(dlg->OneFileButton()->isChecked());
    EXPECT_TRUE(dlg->PathEdit()->text().isEmpty());
    dlg->PathEdit()->setText("typed");
    QTest::mouseClick(dlg->OneFileButton(), Qt::LeftButton);
    EXPECT_TRUE(dlg->OneFileButton()->isChecked());
    EXPECT_FALSE(dlg->SeveralButton()->isChecked());
    EXPECT_TRUE(dlg->PathEdit()->text().isEmpty());

    // Browse: the file picker gets the folder and the name; the folder picker in the other mode.
    QString start, name;
    // Replaces the picker, so no real file dialog opens and blocks the test. The lambda holds
    // references to locals and must not be called after this test ends.
    dlg->pickFile = [&](QWidget*, const QString&, const QString& s, const QString& n) {
        start = s;
        name = n;
        return out + "/picked";
    };
    // The current path is split for the picker: out becomes the start folder and "old.vcf" the
    // suggested name. The returned path is taken as it is; the suffix is added only in OnOK.
    dlg->PathEdit()->setText(out + "/old.vcf");
    dlg->OnBrowse();
    EXPECT_EQ(start, out);
    EXPECT_EQ(name, "old.vcf");
    EXPECT_EQ(dlg->PathEdit()->text(), out + "/picked");

    // OK: empty path stays; one file gets ".vcf" unless it ends so.
    dlg->PathEdit()->clear();
    EXPECT_FALSE(dlg->OnOK());
    EXPECT_EQ(prompter.keys, std::vector<std::string>{"contact.imexport.nullpath"});
    EXPECT_TRUE(dlg->isVisible());
    dlg->PathEdit()->setText(out + "/cards");
    // "/cards" is written as "/cards.vcf", and the dialog hides on success.
    EXPECT_TRUE(dlg->OnOK());
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(Read(out + "/cards.vcf"), Golden("two_cards.vcf"));
    panel->ShowCardExport(two);
    // The suffix is compared without regard to case, so "cards.VCF" is kept and does not become
    // "cards.VCF.vcf".
    dlg->PathEdit()->setText(out + "/cards.VCF");
    dlg->OnOK();
    EXPECT_TRUE(QFile::exists(out + "/cards.VCF"));
    EXPECT_FALSE(QFile::exists(out + "/cards.VCF.vcf"));
    // Several files into a folder.
    panel->ShowCardExport(two);
    // The mode has to be chosen before the path: the click empties the edit field, and OnBrowse
    // takes the picker that fits the mode.
    QTest::mouseClick(dlg->SeveralButton(), Qt::LeftButton);
    dlg->pickFolder = [&](QWidget*, const QString&, const QString&) { return out; };
    dlg->OnBrowse();
    EXPECT_TRUE(dlg->OnOK());
    EXPECT_TRUE(QFile::exists(out + "/Ann.vcf"));
    EXPECT_TRUE(QFile::exists(out + "/Bo Li.vcf"));
}

namespace {

// The panel with three groups of contacts, a stand-in xdg-email on the PATH and the
// requests talkhub receives, copied while they are valid.
class SendTest : public ContactTest {
protected:
    void SetUp() override {
        ContactTest::SetUp();
        // Saved before anything is changed, as TearDown writes these values back. The environment
        // belongs to the process and would otherwise reach later tests.
        oldPath = qgetenv("PATH");
        oldCache = qgetenv("XDG_CACHE_HOME");
        // Moves the cache into the temporary folder, where the mail test looks for the attached
        // files.
        qputenv("XDG_CACHE_HOME", (dir.path() + "/cache").toUtf8());
        QDir().mkpath(dir.path() + "/bin");
        argsFile = dir.path() + "/args.txt";
        QFile script(dir.path() + "/bin/xdg-email");
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // Writes one argument per line to the file named by QZ_ARGS and ends with the code in
        // QZ_EXIT. An argument with a line break in it would be read back as several.
        script.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$QZ_ARGS\"\nexit ${QZ_EXIT:-0}\n");
        // Closing flushes the text and has to come before the first run, since Linux refuses to
        // execute a file that is still open for writing.
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("QZ_ARGS", argsFile.toUtf8());
        qputenv("QZ_EXIT", "0");
        // The folder goes in front, so this script is found before an installed xdg-email.
        qputenv("PATH", (dir.path() + "/bin:" + QString::fromUtf8(oldPath)).toUtf8());
        host.SetPermission(1058, 1);
        host.SetPermission(1068, 1);
        host.SetPermission(1069, 1);
        host.OnModuleMsg([this](tagModuleMsg* m) {
            if (m->msgId == 3025) {
                sms.push_back(m->param2 ? *reinterpret_cast<const tagMobileMsgRequest*>(m->param2)
                                        : tagMobileMsgRequest{u"<none>", u"", false});
            }
            if (m->msgId == 3225 && m->param2)
                cards.emplace_back(m->param1, std::u16string(reinterpret_cast<const char16_t*>(m->param2)));
            return 1;
        });
        panel = Show();
        Deliver(GroupPacket(3, "Work"));
        Deliver(GroupPacket(5, "Home"));
        // The records differ on purpose: Cy has no mobile, Di has every field the card text uses,
        // Ann exists twice under ids 11 and 15, and Ed has neither number nor address and sits in
        // group 0.
        tagContactInfo e = Contact(13, 3, "Cy", "", "1");
        e.emailaddr = "cy@example.org";
        e.mainphone = "";
        tagContactInfo f = Contact(14, 3, "Di", "555");
        f.mainphone = "010";
        f.emailaddr = "di@example.org";
        for (const tagContactInfo& c : {Contact(11, 3, "Ann", "111"), Contact(12, 3, "Bo", "222"), e, f,
                                        Contact(15, 5, "Ann", "333"), Contact(16, 0, "Ed")})
            Deliver(ContactPacket(c));
        // Drops prompts from the preparation, so a test sees only those it causes.
        prompter.keys.clear();
    }
    void TearDown() override {
        qputenv("PATH", oldPath);
        qputenv("XDG_CACHE_HOME", oldCache);
        ContactTest::TearDown();
    }
    QStringList Args() const {
        QFile f(argsFile);
        // An empty list means that the script did not run since the file was last removed.
        if (!f.open(QIODevice::ReadOnly)) return {};
        QStringList lines = QString::fromUtf8(f.readAll()).split('\n');
        // The text ends with a line break, so split gives one empty element too many. Just that
        // one is dropped; a real empty argument stays.
        if (!lines.isEmpty() && lines.back().isEmpty()) lines.pop_back();
        return lines;
    }
    QStringList Attachments() const {
        QStringList a;
        const QStringList args = Args();
        for (int i = 0; i + 1 < args.size(); ++i)
            if (args[i] == "--attach") a << args[i + 1];
        return a;
    }
    void Select(std::initializer_list<HTREEITEM> items) {
        // Starts from nothing and then selects in the order given, which matters below: 12 before
        // 11 is expected to give "222,111".
        panel->MainTree()->clearSelection();
        for (HTREEITEM i : items) i->setSelected(true);
    }
    HTREEITEM Item(uint32_t id, uint32_t group) const { return panel->FindContactItem(id, group); }

    CContactWnd* panel = nullptr;
    QByteArray oldPath, oldCache;
    QString argsFile;
    std::vector<tagMobileMsgRequest> sms;
    std::vector<std::pair<intptr_t, std::u16string>> cards;
};

}  // namespace

TEST_F(SendTest, AClickOnTheMobileIconOpensTheComposerForThatNumber) {
    CContactTree* tree = panel->MainTree();
    // The tree needs a real size and the group has to be open, otherwise the contact has no
    // visible row and the rectangle is invalid.
    tree->resize(260, 300);
    panel->FindTypeItem(3)->setExpanded(true);
    const QRect row = tree->visualItemRect(Item(12, 3));
    ASSERT_TRUE(row.isValid());
    // On the name: no short message; on the icon at the row's right end: one, to that number.
    const QPoint onName(row.left() + 30, row.center().y());
    const QPoint onIcon(tree->viewport()->width() - 10, row.center().y());
    for (const QPoint& at : {onName, onIcon}) {
        QTest::mouseMove(tree->viewport(), at);
        // sendEvent delivers the move before it returns, so the tree has seen the pointer at this
        // spot when the click arrives.
        QMouseEvent move(QEvent::MouseMove, at, tree->viewport()->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(tree->viewport(), &move);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    }
    ASSERT_EQ(sms.size(), 1u);
    EXPECT_EQ(sms[0].phone, u"222");
    EXPECT_TRUE(sms[0].text.empty());
}

TEST_F(SendTest, ShortMessageAndCardRequests) {
    struct Case {
        const char* what;
        std::function<void()> run;
        std::u16string phone, text;
    };
    // Numbers are joined with commas and contacts without a mobile are left out, so group 3 gives
    // 111, 222 and 555 without Cy. In card text the name, a space and the mobile are written even
    // when empty: Cy gets two spaces before the address, and the missing contact 99 leaves "
    // \r\n". An empty main phone or mail address adds no space.
    const Case cases[] = {
        {"group", [&] { panel->SendSMS(u"ContactType", 3, false); }, u"111,222,555", u""},
        {"empty space", [&] { panel->SendSMS(u"", 0, false); }, u"", u""},
        {"one contact", [&] { panel->SendSMS(u"Contact", 12, false); }, u"222", u""},
        {"no mobile", [&] { panel->SendSMS(u"Contact", 16, false); }, u"", u""},
        {"selection of groups",
         [&] {
             // The groups contribute their members in turn, 3 and then 5. Ed is selected too but
             // has no number, and group 3 is not added again for being the clicked item.
             Select({panel->FindTypeItem(3), panel->FindTypeItem(5), Item(16, 0)});
             panel->SendSMS(u"ContactType", 3, true);
         },
         u"111,222,555,333", u""},
        {"selection of contacts",
         [&] {
             // When the clicked item is a contact, a selected group is skipped: the 333 from group
             // 5 does not appear.
             Select({Item(12, 3), panel->FindTypeItem(5), Item(11, 3)});
             panel->SendSMS(u"Contact", 12, true);
         },
         u"222,111", u""},
        {"card text, no main phone", [&] { panel->SendCardAsSMS(u"Contact", 13, false); }, u"",
         u"Cy  cy@example.org\r\n"},
        {"card text, all", [&] { panel->SendCardAsSMS(u"Contact", 14, false); }, u"", u"Di 555 010 di@example.org\r\n"},
        {"card text, missing contact", [&] { panel->SendCardAsSMS(u"Contact", 99, false); }, u"", u" \r\n"},
        {"card text of a group: none", [&] { panel->SendCardAsSMS(u"ContactType", 3, false); }, u"", u""},
        {"card text, selection skips groups",
         [&] {
             Select({Item(11, 3), panel->FindTypeItem(5), Item(12, 3)});
             panel->SendCardAsSMS(u"Contact", 11, true);
         },
         u"", u"Ann 111\r\nBo 222\r\n"},
    };
    for (const Case& c : cases) {
        // Cleared per case, so the size check below proves exactly one request for each, even
        // where phone and text are both empty.
        sms.clear();
        c.run();
        ASSERT_EQ(sms.size(), 1u) << c.what;
        EXPECT_EQ(sms[0].phone, c.phone) << c.what;
        EXPECT_EQ(sms[0].text, c.text) << c.what;
        EXPECT_TRUE(sms[0].openWindow) << c.what;
    }
    EXPECT_TRUE(prompter.keys.empty());

    // Cards to colleagues: the id text and the group flag.
    Select({panel->FindTypeItem(3), panel->FindTypeItem(5)});
    // Selected groups travel as one request with their ids joined, "3,5", and flag 1; a contact
    // has flag 0.
    panel->SendCardToColleagues(u"ContactType", 3, true);
    panel->SendCardToColleagues(u"Contact", 14, false);
    // Command 8 on a contact has the same effect as calling SendCardToColleagues for it.
    panel->RunMenuCommand(u"Contact", 11, false, 8, 0);
    ASSERT_EQ(cards.size(), 3u);
    EXPECT_EQ(cards[0], (std::pair<intptr_t, std::u16string>{1, u"3,5"}));
    EXPECT_EQ(cards[1], (std::pair<intptr_t, std::u16string>{0, u"14"}));
    EXPECT_EQ(cards[2], (std::pair<intptr_t, std::u16string>{0, u"11"}));
}

TEST_F(SendTest, PermissionAndOffline) {
    host.SetPermission(1058, 0);
    panel->SendSMS(u"ContactType", 3, false);
    EXPECT_EQ(prompter.keys, std::vector<std::string>{"im.msg.noatcl"});
    EXPECT_TRUE(sms.empty());

    // The permission is given back first, so the prompts below can come only from the offline
    // state.
    host.SetPermission(1058, 1);
    host.SetInt(1042, 0);
    for (auto run : std::initializer_list<std::function<void()>>{
             [&] { panel->SendSMS(u"Contact", 11, false); }, [&] { panel->SendCardAsSMS(u"Contact", 11, false); },
             [&] { panel->SendCardToColleagues(u"Contact", 11, false); }}) {
        // Without this the keys would add up, and the comparison with a single key would fail in
        // the second round.
        prompter.keys.clear();
        run();
        EXPECT_EQ(prompter.keys, std::vector<std::string>{"offline.do.waining"});
    }
    EXPECT_TRUE(sms.empty());
    EXPECT_TRUE(cards.empty());
}

TEST_F(SendTest, TalkhubActionsReachTheOperations) {
    // Holds less than the stored contact 14, with no main phone and no mail address, so the text
    // checked below shows which of the two was used.
    tagContactInfo record = Contact(14, 3, "Di", "555");
    tagModuleMsg m{};
    m.sync = 1;
    m.msgId = 4130;
    m.param2 = reinterpret_cast<intptr_t>(&record);
    // Between them the four actions leave one card request, one short message, one attachment and
    // a visible export dialog.
    for (int action : {2, 5, 6, 3}) {
        m.param1 = action;
        module->DealModuleMsg(&m);
    }
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_EQ(cards[0].second, u"14");
    ASSERT_EQ(sms.size(), 1u);
    EXPECT_EQ(sms[0].text, u"Di 555 010 di@example.org\r\n");  // read from the store
    EXPECT_EQ(Attachments().size(), 1);
    ASSERT_TRUE(panel->CardDialog());
    EXPECT_TRUE(panel->CardDialog()->isVisible());
    EXPECT_EQ(panel->CardDialog()->Convertor().ContactCount(), 1u);
    host.SetPermission(1068, 0);
    host.SetPermission(1069, 0);
    for (int action : {2, 3}) {
        m.param1 = action;
        module->DealModuleMsg(&m);
    }
    EXPECT_EQ(prompter.keys, (std::vector<std::string>{"im.msg.noatcl", "im.msg.noatcl"}));
    // Still the one request from the first loop: the refused action prompted and sent nothing.
    EXPECT_EQ(cards.size(), 1u);
}

TEST_F(SendTest, MailAttachesPrivateCardFiles) {
    // Mail goes through a local program, so unlike the requests to talkhub it has to work offline
    // as well.
    for (int online : {1, 0}) {
        host.SetInt(1042, online);
        // Without this the second round could pass on the arguments left by the first.
        QFile::remove(argsFile);
        Select({Item(11, 3), Item(12, 3), Item(14, 3)});
        panel->SendCardByMail(u"Contact", 11, true);
        const QStringList args = Args();
        ASSERT_GE(args.size(), 5) << online;
        EXPECT_EQ(args.mid(0, 5), (QStringList{"--utf8", "--subject", "请查收名片", "--body", "请查收附件中的名片"}));
        const QStringList files = Attachments();
        ASSERT_EQ(files.size(), 3);
        const QString folder = dir.path() + "/cache";
        for (const QString& f : files) {
            EXPECT_TRUE(f.startsWith(folder)) << f.toStdString();
            EXPECT_TRUE(QFile::exists(f));
        }
        EXPECT_EQ(QFileInfo(files[0]).fileName(), "Ann.vcf");
        EXPECT_EQ(QFileInfo(files[2]).fileName(), "Di.vcf");
        struct stat st {};
        // Checks the folder that holds the cards, not the file. The mask leaves the permission
        // bits, and 0700 means that only the owner can enter it.
        ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(files[0]).absolutePath()).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        // Five fixed arguments, then "--attach" and a path for each of the three cards: 5 + 6 =
        // 11.
        EXPECT_EQ(args.size(), 5 + 6);
    }
    EXPECT_TRUE(prompter.keys.empty());

    // Two of one name: one file, attached twice, holding the later card.
    Select({Item(11, 3), Item(15, 5)});
    panel->SendCardByMail(u"Contact", 11, true);
    const QStringList twice = Attachments();
    ASSERT_EQ(twice.size(), 2);
    EXPECT_EQ(twice[0], twice[1]);
    // 333 is the mobile of contact 15, which was selected after 11.
    EXPECT_TRUE(Read(twice[0]).contains("333"));
}

TEST_F(SendTest, MailProgramResults) {
    const struct {
        const char* exit;
        bool missing;
        std::vector<std::string> keys;
    } cases[] = {{"0", false, {}},
                 {"1", false, {"contact.mail.sendfailed"}},
                 {"3", false, {"contact.mail.sendfailed"}},
                 {"4", false, {"contact.mail.sendfailed"}},
                 {"0", true, {"contact.mail.nomailsystem"}}};
    for (const auto& c : cases) {
        prompter.keys.clear();
        qputenv("QZ_EXIT", c.exit);
        // PATH stays this way until TearDown, so the row with the missing program has to be the
        // last one. Its exit code plays no part, as nothing is run.
        if (c.missing) qputenv("PATH", (dir.path() + "/nothing").toUtf8());
        panel->SendCardByMail(u"Contact", 11, false);
        EXPECT_EQ(prompter.keys, c.keys) << c.exit << c.missing;
    }
}
