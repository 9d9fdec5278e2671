// vCard writing.
#include "contact/ContactCard.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include "contact/ContactModule.h"
#include "qzbase/QZText.h"

namespace contact {
namespace {

// Makes a UTF-8 field fit on one card line, since a break left inside would end the property
// early. CRLF is replaced first, as a pair, so "a\r\nb" becomes "a b" with one space instead of
// two.
std::u16string Value(const std::string& utf8) {
    std::u16string v = QZ_Base::Utf8ToUnicode(utf8);
    QZ_Base::Replace(v, u"\r\n", u" ");
    for (char16_t& c : v)
        if (c == u'\r' || c == u'\n') c = u' ';
    return v;
}

// Appends name, parameters, value and a bare LF, for example TEL;CELL;VOICE:123. Null params drop
// the semicolon as well, as in FN:Name.
void Line(std::u16string& out, const char16_t* name, const char16_t* params, const std::string& value) {
    out += name;
    if (params) {
        out += u';';
        out += params;
    }
    out += u':';
    out += Value(value);
    out += u'\n';
}

}  // namespace

// Expects bare LF breaks, as CardText makes them; a CRLF already in the text would come out as CR
// CR LF. An existing file is overwritten, and a short write counts as a failure like a failed
// open.
bool WriteCardFile(const QString& path, const std::u16string& text) {
    std::u16string crlf = text;
    QZ_Base::Replace(crlf, u"\n", u"\r\n");
    const std::string bytes = QZ_Base::UnicodeToAnsi(crlf);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    return file.write(bytes.data(), static_cast<qint64>(bytes.size())) == static_cast<qint64>(bytes.size());
}

// Empty phone numbers get no line, while N, FN and EMAIL are written even without a value.
std::u16string CardText(const tagContactInfo& r) {
    std::u16string out = u"BEGIN:VCARD\nVERSION:2.1\n";
    Line(out, u"N", nullptr, r.chinesename);
    Line(out, u"FN", nullptr, r.chinesename);
    if (!r.businessphone1.empty()) Line(out, u"TEL", u"PREF;WORK", r.businessphone1);
    if (!r.businessphone2.empty()) Line(out, u"TEL", u"PREF;HOME", r.businessphone2);
    if (!r.homephone.empty()) Line(out, u"TEL", u"PREF;HOME", r.homephone);
    if (!r.mobilephone.empty()) Line(out, u"TEL", u"CELL;VOICE", r.mobilephone);
    Line(out, u"EMAIL", u"PREF;INTERNET", r.emailaddr);
    out += u"END:VCARD\n";
    return out;
}

// Slash and NUL cannot stand in a Unix file name, and "." and ".." name folders. "a/b" gives
// "a_b", and an empty name gives "card".
QString CardFileName(const std::string& chinesename) {
    QString name = QString::fromStdString(chinesename);
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    name.replace(QChar(u'\0'), QLatin1Char('_'));
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) name = QStringLiteral("card");
    return name;
}

// Returns an empty string when the folder cannot be made or cannot be limited to its owner.
QString CardMailFolder() {
    QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (cache.isEmpty()) cache = QDir::tempPath();
    const QString folder = cache + QStringLiteral("/temp");
    if (!QDir().mkpath(folder)) return {};
    if (!QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) return {};
    return folder;
}

}  // namespace contact

CContactCardConvertor::~CContactCardConvertor() { ClearContacts(); }

void CContactCardConvertor::SetPath(const QString& path, bool several) {
    m_path = path;
    m_several = several;
}

// The convertor owns this copy until ClearContacts, so the caller may free its record at once.
void CContactCardConvertor::AddContact(const tagContactInfo& record) { m_contacts.push_back(new tagContactInfo(record)); }

void CContactCardConvertor::SetContacts(const std::vector<tagContactInfo*>& list) {
    ClearContacts();
    for (const tagContactInfo* r : list)
        if (r) AddContact(*r);
}

void CContactCardConvertor::ClearContacts() {
    for (tagContactInfo* r : m_contacts) delete r;
    m_contacts.clear();
}

// With several files the buffer is emptied after each card; otherwise it gathers the cards for one
// write at the end. A failure stops the export but leaves the files already written, which stay in
// m_files. A one-file export records nothing in m_files.
bool CContactCardConvertor::Export(QWidget* owner) {
    m_files.clear();
    std::u16string buffer;
    QString folder = m_path;
    if (m_several && !folder.endsWith(QLatin1Char('/')) && !folder.endsWith(QLatin1Char('\\')))
        folder += QLatin1Char('/');
    for (const tagContactInfo* r : m_contacts) {
        buffer += contact::CardText(*r);
        if (!m_several) continue;
        const QString file = folder + contact::CardFileName(r->chinesename) + QStringLiteral(".vcf");
        if (!contact::WriteCardFile(file, buffer)) {
            contact::Prompter().Show(owner, "contact.warning.createfilefail", contact::IPrompter::Ok);
            return false;
        }
        buffer.clear();
        m_files.push_back(file);
    }
    if (!m_several && !contact::WriteCardFile(m_path, buffer)) {
        contact::Prompter().Show(owner, "contact.warning.createfilefail", contact::IPrompter::Ok);
        return false;
    }
    return true;
}

// Appends to out without clearing it.
void CContactCardConvertor::GetFileList(std::vector<QString>& out) const { out.insert(out.end(), m_files.begin(), m_files.end()); }
