#pragma once
// The 92-column CSV/TXT exchange file of the address book: header, export text of a batch,
// date and sex forms, record and field splitting and the column mapping, as pure functions.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "qzmodule/QZContactTypes.h"

namespace contact::exchange {

enum class Format { Csv = 0, Txt = 1 };
constexpr int kColumns = 92;

// The column names in file order.
const std::vector<std::u16string>& ColumnNames();

// The columns chosen on the mapping page for the name, mobile, phone and e-mail.
struct Choices {
    std::u16string name = u"姓";
    std::u16string mobile = u"移动电话";
    std::u16string phone = u"主要电话";
    std::u16string email = u"电子邮件地址";
};
// The candidates of each choice in list order; the last one of name and the first of the
// others is the home column.
const std::vector<std::u16string>& NameCandidates();
const std::vector<std::u16string>& MobileCandidates();
const std::vector<std::u16string>& PhoneCandidates();
const std::vector<std::u16string>& EmailCandidates();

// Days since 1 January 1892: "y/m/d", "00/0/0" for 0, "0/0/0" past the last day.
std::u16string DateForm(uint32_t days);
uint32_t ParseDate(std::u16string_view text);
// 0 male, 1 female, anything else unknown.
using SexClass = std::function<int(const std::string&)>;
int PlainSex(const std::string& stored);
std::u16string SexForm(const std::string& stored, const SexClass& sexOf = PlainSex);
std::string SexFromText(std::u16string_view text);

// A value as written: quoted unless it begins or ends with a quote; empty gives "".
std::u16string Quote(const std::u16string& value);

// The export text of a batch with LF line ends (the header first for the first batch).
std::u16string BatchText(const std::vector<tagContactInfo*>& batch, bool first, Format format,
                         const Choices& choices, const SexClass& sexOf = PlainSex);
// The bytes on disk: the text in the ANSI code page, every LF written as CR LF.
std::string ToFileBytes(const std::u16string& text);

// The header line as the import looks for it (comma-separated, CR LF).
std::u16string ImportHeader();
// The records of a text without its header lines; an unterminated or unbalanced tail is one
// last record, blank lines are skipped.
std::vector<std::u16string> SplitRecords(std::u16string_view text);
// The fields of one record (up to 92, outer quotes removed).
std::vector<std::u16string> SplitFields(std::u16string_view record);

// Parses a file's text (tabs already replaced for TXT). False when the header is missing.
// With moving, the chosen columns go into their home fields.
bool Parse(std::u16string text, bool moving, const Choices& choices, std::vector<tagContactInfo>& out);
// The text of a file as read: ANSI bytes to UTF-16, tabs to commas for TXT.
std::u16string FromFileBytes(std::string_view bytes, Format format);

// The mapping proposed from the first 100 records (moving off): the candidate with the most
// non-empty values, the earlier on a tie.
Choices Propose(const std::vector<tagContactInfo>& records);

// The path with ".CSV" or ".TXT" appended unless it ends so (any case).
std::u16string WithExtension(const std::u16string& path, Format format);

}  // namespace contact::exchange
