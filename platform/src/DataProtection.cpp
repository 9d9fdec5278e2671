#include "qzplatform/DataProtection.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <qt6keychain/keychain.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <QThread>

#include <array>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

namespace qzplat {
namespace {

constexpr char kService[] = "QZ";
constexpr char kKeyName[] = "data-protection-key";
constexpr char kMagic[] = "QZP1";
constexpr int kMagicLen = 4;
constexpr int kKeyLen = 32;
constexpr int kNonceLen = 12;
constexpr int kTagLen = 16;
// The store answers in milliseconds; this only keeps a broken one from freezing us.
constexpr int kStoreTimeoutMs = 30000;

using Key = std::array<unsigned char, kKeyLen>;

std::mutex g_lock;
std::optional<Key> g_key;
// A failed fetch of Prefetch, told once to the next call instead of asking the store again.
bool g_prefetchFailed = false;

// The secret store is asked on one thread of its own, kept for the process's life: the
// store's connection and its callbacks stay bound to that thread, and a prefetch runs while
// the caller goes on. Its questions come through a queue of its own, not as Qt events, so
// the local event loop of a question never starts the next one. Made at the first question,
// ended with the application.
std::optional<Key> FetchKey();
const EVP_CIPHER* Gcm();

struct Question {
    std::promise<std::optional<Key>>* answer = nullptr;  // null: a prefetch
    bool stop = false;
};
// Never destroyed: a process that ends without ending its application leaves the thread
// waiting on them.
struct StoreThread {
    std::mutex lock;  // thread and questions
    std::condition_variable asked;
    std::deque<Question> questions;
    QThread* thread = nullptr;
    // The cipher's first fetch (the crypto library's set-up), made beside the question so that
    // the key's answer does not wait for it: when the first question is a prefetch.
    std::thread cipher;
    bool questioned = false;  // a question was put
};
StoreThread& Store() {
    static StoreThread* store = new StoreThread;
    return *store;
}

void Answer(const Question& q) {
    std::lock_guard<std::mutex> guard(g_lock);
    if (!q.answer) {
        if (!g_key) g_prefetchFailed = !FetchKey();
        return;
    }
    if (!g_key && g_prefetchFailed) {
        g_prefetchFailed = false;
        q.answer->set_value(std::nullopt);
        return;
    }
    q.answer->set_value(FetchKey());
}

void AnswerQuestions() {
    for (;;) {
        Question q;
        {
            StoreThread& store = Store();
            std::unique_lock<std::mutex> guard(store.lock);
            store.asked.wait(guard, [&store] { return !store.questions.empty(); });
            q = store.questions.front();
            store.questions.pop_front();
        }
        if (q.stop) return;
        Answer(q);
    }
}

void EndStoreThread() {
    StoreThread& store = Store();
    QThread* thread;
    std::thread cipher;
    {
        std::lock_guard<std::mutex> guard(store.lock);
        thread = store.thread;
        store.thread = nullptr;
        if (thread) store.questions.push_back(Question{nullptr, true});
        cipher = std::move(store.cipher);
    }
    if (cipher.joinable()) cipher.join();
    if (!thread) return;
    store.asked.notify_all();
    thread->wait();
    delete thread;
}

// Starts the store's thread when there is none. Under store.lock.
void StartStoreThread(StoreThread& store) {
    if (store.thread) return;
    static const bool endsWithTheApplication = (qAddPostRoutine(&EndStoreThread), true);
    (void)endsWithTheApplication;
    store.thread = QThread::create(&AnswerQuestions);
    store.thread->setObjectName(QStringLiteral("secret store"));
    store.thread->start();
}

// Puts the question to the store's thread, started when there is none; false without an
// application (the store cannot be asked then).
bool Ask(Question q) {
    StoreThread& store = Store();
    {
        std::lock_guard<std::mutex> guard(store.lock);
        if (!QCoreApplication::instance()) return false;
        StartStoreThread(store);
        if (!store.questioned && !q.answer) store.cipher = std::thread([] { Gcm(); });
        store.questioned = true;
        store.questions.push_back(q);
    }
    store.asked.notify_all();
    return true;
}

bool OnStoreThread() {
    StoreThread& store = Store();
    std::lock_guard<std::mutex> guard(store.lock);
    return store.thread && store.thread == QThread::currentThread();
}

// Runs one keychain job to its end.
bool RunJob(QKeychain::Job* job) {
    if (!QCoreApplication::instance()) return false;
    QEventLoop loop;
    bool done = false;
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&] {
        done = true;
        loop.quit();
    });
    QTimer::singleShot(kStoreTimeoutMs, &loop, &QEventLoop::quit);
    job->start();
    if (!done) loop.exec();
    return done;
}

std::optional<Key> ReadKey(bool* notFound) {
    QKeychain::ReadPasswordJob job(QString::fromLatin1(kService));
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    job.setKey(QString::fromLatin1(kKeyName));
    if (!RunJob(&job)) return std::nullopt;
    *notFound = job.error() == QKeychain::EntryNotFound;
    if (job.error() != QKeychain::NoError) return std::nullopt;
    QByteArray data = job.binaryData();
    if (data.size() != kKeyLen) return std::nullopt;
    Key key;
    std::copy(data.begin(), data.end(), key.begin());
    return key;
}

bool WriteKey(const Key& key) {
    QKeychain::WritePasswordJob job(QString::fromLatin1(kService));
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    job.setKey(QString::fromLatin1(kKeyName));
    job.setBinaryData(QByteArray(reinterpret_cast<const char*>(key.data()), kKeyLen));
    return RunJob(&job) && job.error() == QKeychain::NoError;
}

// The kept key, else the stored one, else a new one that is stored first. Under g_lock.
std::optional<Key> FetchKey() {
    if (g_key) return g_key;
    bool notFound = false;
    std::optional<Key> key = ReadKey(&notFound);
    if (!key && notFound) {
        Key fresh;
        if (RAND_bytes(fresh.data(), kKeyLen) != 1) return std::nullopt;
        if (!WriteKey(fresh)) return std::nullopt;
        // Read back, so two processes that raced agree on the stored key.
        key = ReadKey(&notFound);
    }
    if (key) g_key = key;
    return key;
}

std::optional<Key> GetKey() {
    {
        std::lock_guard<std::mutex> guard(g_lock);
        if (g_key) return g_key;
    }
    if (OnStoreThread()) {
        std::lock_guard<std::mutex> guard(g_lock);
        return FetchKey();
    }
    std::promise<std::optional<Key>> answer;
    std::future<std::optional<Key>> key = answer.get_future();
    if (!Ask(Question{&answer})) return std::nullopt;
    return key.get();
}

// Fetched once: the implicit fetch of every use costs more than sealing a short text.
const EVP_CIPHER* Gcm() {
    static EVP_CIPHER* const cipher = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
    return cipher ? cipher : EVP_aes_256_gcm();
}

bool Seal(const Key& key, const QByteArray& plain, QByteArray& out) {
    unsigned char nonce[kNonceLen];
    if (RAND_bytes(nonce, kNonceLen) != 1) return false;
    out.resize(kMagicLen + kNonceLen + plain.size() + kTagLen);
    auto* p = reinterpret_cast<unsigned char*>(out.data());
    std::copy(kMagic, kMagic + kMagicLen, p);
    std::copy(nonce, nonce + kNonceLen, p + kMagicLen);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    if (!ctx) return false;
    int len = 0;
    bool ok = EVP_EncryptInit_ex(ctx, Gcm(), nullptr, nullptr, nullptr) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceLen, nullptr) == 1 &&
              EVP_EncryptInit_ex(ctx, nullptr, nullptr, key.data(), nonce) == 1 &&
              EVP_EncryptUpdate(ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(kMagic), kMagicLen) == 1 &&
              EVP_EncryptUpdate(ctx, p + kMagicLen + kNonceLen, &len,
                                reinterpret_cast<const unsigned char*>(plain.constData()), int(plain.size())) == 1 &&
              EVP_EncryptFinal_ex(ctx, p + kMagicLen + kNonceLen + len, &len) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, kTagLen, p + out.size() - kTagLen) == 1;
    EVP_CIPHER_CTX_free(ctx);
    return ok;
}

bool Open(const Key& key, const QByteArray& in, QByteArray& plain) {
    if (in.size() < kMagicLen + kNonceLen + kTagLen || !in.startsWith(kMagic)) return false;
    const auto* p = reinterpret_cast<const unsigned char*>(in.constData());
    const int textLen = int(in.size()) - kMagicLen - kNonceLen - kTagLen;
    QByteArray out(textLen, '\0');
    unsigned char tag[kTagLen];
    std::copy(p + in.size() - kTagLen, p + in.size(), tag);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    if (!ctx) return false;
    int len = 0;
    bool ok = EVP_DecryptInit_ex(ctx, Gcm(), nullptr, nullptr, nullptr) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceLen, nullptr) == 1 &&
              EVP_DecryptInit_ex(ctx, nullptr, nullptr, key.data(), p + kMagicLen) == 1 &&
              EVP_DecryptUpdate(ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(kMagic), kMagicLen) == 1 &&
              EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &len, p + kMagicLen + kNonceLen,
                                textLen) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, kTagLen, tag) == 1 &&
              EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + len, &len) == 1;
    EVP_CIPHER_CTX_free(ctx);
    if (ok) plain = out;
    return ok;
}

QByteArray DecodeSealed(const QString& text) {
    auto r = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!r || !r.decoded.startsWith(kMagic)) return {};
    return r.decoded;
}

}  // namespace

bool CDataProtection::Protect(const QByteArray& plain, QString& sealed) {
    std::optional<Key> key = GetKey();
    QByteArray out;
    if (!key || !Seal(*key, plain, out)) return false;
    sealed = QString::fromLatin1(out.toBase64());
    return true;
}

bool CDataProtection::Unprotect(const QString& sealed, QByteArray& plain) {
    QByteArray in = DecodeSealed(sealed);
    if (in.isEmpty()) return false;
    std::optional<Key> key = GetKey();
    return key && Open(*key, in, plain);
}

bool CDataProtection::IsSealedForm(const QString& text) {
    QByteArray in = DecodeSealed(text);
    return in.size() >= kMagicLen + kNonceLen + kTagLen;
}

bool CDataProtection::IsAvailable() { return GetKey().has_value(); }

void CDataProtection::StartThread() {
    StoreThread& store = Store();
    std::lock_guard<std::mutex> guard(store.lock);
    StartStoreThread(store);
}

void CDataProtection::Prefetch() {
    {
        std::lock_guard<std::mutex> guard(g_lock);
        if (g_key) return;
    }
    Ask(Question{});
}

void CDataProtection::ForgetKey() {
    std::lock_guard<std::mutex> guard(g_lock);
    g_prefetchFailed = false;
    if (g_key) OPENSSL_cleanse(g_key->data(), g_key->size());
    g_key.reset();
}

QString ProtectSettingValue(const QString& plain) {
    QString sealed;
    if (plain.isEmpty() || !CDataProtection::Protect(plain.toUtf8(), sealed)) return {};
    return sealed;
}

QString ReadSettingValue(const QString& stored) {
    if (!CDataProtection::IsSealedForm(stored)) return stored;
    QByteArray plain;
    if (!CDataProtection::Unprotect(stored, plain)) return {};
    return QString::fromUtf8(plain);
}

}  // namespace qzplat
