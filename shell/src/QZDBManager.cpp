#include "qzshell/QZDBManager.h"

#include <QString>

#include "ShellLog.h"
#include "qzbase/DBBase.h"
#include "qzbase/QZText.h"
#include "qzplatform/DataProtection.h"

using qzshell::Log;

CQZDBManager::CQZDBManager() : m_db(std::make_unique<CDBBase>()) {}

CQZDBManager::~CQZDBManager() { Close(); }

bool CQZDBManager::Open(const std::u16string& path) {
    CAutoLock lock(&m_lock);
    m_connected = m_db->Connect(path.c_str());
    if (!m_connected) {
        Log().error("CQZDBManager::Open: cannot open the password store");
        return false;
    }
    bool ok = true;
    if (!m_db->IsExistsTable("pass"))
        ok = m_db->ExecuteSql("CREATE TABLE pass (account NVARCHAR(200), password NVARCHAR(200), domain NVARCHAR(200))") && ok;
    if (!m_db->IsExistsTable("update_info"))
        ok = m_db->ExecuteSql("CREATE TABLE update_info (update_id INT, update_time INT)") && ok;
    if (!ok) Log().error("CQZDBManager::Open: cannot create the tables");
    // The answer is the connection: a store made earlier has both tables already.
    return m_connected;
}

void CQZDBManager::Close() {
    CAutoLock lock(&m_lock);
    if (m_db) m_db->Close();
    m_connected = false;
}

bool CQZDBManager::IsOpen() const { return m_connected; }

bool CQZDBManager::SavePassword(const std::u16string& account, const std::u16string& password,
                                const std::u16string& domain) {
    if (account.empty() || password.empty()) return false;
    CAutoLock lock(&m_lock);
    if (!m_connected) return false;
    QString sealed;
    if (!qzplat::CDataProtection::Protect(QString::fromStdU16String(password).toUtf8(), sealed)) {
        Log().error("CQZDBManager::SavePassword: no data protection; the password is not saved");
        return false;
    }
    std::string acc = QZ_Base::UnicodeToUtf8(account), dom = QZ_Base::UnicodeToUtf8(domain);
    std::string pw = sealed.toStdString();
    return m_db->ExecuteSql(
        "UPDATE pass SET domain = ?, password = ? WHERE account = ?;"
        "INSERT INTO pass (account, password, domain) SELECT ?, ?, ? "
        "WHERE NOT EXISTS (SELECT 1 FROM pass WHERE account = ?);",
        {dom, pw, acc, acc, pw, dom, acc});
}

bool CQZDBManager::LoadPassword(const std::u16string& account, const std::u16string& domain, std::u16string& password) {
    CAutoLock lock(&m_lock);
    if (!m_connected) return false;
    CDBQuery query;
    if (!m_db->SelectSql("SELECT password FROM pass WHERE account = ? AND domain = ?",
                         {QZ_Base::UnicodeToUtf8(account), QZ_Base::UnicodeToUtf8(domain)}, query))
        return false;
    if (!query.Eof()) {
        QByteArray plain;
        // A row sealed under another key (another user or machine) counts as not found.
        if (qzplat::CDataProtection::Unprotect(QString::fromStdString(query.GetStringField(0)), plain))
            password = QString::fromUtf8(plain).toStdU16String();
    }
    return true;
}
