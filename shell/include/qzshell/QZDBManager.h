#pragma once
// Saved sign-in passwords, one row per account, in pass.db under the user-data folder's
// Account folder. Passwords are kept sealed by the per-user data protection as Base64
// text; without it nothing is saved and nothing is found.
#include <memory>
#include <string>

#include "qzbase/CritSec.h"

class CDBBase;

class CQZDBManager {
public:
    CQZDBManager();
    ~CQZDBManager();

    // Connects and creates the missing tables; true when connected (an existing file
    // with both tables included).
    bool Open(const std::u16string& path);
    void Close();
    bool IsOpen() const;

    // False for an empty account or password, without a database or without protection.
    bool SavePassword(const std::u16string& account, const std::u16string& password, const std::u16string& domain);
    // True when the query ran; `password` is filled only from a row of that account and
    // domain that opens under this user's key.
    bool LoadPassword(const std::u16string& account, const std::u16string& domain, std::u16string& password);

    // The off-line check keeps a salted verifier (PBKDF2-HMAC-SHA256) of the last password
    // that signed in, apart from the sealed password; false without a database.
    bool SaveVerifier(const std::u16string& account, const std::u16string& password, const std::u16string& domain);
    // 1 the password matches the verifier, 0 it does not, -1 there is none for the account.
    int CheckVerifier(const std::u16string& account, const std::u16string& password, const std::u16string& domain);
    // Drops the sealed password of the account (its verifier stays).
    bool ForgetPassword(const std::u16string& account, const std::u16string& domain);
    static std::string MakeVerifier(const std::u16string& password, int iterations = 20000);
    static bool MatchVerifier(const std::string& verifier, const std::u16string& password);

private:
    CCritSec m_lock;
    std::unique_ptr<CDBBase> m_db;
    bool m_connected = false;
};
