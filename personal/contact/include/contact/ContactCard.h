#pragma once
// vCard 2.1 cards of contacts: one file per contact into a folder, or all cards in one file.
#include <string>
#include <vector>

#include <QString>

#include "qzmodule/QZContactTypes.h"

class QWidget;

namespace contact {
// The card text of a record, lines ending with "\n"; line breaks inside values become spaces.
std::u16string CardText(const tagContactInfo& record);
// The file name (without ".vcf") of a card: "/" and NUL replaced, "", "." and ".." renamed.
QString CardFileName(const std::string& chinesename);
// The private folder of mailed cards (temp under the cache folder, mode 0700); empty when it
// cannot be made.
QString CardMailFolder();
// Writes a text with LF line ends as CR LF in the ANSI code page, replacing the file.
bool WriteCardFile(const QString& path, const std::u16string& text);
}  // namespace contact

class CContactCardConvertor {
public:
    CContactCardConvertor() = default;
    virtual ~CContactCardConvertor();
    CContactCardConvertor(const CContactCardConvertor&) = delete;
    CContactCardConvertor& operator=(const CContactCardConvertor&) = delete;

    void SetPath(const QString& path, bool several);
    void AddContact(const tagContactInfo& record);
    void SetContacts(const std::vector<tagContactInfo*>& list);
    void ClearContacts();
    // Writes the cards; a file that cannot be made shows "contact.warning.createfilefail"
    // and stops. False then.
    bool Export(QWidget* owner = nullptr);
    void GetFileList(std::vector<QString>& out) const;

    const QString& Path() const { return m_path; }
    bool Several() const { return m_several; }
    size_t ContactCount() const { return m_contacts.size(); }

private:
    QString m_path;
    bool m_several = false;
    std::vector<tagContactInfo*> m_contacts;
    std::vector<QString> m_files;
};
