// The CSV/TXT exchange codec: export text byte for byte, the date and sex forms, record and
// field splitting, the mapping both ways and the proposal.
#include <gtest/gtest.h>

#include <QString>

#include "contact/ContactExchange.h"
#include "qzbase/QZText.h"

namespace ex = contact::exchange;

namespace {

// Turns UTF-16 text into UTF-8, so that it can be compared with plain literals and printed
// readably in failure messages.
std::string U8(const std::u16string& s) { return QString::fromStdU16String(s).toStdString(); }
std::u16string U16(const char* s) { return QString::fromUtf8(s).toStdU16String(); }

// The header line joined by the separator.
std::u16string Header(char16_t sep, const char16_t* end) {
    std::u16string h;
    for (const auto& n : ex::ColumnNames()) {
        // Puts a separator before each name but the first; this relies on the first name not being
        // empty.
        if (!h.empty()) h += sep;
        h += n;
    }
    // The caller chooses the end: a line break, or an extra column followed by one to spoil the
    // header.
    return h + end;
}

int Col(const char* name) {
    const auto& names = ex::ColumnNames();
    for (size_t i = 0; i < names.size(); ++i)
        if (U8(names[i]) == name) return static_cast<int>(i);
    // An unknown name fails the test but still returns a valid index, so the caller does not read
    // outside its vector.
    ADD_FAILURE() << name;
    return 0;
}

// A line of 92 values with some set; others empty.
std::u16string Row(const std::map<std::string, std::string>& values, char16_t sep = u',') {
    std::u16string line;
    for (int c = 0; c < ex::kColumns; ++c) {
        if (c) line += sep;
        auto it = values.find(U8(ex::ColumnNames()[c]));
        // Values are written as given. Quotes are the caller's business, and a name that is not a
        // column is silently left out.
        line += it == values.end() ? std::u16string() : U16(it->second.c_str());
    }
    return line;
}

std::u16string Export(const tagContactInfo& r, ex::Format f = ex::Format::Csv, const ex::Choices& ch = {}) {
    // The batch takes pointers to records that are not const, so the export works on a copy and
    // leaves the caller's record alone.
    tagContactInfo copy = r;
    std::vector<tagContactInfo*> batch{&copy};
    return ex::BatchText(batch, false, f, ch);
}

class ExchangeTest : public ::testing::Test {
protected:
    void SetUp() override { ex::ColumnNames(); }
    // The code page is global, and one test switches it; resetting it keeps the order of the tests
    // from mattering.
    void TearDown() override { QZ_Base::SetAnsiCodePage("UTF-8"); }
};

}  // namespace

TEST_F(ExchangeTest, ColumnsAndHeader) {
    ASSERT_EQ(ex::ColumnNames().size(), 92u);
    // The columns are addressed by position in the file, so these spot checks at 0, 64, 78 and the
    // end catch an inserted or lost name.
    EXPECT_EQ(U8(ex::ColumnNames().front()), "英文称谓");
    EXPECT_EQ(U8(ex::ColumnNames()[64]), "纪念日");
    EXPECT_EQ(U8(ex::ColumnNames()[78]), "性别");
    EXPECT_EQ(U8(ex::ColumnNames().back()), "子女");
    std::vector<tagContactInfo*> none;
    // Exported text uses a bare LF inside the program, while the header expected on import has CR
    // LF as it stands in the file.
    EXPECT_EQ(ex::BatchText(none, true, ex::Format::Csv, {}), Header(u',', u"\n"));
    EXPECT_EQ(ex::BatchText(none, true, ex::Format::Txt, {}), Header(u'\t', u"\n"));
    EXPECT_EQ(ex::BatchText(none, false, ex::Format::Csv, {}), u"");
    EXPECT_EQ(ex::ImportHeader(), Header(u',', u"\r\n"));
}

TEST_F(ExchangeTest, QuotingTable) {
    // A value is wrapped in quotes unless it already begins or ends with one. Inner quotes are not
    // doubled: a"b becomes "a"b", while "a is left as it is.
    const struct {
        const char16_t* in;
        const char16_t* out;
    } cases[] = {{u"", u"\"\""}, {u"a", u"\"a\""}, {u"\"a", u"\"a"}, {u"a\"", u"a\""},
                 {u"\"", u"\""},  {u"a\"b", u"\"a\"b\""}, {u"a,b", u"\"a,b\""}};
    for (const auto& c : cases) EXPECT_EQ(ex::Quote(c.in), c.out) << U8(c.in);
}

TEST_F(ExchangeTest, ExportLineByteForByte) {
    tagContactInfo r;
    r.chinesename = "张三";
    // The family name must not show up in the line, because its column is taken by the name.
    r.familyname = "lost";
    r.company = "\"Acme";
    r.mobilephone = "13800000000";
    r.remark = "one\r\ntwo";
    r.sexinfo = "1";
    r.birthday = 0;
    r.memorialday = 35930;  // 1990/5/17
    std::map<std::string, std::string> want;
    // Starts from 92 empty quoted values; the lines below replace just the columns that the record
    // fills.
    for (const auto& n : ex::ColumnNames()) want[U8(n)] = "\"\"";
    want["姓"] = "\"张三\"";  // the default name choice carries the name
    // The value begins with a quote, so it gets no others around it.
    want["单位"] = "\"Acme";
    want["移动电话"] = "\"13800000000\"";
    // CR LF inside a value shrinks to LF in the text; ToFileBytes widens it again.
    want["附注"] = "\"one\ntwo\"";
    want["性别"] = "\"女\"";
    want["生日"] = "\"00/0/0\"";
    want["纪念日"] = "\"1990/5/17\"";
    EXPECT_EQ(Export(r), Row(want) + u"\n");
    // On disk every LF is CR LF, also inside the quotes.
    const std::string bytes = ex::ToFileBytes(Export(r));
    EXPECT_NE(bytes.find("\"one\r\ntwo\""), std::string::npos);
    EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
    // A CR left in the text would end up doubled here, once its LF is widened.
    EXPECT_EQ(bytes.find("\r\r"), std::string::npos);

    // TXT: every comma is a tab, those inside values too.
    tagContactInfo t;
    t.company = "a,b\tc";
    const std::u16string txt = Export(t, ex::Format::Txt);
    EXPECT_EQ(txt.find(u','), std::u16string::npos);
    EXPECT_NE(txt.find(u"\"a\tb\tc\""), std::u16string::npos);
    // 92 columns have 91 separators. The value a,b, tab, c adds two more: its comma turned into a
    // tab and the tab it already had.
    EXPECT_EQ(std::count(txt.begin(), txt.end(), u'\t'), 91 + 2);
}

TEST_F(ExchangeTest, ChoicesRouteOnExport) {
    tagContactInfo r;
    r.chinesename = "Name";
    r.englishname = "En";
    r.familyname = "Fam";
    r.mobilephone = "M";
    r.pagernumber = "P";
    r.mainphone = "T";
    r.homephone = "H";
    r.emailaddr = "e1";
    r.emailaddr2 = "e2";
    ex::Choices ch;
    // Each choice names the column that receives the main field of its kind, in place of the field
    // that normally lives there.
    ch.name = u"英文称谓";
    ch.mobile = u"寻呼机";
    ch.phone = u"住宅电话";
    ch.email = u"电子邮件 2 地址";
    const std::vector<std::u16string> f = ex::SplitFields(Export(r, ex::Format::Csv, ch));
    ASSERT_EQ(f.size(), 92u);
    // Name replaces En in this column. The name's usual column stays empty instead of repeating
    // it, and the other three choices work the same way.
    EXPECT_EQ(f[Col("英文称谓")], u"Name");
    EXPECT_EQ(f[Col("姓")], u"Fam");
    EXPECT_EQ(f[Col("中文称谓")], u"");
    EXPECT_EQ(f[Col("寻呼机")], u"M");
    EXPECT_EQ(f[Col("移动电话")], u"");
    EXPECT_EQ(f[Col("住宅电话")], u"T");
    EXPECT_EQ(f[Col("主要电话")], u"");
    EXPECT_EQ(f[Col("电子邮件 2 地址")], u"e1");
    EXPECT_EQ(f[Col("电子邮件地址")], u"");
    // The home choices write the home fields in place.
    const std::vector<std::u16string> g = ex::SplitFields(Export(r, ex::Format::Csv, ex::Choices{u"中文称谓"}));
    EXPECT_EQ(g[Col("中文称谓")], u"Name");
    // With the name in its own column, the family name column is free and keeps Fam.
    EXPECT_EQ(g[Col("姓")], u"Fam");
    EXPECT_EQ(g[Col("电子邮件地址")], u"e1");
    EXPECT_EQ(g[Col("电子邮件 2 地址")], u"e2");
}

TEST_F(ExchangeTest, DateForms) {
    const struct {
        uint32_t days;
        const char16_t* text;
    } out[] = {{0, u"00/0/0"}, {1, u"1892/1/2"}, {35930, u"1990/5/17"}, {3615897, nullptr}, {3615898, u"0/0/0"},
               {UINT32_MAX, u"0/0/0"}};
    for (const auto& c : out) {
        // Count 0 has the special form 00/0/0 and a count past 3615897 gives 0/0/0. Count 3615897
        // itself has no fixed text here and is checked by the way back alone.
        const std::u16string form = ex::DateForm(c.days);
        if (c.text) EXPECT_EQ(form, c.text) << c.days;
        // Each usable count must survive the trip to text and back. 0 and the counts beyond the
        // limit are left out, since both read back as 0.
        if (c.days && c.days <= 3615897) EXPECT_EQ(ex::ParseDate(form), c.days) << U8(form);
    }
    const struct {
        const char16_t* text;
        uint32_t days;
    } in[] = {{u"", 0},           {u"0", 0},          {u"00/0/0", 0},      {u"0/0/0", 0},     {u"1892/1/1", 0},
              {u"1990/5/17", 35930}, {u"+1990/05/17x", 35930}, {u"1990/2/30", 0}, {u"-1/5/17", 0}, {u"1990", 0},
              {u"1990/5", 0},     {u"abc/def/ghi", 0}, {u"1800/1/1", 0},   {u"99999999999/1/1", 0}};
    // Every refusal gives 0, the same value as no date: missing parts, 30 February, years before
    // 1892 and numbers too large. A plus sign, leading zeros and trailing characters are
    // tolerated, so +1990/05/17x still gives 35930. 1892/1/1 also gives 0, being the first day of
    // the count.
    for (const auto& c : in) EXPECT_EQ(ex::ParseDate(c.text), c.days) << U8(c.text);
}

TEST_F(ExchangeTest, SexForms) {
    EXPECT_EQ(ex::SexForm("0"), u"男");
    EXPECT_EQ(ex::SexForm("1"), u"女");
    EXPECT_EQ(ex::SexForm(""), u"未指定");
    // Text that is neither 0 nor 1 is exported as unspecified, so it is lost on the way out.
    EXPECT_EQ(ex::SexForm("x"), u"未指定");
    // The edit window's words, through the panel's classification.
    const ex::SexClass words = [](const std::string& s) { return s == "女" ? 1 : s == "男" ? 0 : -1; };
    // The classifier answers 1 for female, 0 for male and -1 for neither, which lets words be
    // exported like the stored digits.
    EXPECT_EQ(ex::SexForm("女", words), u"女");
    EXPECT_EQ(ex::SexForm("男", words), u"男");
    EXPECT_EQ(ex::SexFromText(u"男"), "0");
    EXPECT_EQ(ex::SexFromText(u"女"), "1");
    EXPECT_EQ(ex::SexFromText(u"未指定"), "");
    // Unknown words are kept on import, while the unspecified word turns into an empty value.
    EXPECT_EQ(ex::SexFromText(u"other"), "other");
}

TEST_F(ExchangeTest, RecordSplitting) {
    // A line break ends a record only when the quotes before it are balanced. In the third case
    // one quote precedes the first CR LF, so the record goes on to the second.
    const struct {
        const char16_t* text;
        std::vector<std::u16string> records;
    } cases[] = {
        {u"a,b\r\nc,d\r\n", {u"a,b", u"c,d"}},
        {u"a,b\r\n\r\nc,d\r\n", {u"a,b", u"c,d"}},             // blank line skipped
        {u"a,\"x\r\ny\"\r\nc,d\r\n", {u"a,\"x\r\ny\"", u"c,d"}},  // line break inside quotes
        {u"a,b\r\nc,d", {u"a,b", u"c,d"}},                     // tail without a line break
        {u"a,\"open\r\nc,d", {u"a,\"open\r\nc,d"}},            // quotes that never balance
        {u"no comma at all\r\n", {}},
        {u"a,b\r\ntrailing", {u"a,b"}},                        // no comma left: done
    };
    for (const auto& c : cases) EXPECT_EQ(ex::SplitRecords(c.text), c.records) << U8(c.text);
}

TEST_F(ExchangeTest, FieldSplitting) {
    // One pair of outer quotes is removed; the last field is a lone quote and comes out empty.
    EXPECT_EQ(ex::SplitFields(u"\"a\",b,\"\",\""), (std::vector<std::u16string>{u"a", u"b", u"", u""}));
    // The comma splits even inside quotes. Each half then has a quote on one side only, and that
    // quote stays.
    EXPECT_EQ(ex::SplitFields(u"\"a,b\""), (std::vector<std::u16string>{u"\"a", u"b\""}));
    std::u16string many;
    for (int i = 0; i < 100; ++i) many += u"x,";
    // Fields beyond the 92 columns are cut off.
    EXPECT_EQ(ex::SplitFields(many).size(), 92u);
}

TEST_F(ExchangeTest, ImportRefusesBadHeaders) {
    std::vector<tagContactInfo> out;
    std::u16string missing = Header(u',', u"\r\n");
    // Removes three characters and their comma, which leaves a header one column short.
    missing.replace(missing.find(u"中间名,"), 4, u"");
    const std::u16string extra = Header(u',', u",更多\r\n");
    const std::u16string body = Row({{"中文称谓", "x"}}) + u"\r\n";
    // The body is valid each time, so it is the header alone that gets the text refused: a column
    // missing, one too many, no header at all, or LF where CR LF is expected.
    for (const std::u16string& header : {missing, extra, std::u16string(), Header(u',', u"\n")}) {
        EXPECT_FALSE(ex::Parse(header + body, true, {}, out));
        EXPECT_TRUE(out.empty());
    }
    // A correct header without records is a success with an empty result.
    EXPECT_TRUE(ex::Parse(Header(u',', u"\r\n"), true, {}, out));
    EXPECT_TRUE(out.empty());
}

TEST_F(ExchangeTest, ImportMapsColumns) {
    const std::u16string text = Header(u',', u"\r\n") +
                                Row({{"姓", "\"张三\""}, {"中文称谓", "\"dropped\""}, {"名", "given"},
                                     {"移动电话", "m"}, {"寻呼机", "p"}, {"性别", "女"}, {"生日", "1990/5/17"},
                                     {"附注", "\"line1\r\nline2\""}, {"子女", "kids"}}) +
                                u"\r\n";
    std::vector<tagContactInfo> on, off;
    ASSERT_TRUE(ex::Parse(text, true, {}, on));
    ASSERT_EQ(on.size(), 1u);
    // With mapping on, the column chosen for the name fills the name field, so the value in the
    // name's own column is dropped and the family name stays empty.
    EXPECT_EQ(on[0].chinesename, "张三");
    EXPECT_EQ(on[0].familyname, "");
    EXPECT_EQ(on[0].realname, "given");
    EXPECT_EQ(on[0].mobilephone, "m");
    EXPECT_EQ(on[0].pagernumber, "p");
    EXPECT_EQ(on[0].sexinfo, "1");
    EXPECT_EQ(on[0].birthday, 35930u);
    EXPECT_EQ(on[0].remark, "line1\r\nline2");
    EXPECT_EQ(on[0].children, "kids");
    // Imported records carry no id and no group, like a new contact.
    EXPECT_EQ(on[0].ulContactID, 0u);
    EXPECT_EQ(on[0].ulContactGroupID, 0u);

    ex::Choices pager;
    pager.mobile = u"寻呼机";
    std::vector<tagContactInfo> moved;
    ASSERT_TRUE(ex::Parse(text, true, pager, moved));
    // The pager column now feeds the mobile number: p replaces m, and the pager field is left
    // empty so the number is not stored twice.
    EXPECT_EQ(moved[0].mobilephone, "p");
    EXPECT_EQ(moved[0].pagernumber, "");

    ASSERT_TRUE(ex::Parse(text, false, {}, off));
    // With mapping off, each column goes to its own field, so both names arrive.
    EXPECT_EQ(off[0].familyname, "张三");
    EXPECT_EQ(off[0].chinesename, "dropped");
    EXPECT_EQ(off[0].pagernumber, "p");
}

TEST_F(ExchangeTest, CommaShiftsColumns) {
    const std::u16string text = Header(u',', u"\r\n") + Row({{"单位", "\"a,b\""}, {"部门", "dep"}}) + u"\r\n";
    std::vector<tagContactInfo> out;
    ASSERT_TRUE(ex::Parse(text, true, {}, out));
    ASSERT_EQ(out.size(), 1u);
    // Splitting ignores quotes, so the company value breaks into two fields and everything after
    // it moves one column to the right: dep lands in the position instead of the department. The
    // line then has 93 fields and loses the last.
    EXPECT_EQ(out[0].company, "\"a");
    EXPECT_EQ(out[0].department, "b\"");
    EXPECT_EQ(out[0].position, "dep");
}

TEST_F(ExchangeTest, ExportImportRoundTrip) {
    tagContactInfo r;
    int i = 0;
    // Every text field a distinct value without commas.
    for (std::string* f : {&r.englishname, &r.realname, &r.midname, &r.chinesename, &r.company, &r.mobilephone,
                           &r.mainphone, &r.emailaddr, &r.emailaddr3, &r.homephone, &r.remark, &r.children,
                           &r.businessaddrcountry, &r.homeaddrmail, &r.websiteinfo})
        *f = "v" + std::to_string(++i) + " 值";
    // Set after the loop, which writes to the remark as well. The line break checks that CR LF
    // comes back whole.
    r.remark = "multi\r\nline";
    r.sexinfo = "0";
    r.birthday = 40000;
    // 1 is the smallest count that can make the trip, as 0 means no date.
    r.memorialday = 1;
    for (ex::Format f : {ex::Format::Csv, ex::Format::Txt}) {
        tagContactInfo copy = r;
        // The same record twice yields two records, which also shows that the line break in the
        // remark does not split one.
        std::vector<tagContactInfo*> batch{&copy, &copy};
        const std::string bytes = ex::ToFileBytes(ex::BatchText(batch, true, f, {}));
        std::vector<tagContactInfo> back;
        // Takes the whole path from text to bytes and back. The exported header ends in LF and is
        // accepted only because ToFileBytes turns that into CR LF.
        ASSERT_TRUE(ex::Parse(ex::FromFileBytes(bytes, f), true, {}, back));
        ASSERT_EQ(back.size(), 2u);
        tagContactInfo want = r;
        want.familyname.clear();  // "姓" carried the name
        for (const tagContactInfo& b : back) {
            EXPECT_EQ(b.chinesename, want.chinesename);
            EXPECT_EQ(b.englishname, want.englishname);
            EXPECT_EQ(b.familyname, "");
            EXPECT_EQ(b.remark, want.remark);
            EXPECT_EQ(b.mobilephone, want.mobilephone);
            EXPECT_EQ(b.mainphone, want.mainphone);
            EXPECT_EQ(b.emailaddr, want.emailaddr);
            EXPECT_EQ(b.emailaddr3, want.emailaddr3);
            EXPECT_EQ(b.homeaddrmail, want.homeaddrmail);
            EXPECT_EQ(b.websiteinfo, want.websiteinfo);
            EXPECT_EQ(b.children, want.children);
            EXPECT_EQ(b.sexinfo, "0");
            EXPECT_EQ(b.birthday, 40000u);
            EXPECT_EQ(b.memorialday, 1u);
        }
    }
}

TEST_F(ExchangeTest, ProposalCountsAndTies) {
    std::vector<tagContactInfo> records(3);
    // Both name fields are filled in two records, so the count is 2 to 2 and the order of the
    // candidates decides.
    records[0].realname = records[1].realname = "r";
    records[0].familyname = records[1].familyname = "f";  // a tie keeps "名"
    records[2].cordlessphone = "c";
    records[0].ohterphone = "o";
    ex::Choices got = ex::Propose(records);
    EXPECT_EQ(got.name, u"名");
    // A single filled record is enough to win when the other mobile candidates are empty.
    EXPECT_EQ(got.mobile, u"无绳电话");
    EXPECT_EQ(got.phone, u"其他电话");
    EXPECT_EQ(got.email, u"电子邮件地址");  // no data: the first entry
    // Only the first 100 records count.
    std::vector<tagContactInfo> many(150);
    for (size_t k = 0; k < 100; ++k) many[k].emailaddr2 = "x";
    for (size_t k = 100; k < 150; ++k) many[k].emailaddr3 = many[k].chinesename = "y";
    got = ex::Propose(many);
    EXPECT_EQ(got.email, u"电子邮件 2 地址");
    // This check shows the limit: 50 later records have a chinesename, which would win if they
    // counted. The email result would be the same either way, 100 against 50.
    EXPECT_EQ(got.name, u"英文称谓");
}

TEST_F(ExchangeTest, ExtensionRule) {
    const struct {
        const char16_t* path;
        ex::Format f;
        const char16_t* out;
    } cases[] = {{u"/t/book", ex::Format::Csv, u"/t/book.CSV"},  {u"/t/book.csv", ex::Format::Csv, u"/t/book.csv"},
                 {u"/t/book.Csv", ex::Format::Csv, u"/t/book.Csv"}, {u"/t/book.txt", ex::Format::Csv, u"/t/book.txt.CSV"},
                 {u"/t/book.txt", ex::Format::Txt, u"/t/book.txt"}, {u"b", ex::Format::Txt, u"b.TXT"}};
    // The case of an extension that matches is ignored and the path kept as typed. A different
    // extension is not replaced but added to, so book.txt becomes book.txt.CSV.
    for (const auto& c : cases) EXPECT_EQ(ex::WithExtension(c.path, c.f), c.out) << U8(c.path);
}

TEST_F(ExchangeTest, Gb18030Bytes) {
    // The code page rules both directions, so it has to stay set until the bytes are read back.
    QZ_Base::SetAnsiCodePage("GB18030");
    tagContactInfo r;
    r.chinesename = "张";
    const std::string bytes = ex::ToFileBytes(Export(r));
    // The character takes two bytes in GB18030, D5 C5, where UTF-8 would use three.
    EXPECT_NE(bytes.find("\"\xD5\xC5\""), std::string::npos);
    std::vector<tagContactInfo> back;
    // Export leaves out the header, so one is encoded in the same code page and put in front, as
    // Parse refuses text without it.
    ASSERT_TRUE(ex::Parse(ex::FromFileBytes(QZ_Base::UnicodeToAnsi(ex::ImportHeader()) + bytes, ex::Format::Csv), true, {}, back));
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].chinesename, "张");
}
