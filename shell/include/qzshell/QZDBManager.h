#pragma once
// Saved sign-in passwords, one row per account, in pass.db under the user-data folder's
// Account folder (keyed with the user-data folder's store key). Passwords are kept sealed by
// the per-user data protection as Base64 text; without it nothing is saved and nothing is
// found.
#include <functional>
#include <memory>
#include <string>

class QObject;

class CQZDBManager {
public:
    // Rounds of the off-line check's verifier (PBKDF2-HMAC-SHA256).
    static constexpr int kVerifierRounds = 600000;

    CQZDBManager();
    // The connection goes with the last of this store and the work it gave the worker.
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
    // Drops the sealed password and the verifier of the account.
    bool ForgetPassword(const std::u16string& account, const std::u16string& domain);

    // The off-line check keeps a salted verifier of the password of an account that remembers
    // its password, apart from the sealed password. Deriving it takes a noticeable time: the
    // Later forms run on the password stores' worker thread, one after another in the order
    // given, and finish even when this store goes first. False without a database.
    bool SaveVerifier(const std::u16string& account, const std::u16string& password, const std::u16string& domain);
    // 1 the password matches the verifier, 0 it does not, -1 there is none for the account.
    // A match drops the verifier without `keep`, and with it replaces one of fewer rounds.
    int CheckVerifier(const std::u16string& account, const std::u16string& password, const std::u16string& domain,
                      bool keep = true);
    void SaveVerifierLater(const std::u16string& account, const std::u16string& password, const std::u16string& domain);
    // `done` gets CheckVerifier's answer on the UI thread, unless `context` is gone by then.
    void CheckVerifierLater(const std::u16string& account, const std::u16string& password,
                            const std::u16string& domain, bool keep, QObject* context, std::function<void(int)> done);
    // Returns once the worker has done what it was given.
    static void WaitForWorker();

    static std::string MakeVerifier(const std::u16string& password, int iterations = kVerifierRounds);
    // True when the password matches; `rounds` gets the verifier's rounds.
    static bool MatchVerifier(const std::string& verifier, const std::u16string& password, int* rounds = nullptr);

private:
    struct State;  // the connection, shared with the work given to the worker
    explicit CQZDBManager(std::shared_ptr<State> state) : m_state(std::move(state)) {}
    bool StoreVerifier(const std::string& account, const std::string& domain, const std::string& verifier);

    std::shared_ptr<State> m_state;
};
