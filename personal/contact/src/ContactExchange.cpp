// The exchange file's codec.
#include "contact/ContactExchange.h"

#include <algorithm>
#include <array>
#include <climits>
#include <map>

#include <QDate>
#include <QString>

#include "qzbase/QZText.h"

namespace contact::exchange {
namespace {

// A column has either text or date set, and the other stays null; the code tests date first to
// choose the conversion.
struct Column {
    const char16_t* name;
    std::string tagContactInfo::*text = nullptr;
    uint32_t tagContactInfo::*date = nullptr;
};

// The order is the file format: BatchText writes in it, and Parse assigns fields by index. Names
// and order also form the header that Parse looks for, so a change here makes files exported
// before it unreadable. The candidate lists below must repeat these names exactly.
const Column kTable[kColumns] = {
    {u"英文称谓", &tagContactInfo::englishname},
    {u"名", &tagContactInfo::realname},
    {u"中间名", &tagContactInfo::midname},
    {u"姓", &tagContactInfo::familyname},
    {u"中文称谓", &tagContactInfo::chinesename},
    {u"单位", &tagContactInfo::company},
    {u"部门", &tagContactInfo::department},
    {u"职务", &tagContactInfo::position},
    {u"商务地址 街道", &tagContactInfo::businessaddr1},
    {u"商务地址 街道 2", &tagContactInfo::businessaddr2},
    {u"商务地址 街道 3", &tagContactInfo::businessaddr3},
    {u"商务地址 市/县", &tagContactInfo::businessaddrconty},
    {u"商务地址 省/市/自治区", &tagContactInfo::businessaddrprovince},
    {u"商务地址 邮政编码", &tagContactInfo::businessaddrpostcode},
    {u"商务地址 国家/地区", &tagContactInfo::businessaddrcountry},
    {u"住宅地址 街道", &tagContactInfo::homeaddrstreet1},
    {u"住宅地址 街道 2", &tagContactInfo::homeaddrstreet2},
    {u"住宅地址 街道 3", &tagContactInfo::homeaddrstreet3},
    {u"住宅地址 市/县", &tagContactInfo::homeaddrconty},
    {u"住宅地址 省/市/自治区", &tagContactInfo::homeaddrprovince},
    {u"住宅地址 邮政编码", &tagContactInfo::homeaddrpostcode},
    {u"住宅地址 国家/地区", &tagContactInfo::homeaddrcountry},
    {u"其他地址 街道", &tagContactInfo::otheraddrstreet1},
    {u"其他地址 街道 2", &tagContactInfo::otheraddrstreet2},
    {u"其他地址 街道 3", &tagContactInfo::otheraddrstreet3},
    {u"其他地址 市/县", &tagContactInfo::otheraddrconty},
    {u"其他地址 省/市/自治区", &tagContactInfo::otheraddrprovince},
    {u"其他地址 邮政编码", &tagContactInfo::otheraddrpostcode},
    {u"其他地址 国家/地区", &tagContactInfo::otheraddrcountry},
    {u"助理的电话", &tagContactInfo::assistantphone},
    {u"商务传真", &tagContactInfo::businessfax},
    {u"商务电话", &tagContactInfo::businessphone1},
    {u"商务电话 2", &tagContactInfo::businessphone2},
    {u"回电话", &tagContactInfo::callbackphone},
    {u"车载电话", &tagContactInfo::carphone},
    {u"单位主要电话", &tagContactInfo::jobmainphone},
    {u"住宅传真", &tagContactInfo::homefax},
    {u"住宅电话", &tagContactInfo::homephone},
    {u"住宅电话 2", &tagContactInfo::homephone2},
    {u"ISDN", &tagContactInfo::isdnnumber},
    {u"移动电话", &tagContactInfo::mobilephone},
    {u"其他传真", &tagContactInfo::ohterfax},
    {u"其他电话", &tagContactInfo::ohterphone},
    {u"寻呼机", &tagContactInfo::pagernumber},
    {u"主要电话", &tagContactInfo::mainphone},
    {u"无绳电话", &tagContactInfo::cordlessphone},
    {u"TTY/TDD 电话", &tagContactInfo::ttytddphone},
    {u"电报", &tagContactInfo::telegraph},
    {u"Internet 忙闲", &tagContactInfo::internetbusy},
    {u"办公地点", &tagContactInfo::officeaddr},
    {u"地点", &tagContactInfo::normarladdr},
    {u"电子邮件地址", &tagContactInfo::emailaddr},
    {u"电子邮件类型", &tagContactInfo::emailtype},
    {u"电子邮件显示名称", &tagContactInfo::emailshowname},
    {u"电子邮件 2 地址", &tagContactInfo::emailaddr2},
    {u"电子邮件 2 类型", &tagContactInfo::emailtype2},
    {u"电子邮件 2 显示名", &tagContactInfo::emailshowname2},
    {u"电子邮件 3 地址", &tagContactInfo::emailaddr3},
    {u"电子邮件 3 类型", &tagContactInfo::emailtype3},
    {u"电子邮件 3 显示名", &tagContactInfo::emailshowname3},
    {u"附注", &tagContactInfo::remark},
    {u"工作证号码", &tagContactInfo::workcardnumber},
    {u"关键词", &tagContactInfo::keyword},
    {u"记帐信息", &tagContactInfo::accountinfo},
    {u"纪念日", nullptr, &tagContactInfo::memorialday},
    {u"经理姓名", &tagContactInfo::managername},
    {u"类别", &tagContactInfo::contacttype},
    {u"里程", &tagContactInfo::distance},
    {u"敏感度", &tagContactInfo::sensitivity},
    {u"目录服务器", &tagContactInfo::directoryserver},
    {u"配偶", &tagContactInfo::spouse},
    {u"其他地址 - 邮箱", &tagContactInfo::ohtermail},
    {u"商务地址 - 邮箱", &tagContactInfo::businessmail},
    {u"身份证编号", &tagContactInfo::identifynumber},
    {u"生日", nullptr, &tagContactInfo::birthday},
    {u"私有", &tagContactInfo::privateinfo},
    {u"缩写", &tagContactInfo::shortinfo},
    {u"网页", &tagContactInfo::websiteinfo},
    {u"性别", &tagContactInfo::sexinfo},
    {u"业余爱好", &tagContactInfo::hobbies},
    {u"引用者", &tagContactInfo::siteduser},
    {u"用户 1", &tagContactInfo::user1info},
    {u"用户 2", &tagContactInfo::user2info},
    {u"用户 3", &tagContactInfo::user3info},
    {u"用户 4", &tagContactInfo::user4info},
    {u"优先级", &tagContactInfo::priority},
    {u"语言", &tagContactInfo::languages},
    {u"帐户", &tagContactInfo::account},
    {u"职业", &tagContactInfo::job},
    {u"助理的姓名", &tagContactInfo::assistantname},
    {u"住宅地址 - 邮箱", &tagContactInfo::homeaddrmail},
    {u"子女", &tagContactInfo::children},
};

// Dates are stored as days after this one, so 1 is 2 January 1892. 0 means no date, which is why
// the epoch day itself cannot be stored.
const QDate kEpoch(1892, 1, 1);
// The highest day count that DateForm still turns into a date.
constexpr uint32_t kLastDay = 3615897;

// A choice's group: its candidates, the chosen column and the home field.
struct Group {
    const std::vector<std::u16string>& (*candidates)();
    std::u16string Choices::*choice;
    std::string tagContactInfo::*home;
    // Tells where the home column, whose own field is the home field, stands among the candidates:
    // first if true, last if false.
    bool homeFirst;
};
const Group kGroups[4] = {
    {&NameCandidates, &Choices::name, &tagContactInfo::chinesename, false},
    {&MobileCandidates, &Choices::mobile, &tagContactInfo::mobilephone, true},
    {&PhoneCandidates, &Choices::phone, &tagContactInfo::mainphone, true},
    {&EmailCandidates, &Choices::email, &tagContactInfo::emailaddr, true},
};

// Group is an index into kGroups, or -1 for a column outside the four groups. Home marks the
// group's home column.
struct Role {
    int group = -1;
    bool home = false;
};
// The group role of every column.
const std::array<Role, kColumns>& Roles() {
    // Matches candidates to table columns by name, once, on first use. A candidate spelled
    // differently from the table would get no role and be treated as an ordinary column.
    static const std::array<Role, kColumns> roles = [] {
        std::array<Role, kColumns> r{};
        for (int g = 0; g < 4; ++g) {
            const auto& cands = kGroups[g].candidates();
            for (size_t k = 0; k < cands.size(); ++k) {
                for (int c = 0; c < kColumns; ++c) {
                    if (cands[k] != kTable[c].name) continue;
                    r[c].group = g;
                    // For the five name candidates the home is k = 4, the last; for the other
                    // groups it is k = 0.
                    r[c].home = kGroups[g].homeFirst ? k == 0 : k + 1 == cands.size();
                }
            }
        }
        return r;
    }();
    return roles;
}

std::u16string U16(const std::string& utf8) { return QZ_Base::Utf8ToUnicode(utf8); }

// Compares the member pointer, so the check does not depend on the column's position.
bool IsSex(int c) { return kTable[c].text == &tagContactInfo::sexinfo; }

// Takes an optional sign and digits and stops at the first other character: "-5x" gives -5, and
// empty text gives 0. Capping at INT_MAX after each digit keeps long digit runs from overflowing.
int ReadInt(std::u16string_view s) {
    size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) negative = s[i++] == u'-';
    long long v = 0;
    for (; i < s.size() && s[i] >= u'0' && s[i] <= u'9'; ++i) v = std::min<long long>(v * 10 + (s[i] - u'0'), INT_MAX);
    return static_cast<int>(negative ? -v : v);
}

// Returns the text before the next slash and moves rest past it. Without a slash it returns an
// empty part, which ReadInt reads as 0, and leaves rest alone.
std::u16string_view TakePart(std::u16string_view& rest) {
    const size_t slash = rest.find(u'/');
    if (slash == std::u16string_view::npos) return {};
    const std::u16string_view head = rest.substr(0, slash);
    rest.remove_prefix(slash + 1);
    return head;
}

void ReplaceAll(std::u16string& text, std::u16string_view from, std::u16string_view to) {
    QZ_Base::Replace(text, from, to);
}

}  // namespace

const std::vector<std::u16string>& ColumnNames() {
    static const std::vector<std::u16string> names = [] {
        std::vector<std::u16string> v;
        for (const Column& c : kTable) v.emplace_back(c.name);
        return v;
    }();
    return names;
}

// The order matters in these four lists: Propose falls back to the first entry, and homeFirst
// expects the home column first or, for names, last.
const std::vector<std::u16string>& NameCandidates() {
    static const std::vector<std::u16string> v{u"英文称谓", u"名", u"中间名", u"姓", u"中文称谓"};
    return v;
}
const std::vector<std::u16string>& MobileCandidates() {
    static const std::vector<std::u16string> v{u"移动电话", u"无绳电话", u"寻呼机"};
    return v;
}
const std::vector<std::u16string>& PhoneCandidates() {
    static const std::vector<std::u16string> v{u"主要电话", u"单位主要电话", u"住宅电话", u"其他电话"};
    return v;
}
const std::vector<std::u16string>& EmailCandidates() {
    static const std::vector<std::u16string> v{u"电子邮件地址", u"电子邮件 2 地址", u"电子邮件 3 地址"};
    return v;
}

// Writes year/month/day without padding: 366 gives 1893/1/1, as 1892 was a leap year. The forms
// for 0 and for counts that are too large both read back as 0 in ParseDate.
std::u16string DateForm(uint32_t days) {
    if (days == 0) return u"00/0/0";
    if (days > kLastDay) return u"0/0/0";
    const QDate d = kEpoch.addDays(days);
    const int y = d.isValid() ? d.year() : -1, m = d.isValid() ? d.month() : -1, day = d.isValid() ? d.day() : -1;
    return QStringLiteral("%1/%2/%3").arg(y).arg(m).arg(day).toStdU16String();
}

// The reverse of DateForm; returns 0 for whatever is not a date after the epoch. Text after the
// day's digits is ignored, so "1990/5/3 0:00" reads as 3 May 1990.
uint32_t ParseDate(std::u16string_view text) {
    if (text.empty() || text == u"0") return 0;
    std::u16string_view rest = text;
    const int year = ReadInt(TakePart(rest));
    const int month = ReadInt(TakePart(rest));
    const int day = ReadInt(rest);
    // Catches the forms that DateForm writes for no date and for an invalid one, where the parts
    // are zeros or -1.
    if ((year == 0 && month == 0 && day == 0) || year == -1 || month == -1 || day == -1) return 0;
    const QDate d(year, month, day);
    if (!d.isValid()) return 0;
    const qint64 n = kEpoch.daysTo(d);
    // The epoch day gives 0 and earlier days a negative count; both become 0, no date.
    return n > 0 && n <= UINT32_MAX ? static_cast<uint32_t>(n) : 0;
}

int PlainSex(const std::string& stored) { return stored == "0" ? 0 : stored == "1" ? 1 : -1; }

// The caller's sexOf decides if it is set, otherwise PlainSex. Results other than 0 and 1 are
// written as unspecified.
std::u16string SexForm(const std::string& stored, const SexClass& sexOf) {
    const int sex = sexOf ? sexOf(stored) : PlainSex(stored);
    return sex == 0 ? u"男" : sex == 1 ? u"女" : u"未指定";
}

// Turns the three words of SexForm back into stored values, with unspecified becoming empty. Other
// text is kept as it is instead of being lost.
std::string SexFromText(std::u16string_view text) {
    if (text == u"未指定") return {};
    if (text == u"男") return "0";
    if (text == u"女") return "1";
    return QZ_Base::UnicodeToUtf8(text);
}

// Wraps the value in quotes unless it already starts or ends with one; an empty value becomes a
// pair of quotes.
std::u16string Quote(const std::u16string& value) {
    if (!value.empty() && (value.front() == u'"' || value.back() == u'"')) return value;
    return u"\"" + value + u"\"";
}

// The text of one batch, so that a long export can be made in pieces: first is true for the
// opening batch alone, which carries the header. Lines end in a bare LF until ToFileBytes.
std::u16string BatchText(const std::vector<tagContactInfo*>& batch, bool first, Format format,
                         const Choices& choices, const SexClass& sexOf) {
    const auto& roles = Roles();
    std::u16string out;
    if (first) {
        for (int c = 0; c < kColumns; ++c) {
            if (c) out += format == Format::Txt ? u'\t' : u',';
            out += kTable[c].name;
        }
        out += u'\n';
    }
    for (const tagContactInfo* r : batch) {
        std::u16string line;
        for (int c = 0; c < kColumns; ++c) {
            std::u16string value;
            if (kTable[c].date) {
                value = DateForm(r->*kTable[c].date);
            } else if (IsSex(c)) {
                value = SexForm(r->sexinfo, sexOf);
            } else if (roles[c].group >= 0) {
                const Group& g = kGroups[roles[c].group];
                // The chosen column receives the home field, and the home column is left empty if
                // another was chosen. With the pager column chosen for mobile, it carries
                // mobilephone, the mobile column is empty, and the cordless column keeps its own
                // value.
                const bool chosen = choices.*g.choice == kTable[c].name;
                if (chosen)
                    value = U16(r->*g.home);
                else if (!roles[c].home)
                    value = U16(r->*kTable[c].text);
            } else {
                value = U16(r->*kTable[c].text);
            }
            if (c) line += u',';
            line += Quote(value);
        }
        // The line is joined with commas for both formats and turned into the tab form here;
        // FromFileBytes does the reverse.
        if (format == Format::Txt) std::replace(line.begin(), line.end(), u',', u'\t');
        // Breaks inside values must be bare LF as well, or ToFileBytes would turn their CRLF into
        // CR CR LF.
        ReplaceAll(line, u"\r\n", u"\n");
        out += line;
        out += u'\n';
    }
    return out;
}

// Expects text with bare LF breaks, as BatchText returns it, and makes them CRLF before the
// conversion to the ANSI code page.
std::string ToFileBytes(const std::u16string& text) {
    std::u16string crlf = text;
    ReplaceAll(crlf, u"\n", u"\r\n");
    return QZ_Base::UnicodeToAnsi(crlf);
}

// Matches the header line of a CSV export after ToFileBytes, and that of a TXT export once
// FromFileBytes has changed its tabs to commas.
std::u16string ImportHeader() {
    std::u16string h;
    for (int c = 0; c < kColumns; ++c) {
        if (c) h += u',';
        h += kTable[c].name;
    }
    return h + u"\r\n";
}

// Cuts the text at CRLF, except where the break lies inside a quoted value. It stops when no comma
// is left ahead, so blank lines at the end make no record.
std::vector<std::u16string> SplitRecords(std::u16string_view text) {
    std::vector<std::u16string> out;
    size_t pos = 0;
    while (text.find(u',', pos) != std::u16string_view::npos) {
        size_t search = pos;
        size_t end = std::u16string_view::npos;
        for (;;) {
            const size_t crlf = text.find(u"\r\n", search);
            if (crlf == std::u16string_view::npos) break;
            std::u16string_view candidate = text.substr(pos, crlf - pos);
            const size_t comma = candidate.rfind(u',');
            if (comma != std::u16string_view::npos) candidate.remove_prefix(comma + 1);
            // Looks only at the last field before the break: an odd number of quotes means that
            // its value is still open. In "a","b CRLF c" CRLF, the first break follows one quote
            // and is passed over; the second follows two and ends the record.
            if (std::count(candidate.begin(), candidate.end(), u'"') % 2 == 0) {
                end = crlf;
                break;
            }
            search = crlf + 2;
        }
        std::u16string_view record;
        // Also reached when the remaining breaks all seem to lie inside an open quote; the rest of
        // the text then becomes one record.
        if (end == std::u16string_view::npos) {
            record = text.substr(pos);  // the tail without a closing line break
            pos = text.size();
        } else {
            record = text.substr(pos, end - pos);
            pos = end + 2;
        }
        // Blank lines between records are skipped.
        if (!record.empty()) out.emplace_back(record);
    }
    return out;
}

std::vector<std::u16string> SplitFields(std::u16string_view record) {
    std::vector<std::u16string> fields;
    size_t start = 0;
    // Stops at kColumns fields and drops the rest, so that Parse can index kTable with the field
    // number. A short record simply gives fewer fields.
    while (static_cast<int>(fields.size()) < kColumns) {
        const size_t comma = record.find(u',', start);
        std::u16string_view field =
            comma == std::u16string_view::npos ? record.substr(start) : record.substr(start, comma - start);
        // Removes one pair of enclosing quotes; a field that is a single quote character becomes
        // empty.
        if (!field.empty() && field.front() == u'"' && field.back() == u'"')
            field = field.size() == 1 ? std::u16string_view() : field.substr(1, field.size() - 2);
        fields.emplace_back(field);
        if (comma == std::u16string_view::npos) break;
        start = comma + 1;
    }
    return fields;
}

// Returns false and leaves out untouched when the header is not found; otherwise it appends one
// record per line, and columns missing from a line keep their defaults. With moving false, each
// column goes to its own field, which is what Propose counts.
bool Parse(std::u16string text, bool moving, const Choices& choices, std::vector<tagContactInfo>& out) {
    const std::u16string header = ImportHeader();
    if (text.find(header) == std::u16string::npos) return false;
    ReplaceAll(text, header, u"");
    const auto& roles = Roles();
    for (const std::u16string& record : SplitRecords(text)) {
        const std::vector<std::u16string> fields = SplitFields(record);
        tagContactInfo r;
        for (size_t c = 0; c < fields.size(); ++c) {
            const std::u16string& v = fields[c];
            if (kTable[c].date) {
                r.*kTable[c].date = ParseDate(v);
                continue;
            }
            if (IsSex(static_cast<int>(c))) {
                r.sexinfo = SexFromText(v);
                continue;
            }
            std::string tagContactInfo::*target = kTable[c].text;
            if (moving && roles[c].group >= 0) {
                const Group& g = kGroups[roles[c].group];
                const bool chosen = choices.*g.choice == kTable[c].name;
                // The chosen column is stored in the home field, and a home column that was not
                // chosen is skipped, or it would overwrite that value. With the home phone chosen
                // for phone, its number goes to mainphone, and the main phone column, which comes
                // later, is ignored.
                if (chosen)
                    target = g.home;
                else if (roles[c].home)
                    continue;
            }
            r.*target = QZ_Base::UnicodeToUtf8(v);
        }
        out.push_back(std::move(r));
    }
    return true;
}

// Brings both formats to the comma form that Parse reads.
std::u16string FromFileBytes(std::string_view bytes, Format format) {
    std::u16string text = QZ_Base::AnsiToUnicode(bytes);
    if (format == Format::Txt) std::replace(text.begin(), text.end(), u'\t', u',');
    return text;
}

// Proposes for each group the candidate column filled in most often among the first 100 records.
// The records must have been parsed with moving false, or the counts would not belong to their
// columns.
Choices Propose(const std::vector<tagContactInfo>& records) {
    Choices out;
    const size_t n = std::min<size_t>(records.size(), 100);
    for (const Group& g : kGroups) {
        const auto& cands = g.candidates();
        std::u16string best = cands.front();
        size_t bestCount = 0;
        for (const std::u16string& cand : cands) {
            // The result is used without a check, so each candidate must be a text column of
            // kTable.
            const auto it = std::find_if(std::begin(kTable), std::end(kTable),
                                         [&](const Column& c) { return cand == c.name; });
            size_t count = 0;
            for (size_t i = 0; i < n; ++i)
                if (!(records[i].*(it->text)).empty()) ++count;
            // The strict comparison lets the earlier candidate win a tie: with counts of 40, 40
            // and 12 the first is proposed. If the columns are all empty, the first stays as well.
            if (count > bestCount) {
                bestCount = count;
                best = cand;
            }
        }
        out.*g.choice = best;
    }
    return out;
}

// The comparison ignores case, so "a.csv" is kept for CSV. Another extension is not replaced:
// "a.txt" becomes "a.txt.CSV".
std::u16string WithExtension(const std::u16string& path, Format format) {
    const QString ext = format == Format::Txt ? QStringLiteral(".TXT") : QStringLiteral(".CSV");
    const QString p = QString::fromStdU16String(path);
    if (p.right(4).toUpper() == ext) return path;
    return (p + ext).toStdU16String();
}

}  // namespace contact::exchange
