// The CSV/TXT wizard against the server's book: export to a file, import of that file back
// through C2S_ADD_CONTACT_INFO, refused files, the offline check and the mode questions.
#include <deque>

#include <QDir>
#include <QFile>

#include "ContactBook.h"
#include "ContactTestSupport.h"
#include "contact/ContactExchange.h"
#include "contact/DlgContactExport.h"
#include "qzbase/QZText.h"
#include "qzui/QZSkin.h"

namespace ex = contact::exchange;

namespace {

// The fixture closes the loop between panel and server. What the panel sends reaches the host
// callback, which hands it to book; the answers wait in pending until Pump delivers them. An
// import test must therefore call Pump before it looks at the database.
class WizardTest : public ContactTest {
protected:
    void SetUp() override {
        ContactTest::SetUp();
        QZ_Base::SetAnsiCodePage("UTF-8");
        // Set before Show, so that a packet sent while the panel is being created reaches the book
        // as well. The answers are queued and not delivered here, because the panel is still
        // inside its send at this point.
        host.OnModuleMsg([this](tagModuleMsg* m) {
            if (m->msgId == 3028 && m->param2)
                for (CCmdPacket& p : book.Handle(77, *reinterpret_cast<const CCmdPacket*>(m->param2)))
                    pending.push_back(p);
            return 1;
        });
        // The edit window's sex words of a shipped language.
        CQZSkin* skin = CQZSkin::GetInstance();
        // The skin looks in the temporary folder only while the panel is created. The language
        // file must be complete and closed before Show, and the old path is put back straight
        // after it.
        const QString saved = skin->m_strAppPath;
        skin->m_strAppPath = dir.path();
        QDir().mkpath(dir.path() + "/Languages/chs");
        QFile f(dir.path() + "/Languages/chs/info.xml");
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<?xml version=\"1.0\" encoding=\"utf-8\"?><allText><NormalText>"
                "<TextInfo name=\"talkhub.userbaseinfo.female\" value=\"女\"/>"
                "<TextInfo name=\"talkhub.userbaseinfo.male\" value=\"男\"/></NormalText></allText>");
        f.close();
        panel = Show();
        skin->m_strAppPath = saved;
        Pump();
        // Delivered to the panel alone: the book sees only what the panel sends, so it does not
        // know group 3.
        Deliver(GroupPacket(3, "Work"));
        // Prompts and packets of the set-up are dropped, since the tests compare the whole lists.
        prompter.keys.clear();
        ClearSent();
    }
    void TearDown() override {
        QZ_Base::SetAnsiCodePage("UTF-8");
        ContactTest::TearDown();
    }
    // Delivering an answer can make the panel send again, and the callback then appends to
    // pending. The packet is therefore copied and popped before Deliver, and the loop runs until
    // the book has nothing more to say.
    void Pump() {
        while (!pending.empty()) {
            CCmdPacket p = pending.front();
            pending.pop_front();
            Deliver(p);
        }
    }
    // The tests keep the returned pointer over a second Open, so they count on the panel reusing
    // one dialog object after it closes.
    CDlgContactExport* Open(bool import) {
        panel->OpenExchangeDialog(import);
        return panel->ExchangeDialog();
    }
    // The marker keeps a file that is absent apart from one that is there but empty; both cases
    // matter for the export.
    QByteArray Read(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    void Write(const QString& path, const QByteArray& bytes) {
        QFile f(path);
        // A failed ASSERT leaves this helper only. The calling test goes on and fails later on the
        // file's content.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    static QByteArray Header() {
        QStringList names;
        for (const auto& n : ex::ColumnNames()) names << QString::fromStdU16String(n);
        return names.join(',').toUtf8() + "\r\n";
    }
    // A row of 92 quoted values with some set.
    static QByteArray Row(const std::map<QString, QString>& values) {
        QStringList cells;
        for (const auto& n : ex::ColumnNames()) {
            // The values come with their quotes already on, so a test can also ask for a cell that
            // is not wrapped, such as "Acme with a single quote. A key that is no column name is
            // ignored without an error.
            auto it = values.find(QString::fromStdU16String(n));
            cells << (it == values.end() ? QStringLiteral("\"\"") : it->second);
        }
        return cells.join(',').toUtf8() + "\r\n";
    }
    // Deletes straight from the local database: no packet is sent, and the book keeps its
    // contacts.
    void ClearContacts() {
        for (const tagContactInfo& c : Stored()) Db().DeleteContactInfoByID(c.ulContactID);
    }
    std::vector<tagContactInfo> Stored() {
        std::vector<tagContactInfo*> list;
        // The list comes back filled with heap objects that belong to the caller, so each one is
        // copied and then freed. 0xFFFFFFFF asks for the contacts of all groups and not of one.
        Db().GetContactInfo(list, 0xFFFFFFFFu);
        std::vector<tagContactInfo> out;
        for (tagContactInfo* c : list) {
            out.push_back(*c);
            delete c;
        }
        return out;
    }

    msgserver::ContactBook book;
    std::deque<CCmdPacket> pending;
    CContactWnd* panel = nullptr;
};

}  // namespace

TEST_F(WizardTest, ExportWritesTheFileByteForByte) {
    tagContactInfo a = Contact(11, 0, "张三", "138", "女");  // the edit window's word
    a.remark = "x\ny";
    // 17 May 1990 lies 35930 days after 1 January 1892, and the file shows 1990/5/17. A date of 0
    // is written as 00/0/0, which is why the expected rows below spell out the unset dates too.
    a.birthday = 35930;
    tagContactInfo b = Contact(12, 3, "Bo", "", "男");
    // A value that begins with a quote is expected in the file as it stands, neither wrapped nor
    // with its quote doubled.
    b.company = "\"Acme";
    Deliver(ContactPacket(a));
    Deliver(ContactPacket(b));
    Deliver(ContactPacket(Contact(13, 99, "no group")));  // its group is not in the table
    CDlgContactExport* w = Open(false);
    ASSERT_TRUE(w && w->isVisible());
    EXPECT_FALSE(w->ImportMode());
    // The path has no extension on purpose: page 1 adds ".CSV" in capitals, and the file is read
    // back under that name.
    const QString path = dir.path() + "/book";
    w->PathEdit()->setText(path);
    // The first OnNext creates the file and turns to page 2; the second one fills it and closes
    // the dialog.
    ASSERT_TRUE(w->OnNext());
    EXPECT_TRUE(w->SecondPage());
    EXPECT_EQ(Read(path + ".CSV"), QByteArray());  // made empty on page 1
    EXPECT_EQ(w->OkButton()->text(), contact::LangText("contact.imexport.complete"));
    ASSERT_TRUE(w->OnNext());
    EXPECT_FALSE(w->isVisible());
    // Two rows only, because contact 13 is left out with its unknown group. The name stands under
    // "姓", and the line feed in the remark has become CR LF inside the quotes.
    const QByteArray want = Header() +
                            Row({{"姓", "\"张三\""}, {"移动电话", "\"138\""}, {"附注", "\"x\r\ny\""},
                                 {"生日", "\"1990/5/17\""}, {"纪念日", "\"00/0/0\""}, {"性别", "\"女\""}}) +
                            Row({{"姓", "\"Bo\""}, {"单位", "\"Acme"}, {"生日", "\"00/0/0\""}, {"纪念日", "\"00/0/0\""},
                                 {"性别", "\"男\""}});
    EXPECT_EQ(Read(path + ".CSV").toStdString(), want.toStdString());
    EXPECT_TRUE(prompter.keys.empty());
}

TEST_F(WizardTest, EmptyBookAndUnwritablePath) {
    CDlgContactExport* w = Open(false);
    w->PathEdit()->setText(dir.path() + "/empty.csv");
    ASSERT_TRUE(w->OnNext());
    ASSERT_TRUE(w->OnNext());
    // With no contact to write, even the header row is left out, though both steps succeed.
    EXPECT_EQ(Read(dir.path() + "/empty.csv"), QByteArray());

    Open(false);
    w->PathEdit()->setText(dir.path() + "/missing/x.csv");
    // When the file can't be created, the wizard stays on page 1, so the same dialog can go on to
    // the empty path below.
    EXPECT_FALSE(w->OnNext());
    EXPECT_FALSE(w->SecondPage());
    w->PathEdit()->clear();
    EXPECT_FALSE(w->OnNext());
    EXPECT_EQ(prompter.keys, (std::vector<std::string>{"contact.warning.createfilefail", "contact.imexport.nullpath"}));
}

TEST_F(WizardTest, ExportImportGivesTheSameBook) {
    for (ex::Format format : {ex::Format::Csv, ex::Format::Txt}) {
        // Each format starts with a new book; otherwise the second round would find the 450
        // contacts of the first one in it.
        book = msgserver::ContactBook();
        std::vector<tagContactInfo> originals;
        for (uint32_t i = 0; i < 450; ++i) {  // three batches
            // Odd numbers go into group 3 and even ones into group 0, so the group check at the
            // end means something for half of the contacts.
            tagContactInfo c = Contact(100 + i, i % 2 ? 3 : 0, "名" + std::to_string(i), std::to_string(1000 + i),
                                       i % 3 ? "0" : "1");
            c.emailaddr = "u" + std::to_string(i) + "@example.org";
            // The remark uses CR LF from the start. A bare line feed is exported as CR LF, as the
            // first test shows, and would not compare equal after the round trip.
            c.remark = i % 7 ? "" : "two\r\nlines";
            // Runs from 0, the unset date, to 4490, so the round trip covers both a missing date
            // and real ones.
            c.birthday = i * 10;
            c.homeaddrcountry = "国家";
            originals.push_back(c);
        }
        ClearContacts();
        for (const tagContactInfo& c : originals) Db().InsertContactInfo(const_cast<tagContactInfo*>(&c), false);
        const QString path = dir.path() + (format == ex::Format::Txt ? "/book.txt" : "/book.csv");
        CDlgContactExport* w = Open(false);
        w->SetFormat(format);
        w->PathEdit()->setText(path);
        ASSERT_TRUE(w->OnNext());
        ASSERT_TRUE(w->OnNext());

        // The local contacts must go before the import; otherwise Stored would count the originals
        // along with the imported ones.
        ClearContacts();
        panel->ReloadTree();
        Open(true);
        // The format is set again and not taken over from the export: OnClose, for one, puts it
        // back to CSV.
        w->SetFormat(format);
        w->PathEdit()->setText(path);
        ASSERT_TRUE(w->OnNext());
        ASSERT_TRUE(w->SecondPage());
        EXPECT_EQ(w->InfoPage()->List(0)->currentText(), "姓");  // the name is in "姓" now
        ASSERT_TRUE(w->OnNext());
        EXPECT_FALSE(w->isVisible());
        // The import has only sent its packets so far. The contacts enter the local database when
        // the book's answers are delivered here.
        Pump();
        const auto server = book.Contacts(77);
        ASSERT_EQ(server.size(), originals.size());
        std::vector<tagContactInfo> stored = Stored();
        ASSERT_EQ(stored.size(), originals.size());
        // The order in which contacts are stored is not relied on. The mobile numbers run from
        // 1000 to 1449, all with four digits, so sorting them as text gives the order in which the
        // originals were made.
        std::sort(stored.begin(), stored.end(), [](auto& x, auto& y) { return x.mobilephone < y.mobilephone; });
        for (size_t i = 0; i < originals.size(); ++i) {
            const tagContactInfo& o = originals[i];
            const tagContactInfo& s = stored[i];
            EXPECT_EQ(s.chinesename, o.chinesename);
            EXPECT_EQ(s.mobilephone, o.mobilephone);
            EXPECT_EQ(s.emailaddr, o.emailaddr);
            EXPECT_EQ(s.remark, o.remark);
            EXPECT_EQ(s.birthday, o.birthday);
            EXPECT_EQ(s.sexinfo, o.sexinfo);
            EXPECT_EQ(s.homeaddrcountry, o.homeaddrcountry);
            // The export put the full name under "姓", and the import must bring it back as
            // chinesename and not as a family name.
            EXPECT_EQ(s.familyname, "");
            EXPECT_EQ(s.ulContactGroupID, 0u);  // imported into the default group
        }
        EXPECT_TRUE(prompter.keys.empty());
    }
}

TEST_F(WizardTest, RefusedFilesSendNothing) {
    Deliver(ContactPacket(Contact(11, 0, "kept")));
    QByteArray missing = Header();
    missing.replace("中间名,", "");
    QByteArray extra = Header();
    // The line end in the search text ties the match to the last column, so the header gets
    // exactly one column too many. The other header has one too few, while the row keeps its 92
    // cells.
    extra.replace("子女\r\n", "子女,更多\r\n");
    const QByteArray row = Row({{"中文称谓", "\"x\""}});
    const QString path = dir.path() + "/bad.csv";
    for (const QByteArray& header : {missing, extra}) {
        Write(path, header + row);
        prompter.keys.clear();
        CDlgContactExport* w = Open(true);
        w->PathEdit()->setText(path);
        ASSERT_TRUE(w->OnNext());
        EXPECT_TRUE(w->SecondPage());  // page 2 still shows after the proposal
        // OnNext returns true here although the file is refused again. The refusal shows in the
        // prompts, one for each page, and in the missing packets.
        ASSERT_TRUE(w->OnNext());
        EXPECT_FALSE(w->isVisible());
        EXPECT_EQ(prompter.keys, (std::vector<std::string>{"contact.imexport.badformat", "contact.imexport.badformat"}));
    }
    EXPECT_TRUE(Since().empty());
    ASSERT_EQ(Stored().size(), 1u);
    EXPECT_EQ(Stored()[0].chinesename, "kept");

    // Missing file; a TXT file named with the CSV format gets ".CSV" and is not found.
    prompter.keys.clear();
    CDlgContactExport* w = Open(true);
    w->PathEdit()->setText(dir.path() + "/none.txt");
    EXPECT_FALSE(w->OnNext());
    EXPECT_EQ(prompter.keys, std::vector<std::string>{"contact.warning.nullfile"});
}

TEST_F(WizardTest, OfflineImportAsksOnceAndSendsNothing) {
    const QString path = dir.path() + "/three.csv";
    Write(path, Header() + Row({{"姓", "\"a\""}}) + Row({{"姓", "\"b\""}}) + Row({{"姓", "\"c\""}}));
    // Integer 1042 at 0 makes the module offline. Three rows must still bring up one box, not one
    // for each row.
    host.SetInt(1042, 0);
    CDlgContactExport* w = Open(true);
    w->PathEdit()->setText(path);
    ASSERT_TRUE(w->OnNext());
    ASSERT_TRUE(w->OnNext());
    EXPECT_EQ(prompter.keys, std::vector<std::string>{"offline.do.waining"});
    EXPECT_TRUE(Since().empty());
}

TEST_F(WizardTest, SwitchModeAsksWhileInUse) {
    CDlgContactExport* w = Open(true);
    EXPECT_TRUE(prompter.keys.empty());  // fresh: no question
    // An answer of 0 declines the question, and the mode must stay; 1 accepts it, and the switch
    // goes through.
    prompter.answer = 0;
    w->SwitchMode(false);
    EXPECT_EQ(prompter.keys, std::vector<std::string>{"contact.imexport.exchange2im"});
    EXPECT_TRUE(w->ImportMode());
    prompter.answer = 1;
    w->SwitchMode(false);
    EXPECT_FALSE(w->ImportMode());
    EXPECT_EQ(w->windowTitle(), contact::LangText("contact.export"));
    w->SwitchMode(true);
    EXPECT_EQ(prompter.keys.back(), "contact.imexport.imchange2ex");
    // Page 2 goes back to page 1 on a switch; closing makes the wizard fresh again.
    Write(dir.path() + "/f.csv", Header());
    // A file with nothing but the header is enough to reach page 2.
    w->PathEdit()->setText(dir.path() + "/f.csv");
    ASSERT_TRUE(w->OnNext());
    ASSERT_TRUE(w->SecondPage());
    EXPECT_TRUE(w->PreviousButton()->isEnabled());
    w->SwitchMode(false);
    EXPECT_FALSE(w->SecondPage());
    EXPECT_FALSE(w->PreviousButton()->isEnabled());
    EXPECT_EQ(w->InfoPage()->FileHeader()->text(), contact::LangText("contact.imexport.exportfield"));
    w->SetFormat(ex::Format::Txt);
    w->OnClose();
    EXPECT_TRUE(w->Fresh());
    EXPECT_EQ(w->Format(), ex::Format::Csv);
    // The reopened dialog is fresh, so the number of prompts must not grow. Comparing sizes leaves
    // the earlier prompts out of it.
    const size_t asked = prompter.keys.size();
    Open(true);
    EXPECT_EQ(prompter.keys.size(), asked);
    // Browse proposes the folder and the name of the path.
    QString start, name, filter;
    // Stands in for the file dialog, which would wait for a user. It records what the wizard
    // proposes and returns a fixed choice.
    w->pickFile = [&](QWidget*, const QString&, const QString& s, const QString& n, const QString& f) {
        start = s;
        name = n;
        filter = f;
        return QStringLiteral("/chosen.csv");
    };
    w->PathEdit()->setText("/a/b/c.csv");
    w->OnBrowse();
    EXPECT_EQ(start, "/a/b");
    EXPECT_EQ(name, "c.csv");
    EXPECT_TRUE(filter.contains("*.csv"));
    EXPECT_EQ(w->PathEdit()->text(), "/chosen.csv");
}
