/*
 * Keeps account passwords in a local database, sealed by the platform's data protection, next to a
 * salted PBKDF2 verifier that can confirm a typed password. Open comes first: saving, loading,
 * checking and forgetting fail while the store is not connected. The database and its lock sit in
 * a state object shared with queued jobs, so a job can finish after the manager that posted it is
 * gone. Verifier derivations are slow by design and run outside the lock; the Later methods also
 * move them to a worker thread, and the result of a check returns through the application's event
 * loop.
 */
#include "qzshell/QZDBManager.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "ShellLog.h"
#include "qzbase/CritSec.h"
#include "qzbase/DBBase.h"
#include "qzbase/JobQueue.h"
#include "qzbase/QZText.h"
#include "qzplatform/DataProtection.h"

using qzshell::Log;

// Held by shared_ptr: the manager owns one reference and each queued job another. Statements on db
// run under lock, since the worker and the callers' threads use the same connection.
struct CQZDBManager::State {
    CCritSec lock;
    CDBBase db;
    bool connected = false;
};

namespace {
// The one worker of the password stores: the verifiers' derivations, in the order given. It
// ends with the process, after what it was given.
CJobQueue& Worker() {
    static CJobQueue worker;
    return worker;
}
}  // namespace

CQZDBManager::CQZDBManager() : m_state(std::make_shared<State>()) {}

CQZDBManager::~CQZDBManager() = default;

void CQZDBManager::WaitForWorker() { Worker().Wait(); }

bool CQZDBManager::Open(const std::u16string& path) {
    CAutoLock lock(&m_state->lock);
    m_state->connected = m_state->db.Connect(path.c_str());
    if (!m_state->connected) {
        Log().error("CQZDBManager::Open: cannot open the password store");
        return false;
    }
    bool ok = true;
    if (!m_state->db.IsExistsTable("pass"))
        ok = m_state->db.ExecuteSql("CREATE TABLE pass (account NVARCHAR(200), password NVARCHAR(200), domain NVARCHAR(200))") && ok;
    // The off-line verifier's column, added to stores made before it.
    CDBQuery probe;
    // LIMIT 0 fetches no rows, so the query fails only if it cannot be prepared or run, as when
    // the column is missing. A table just created above lacks the column too, so this step must
    // stay after the CREATE.
    if (!m_state->db.SelectSql("SELECT verifier FROM pass LIMIT 0", {}, probe))
        ok = m_state->db.ExecuteSql("ALTER TABLE pass ADD COLUMN verifier TEXT") && ok;
    if (!m_state->db.IsExistsTable("update_info"))
        ok = m_state->db.ExecuteSql("CREATE TABLE update_info (update_id INT, update_time INT)") && ok;
    if (!ok) Log().error("CQZDBManager::Open: cannot create the tables");
    // The answer is the connection: a store made earlier has both tables already.
    return m_state->connected;
}

void CQZDBManager::Close() {
    CAutoLock lock(&m_state->lock);
    m_state->db.Close();
    m_state->connected = false;
}

bool CQZDBManager::IsOpen() const { return m_state->connected; }

bool CQZDBManager::SavePassword(const std::u16string& account, const std::u16string& password,
                                const std::u16string& domain) {
    if (account.empty() || password.empty()) return false;
    CAutoLock lock(&m_state->lock);
    if (!m_state->connected) return false;
    QString sealed;
    // Sealing comes before any SQL, so a failure here leaves the stored row as it was.
    if (!qzplat::CDataProtection::Protect(QString::fromStdU16String(password).toUtf8(), sealed)) {
        Log().error("CQZDBManager::SavePassword: no data protection; the password is not saved");
        return false;
    }
    std::string acc = QZ_Base::UnicodeToUtf8(account), dom = QZ_Base::UnicodeToUtf8(domain);
    std::string pw = sealed.toStdString();
    // Update first, then insert if the account has no row. The first three values fill the UPDATE,
    // the next three the INSERT, the last one the NOT EXISTS test; a new placeholder must keep
    // that order. Rows are matched by account alone: saving one account under domain A and then B
    // leaves one row, with domain B, and a load for A finds nothing. The verifier is not touched.
    return m_state->db.ExecuteSql(
        "UPDATE pass SET domain = ?, password = ? WHERE account = ?;"
        "INSERT INTO pass (account, password, domain) SELECT ?, ?, ? "
        "WHERE NOT EXISTS (SELECT 1 FROM pass WHERE account = ?);",
        {dom, pw, acc, acc, pw, dom, acc});
}

// True means that the query ran, not that a password was found. With no matching row, or one that
// cannot be unsealed, password keeps the value it came in with, so the caller should pass it empty
// and test it afterwards.
bool CQZDBManager::LoadPassword(const std::u16string& account, const std::u16string& domain, std::u16string& password) {
    CAutoLock lock(&m_state->lock);
    if (!m_state->connected) return false;
    CDBQuery query;
    if (!m_state->db.SelectSql("SELECT password FROM pass WHERE account = ? AND domain = ?",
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

namespace {
// Two lower-case digits a byte, high half first: 0x3a becomes "3a", and a 16-byte salt becomes 32
// characters.
std::string Hex(const unsigned char* data, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 0xF];
    }
    return out;
}
// Odd lengths are refused before out is touched; empty text gives empty out and true. A failure
// midway leaves the bytes converted so far, so out counts only when the result is true.
bool Unhex(const std::string& text, std::string& out) {
    if (text.size() % 2) return false;
    out.clear();
    for (size_t i = 0; i < text.size(); i += 2) {
        unsigned v = 0;
        if (std::sscanf(text.substr(i, 2).c_str(), "%2x", &v) != 1) return false;
        out += char(v);
    }
    return true;
}
// The password is hashed as UTF-8 and the salt as raw bytes with an explicit length, so zero bytes
// in the salt count. Changing the encoding or the hash would make stored verifiers stop matching.
bool Derive(const std::u16string& password, const std::string& salt, int iterations, unsigned char* out, size_t n) {
    const std::string pw = QZ_Base::UnicodeToUtf8(password);
    return PKCS5_PBKDF2_HMAC(pw.data(), int(pw.size()), reinterpret_cast<const unsigned char*>(salt.data()),
                             int(salt.size()), iterations, EVP_sha256(), int(n), out) == 1;
}
}  // namespace

// The salt is new on each call, so one password gives a different text every time; compare through
// MatchVerifier, not as strings. An empty result means that the random source or the derivation
// failed.
std::string CQZDBManager::MakeVerifier(const std::u16string& password, int iterations) {
    unsigned char salt[16], hash[32];
    if (RAND_bytes(salt, sizeof salt) != 1) return {};
    if (!Derive(password, std::string(reinterpret_cast<char*>(salt), sizeof salt), iterations, hash, sizeof hash))
        return {};
    return "pbkdf2-sha256$" + std::to_string(iterations) + "$" + Hex(salt, sizeof salt) + "$" + Hex(hash, sizeof hash);
}

// Splits the text at its '$' signs. In "pbkdf2-sha256$1000$ab$cd" the prefix takes 14 characters,
// a is 18 and b is 21, so the count is "1000" and the salt "ab"; the hash "cd" is then refused
// because it is not 32 bytes long. The count comes from the text, so verifiers made with another
// count still match.
bool CQZDBManager::MatchVerifier(const std::string& verifier, const std::u16string& password, int* rounds) {
    const std::string prefix = "pbkdf2-sha256$";
    if (verifier.rfind(prefix, 0) != 0) return false;
    auto a = verifier.find('$', prefix.size());
    auto b = a == std::string::npos ? a : verifier.find('$', a + 1);
    if (b == std::string::npos) return false;
    int iterations = std::atoi(verifier.substr(prefix.size(), a - prefix.size()).c_str());
    std::string salt, expected;
    // A count far past the current one is not a verifier of ours: it would only stall the check.
    if (iterations <= 0 || iterations > 20 * kVerifierRounds || !Unhex(verifier.substr(a + 1, b - a - 1), salt) ||
        !Unhex(verifier.substr(b + 1), expected) || expected.size() != 32)
        return false;
    unsigned char hash[32];
    if (!Derive(password, salt, iterations, hash, sizeof hash)) return false;
    // Set before the comparison, so a wrong password reports the count too; malformed text leaves
    // it alone.
    if (rounds) *rounds = iterations;
    // Compares in time that does not depend on where the bytes differ. The length test above
    // guarantees 32 bytes to read.
    return CRYPTO_memcmp(hash, expected.data(), sizeof hash) == 0;
}

// Takes UTF-8 text. An existing row keeps its password; a new row gets an empty one, so a verifier
// can be stored without a saved password.
bool CQZDBManager::StoreVerifier(const std::string& acc, const std::string& dom, const std::string& verifier) {
    CAutoLock lock(&m_state->lock);
    if (!m_state->connected) return false;
    return m_state->db.ExecuteSql(
        "UPDATE pass SET domain = ?, verifier = ? WHERE account = ?;"
        "INSERT INTO pass (account, password, domain, verifier) SELECT ?, '', ?, ? "
        "WHERE NOT EXISTS (SELECT 1 FROM pass WHERE account = ?);",
        {dom, verifier, acc, acc, dom, verifier, acc});
}

bool CQZDBManager::SaveVerifier(const std::u16string& account, const std::u16string& password,
                                const std::u16string& domain) {
    if (account.empty() || password.empty()) return false;
    // Derived before StoreVerifier takes the lock, so other database calls do not wait for it.
    const std::string verifier = MakeVerifier(password);
    if (verifier.empty()) return false;
    return StoreVerifier(QZ_Base::UnicodeToUtf8(account), QZ_Base::UnicodeToUtf8(domain), verifier);
}

// Returns 1 for a match, 0 for no match, and -1 when there is nothing to compare with: no
// connection, a failed query, no row or an empty verifier.
int CQZDBManager::CheckVerifier(const std::u16string& account, const std::u16string& password,
                                const std::u16string& domain, bool keep) {
    const std::string acc = QZ_Base::UnicodeToUtf8(account), dom = QZ_Base::UnicodeToUtf8(domain);
    std::string verifier;
    {
        // The lock covers only the read. The derivation below runs without it, and the connection
        // is tested again before any later write because Close may have come in between.
        CAutoLock lock(&m_state->lock);
        if (!m_state->connected) return -1;
        CDBQuery query;
        if (!m_state->db.SelectSql("SELECT verifier FROM pass WHERE account = ? AND domain = ?", {acc, dom}, query) ||
            query.Eof())
            return -1;
        verifier = query.GetStringField(0);
    }
    if (verifier.empty()) return -1;
    int rounds = 0;
    if (!MatchVerifier(verifier, password, &rounds)) return 0;
    if (!keep) {
        CAutoLock lock(&m_state->lock);
        if (m_state->connected)
            m_state->db.ExecuteSql("UPDATE pass SET verifier = NULL WHERE account = ? AND domain = ?", {acc, dom});
    } else if (rounds < kVerifierRounds) {
        // One made before the current count: replaced now that the password is at hand.
        const std::string fresh = MakeVerifier(password);
        // If no new verifier can be made the old one stays, and the answer is still a match.
        if (!fresh.empty()) StoreVerifier(acc, dom, fresh);
    }
    return 1;
}

void CQZDBManager::SaveVerifierLater(const std::u16string& account, const std::u16string& password,
                                     const std::u16string& domain) {
    // The init-capture makes a non-const copy, which together with mutable lets the job overwrite
    // its password with zeros once it is used.
    Worker().Post([state = m_state, account, password = std::u16string(password), domain]() mutable {
        CQZDBManager(state).SaveVerifier(account, password, domain);
        std::fill(password.begin(), password.end(), u'\0');
    });
}

void CQZDBManager::CheckVerifierLater(const std::u16string& account, const std::u16string& password,
                                      const std::u16string& domain, bool keep, QObject* context,
                                      std::function<void(int)> done) {
    Worker().Post([state = m_state, account, password = std::u16string(password), domain, keep,
                         guard = QPointer<QObject>(context), done = std::move(done)]() mutable {
        const int result = CQZDBManager(state).CheckVerifier(account, password, domain, keep);
        std::fill(password.begin(), password.end(), u'\0');
        // The job runs on the worker, so done is queued to the application object's thread.
        // Without an application object, done is not called.
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(
                app, [guard, done, result] {
                    // QPointer turns null when context is destroyed, so a late result is dropped.
                    // A null context therefore means that done never runs.
                    if (guard) done(result);
                },
                Qt::QueuedConnection);
    });
}

bool CQZDBManager::ForgetPassword(const std::u16string& account, const std::u16string& domain) {
    CAutoLock lock(&m_state->lock);
    if (!m_state->connected) return false;
    return m_state->db.ExecuteSql("UPDATE pass SET password = '', verifier = NULL WHERE account = ? AND domain = ?",
                            {QZ_Base::UnicodeToUtf8(account), QZ_Base::UnicodeToUtf8(domain)});
}
