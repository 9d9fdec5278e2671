#include "qzshell/StoreKeys.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <QByteArray>

#include <cerrno>
#include <string>

#include "ShellLog.h"
#include "qzbase/QZPath.h"
#include "qzbase/QZText.h"
#include "qzbase/StoreKeys.h"
#include "qzplatform/DataProtection.h"
#include "qzui/QZSkin.h"

using qzshell::Log;
using QZ_Base::UnicodeToUtf8;

namespace {

std::string WithSlash(std::string folder) {
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

void Wipe(std::string& s) {
    OPENSSL_cleanse(s.data(), s.size());
    s.clear();
}

void Wipe(QByteArray& b) {
    OPENSSL_cleanse(b.data(), size_t(b.size()));
    b.clear();
}

// The text of the key file; false with errno when it cannot be read.
bool ReadKeyFile(const std::string& file, std::string& text) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    char buf[1024];
    text.clear();
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0 && text.size() < 4096) text.append(buf, size_t(n));
    const int saved = errno;
    ::close(fd);
    errno = saved;
    if (n < 0) return false;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    return true;
}

// Writes a new key file; never over one that is there. False with errno EEXIST when another
// was made meanwhile.
bool WriteNewKeyFile(const std::string& file, const QString& sealed) {
    const std::string tmp = file + ".new" + std::to_string(::getpid());
    ::unlink(tmp.c_str());
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    ::fchmod(fd, 0600);
    const std::string text = sealed.toStdString() + "\n";
    bool ok = ::write(fd, text.data(), text.size()) == ssize_t(text.size()) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    int saved = 0;
    if (ok) {
        ok = ::link(tmp.c_str(), file.c_str()) == 0;
        // A file system without hard links: the folder is ours and checked just before.
        if (!ok && (errno == EPERM || errno == ENOTSUP) && ::access(file.c_str(), F_OK) != 0)
            ok = ::rename(tmp.c_str(), file.c_str()) == 0;
        saved = errno;
    }
    ::unlink(tmp.c_str());
    if (ok) {
        const std::string folder = file.substr(0, file.rfind('/') + 1);
        const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
    }
    errno = saved;
    return ok;
}

// The folder's key from its key file, made there when there is none.
CStoreKeys::Result LoadOrMakeKey(const std::string& folder, std::string& key) {
    const std::string file = WithSlash(folder) + CStoreKeys::kKeyFile;
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::string text;
        if (ReadKeyFile(file, text)) {
            QByteArray plain;
            if (!qzplat::CDataProtection::Unprotect(QString::fromLatin1(text.c_str()), plain)) {
                if (!qzplat::CDataProtection::IsAvailable()) return CStoreKeys::kNoKeyStore;
                Log().error("CStoreKeys: the key of %s cannot be opened", folder.c_str());
                return CStoreKeys::kUnreadable;
            }
            if (plain.size() != int(QZ_Base::kStoreKeySize)) {
                Wipe(plain);
                Log().error("CStoreKeys: the key of %s is not a key", folder.c_str());
                return CStoreKeys::kUnreadable;
            }
            key.assign(plain.constData(), size_t(plain.size()));
            Wipe(plain);
            return CStoreKeys::kReady;
        }
        if (errno != ENOENT) {
            Log().error("CStoreKeys: the key file of %s cannot be read (%d)", folder.c_str(), errno);
            return CStoreKeys::kUnreadable;
        }
        QByteArray fresh(int(QZ_Base::kStoreKeySize), '\0');
        if (RAND_bytes(reinterpret_cast<unsigned char*>(fresh.data()), fresh.size()) != 1) return CStoreKeys::kUnreadable;
        QString sealed;
        if (!qzplat::CDataProtection::Protect(fresh, sealed)) {
            Wipe(fresh);
            return CStoreKeys::kNoKeyStore;
        }
        if (WriteNewKeyFile(file, sealed)) {
            key.assign(fresh.constData(), size_t(fresh.size()));
            Wipe(fresh);
            Log().notice("CStoreKeys: a key was made for %s", folder.c_str());
            return CStoreKeys::kReady;
        }
        Wipe(fresh);
        if (errno != EEXIST) {
            Log().error("CStoreKeys: the key file of %s cannot be written (%d)", folder.c_str(), errno);
            return CStoreKeys::kNoFolder;
        }
        // Made meanwhile: that one is the key.
    }
    return CStoreKeys::kUnreadable;
}

// The key kept in `keyFolder`, given to `folder` (and to `alsoFolderOnly` for its own files);
// without it they stay locked.
CStoreKeys::Result GiveKey(const std::u16string& keyFolder, const std::u16string& folder,
                           const std::u16string& alsoFolderOnly = {}) {
    std::string key;
    const CStoreKeys::Result result = LoadOrMakeKey(UnicodeToUtf8(keyFolder), key);
    QZ_Base::SetFolderStoreKey(folder, key, QZ_Base::StoreKeyScope::Tree);
    if (!alsoFolderOnly.empty()) QZ_Base::SetFolderStoreKey(alsoFolderOnly, key, QZ_Base::StoreKeyScope::FolderOnly);
    Wipe(key);
    return result;
}

std::u16string WithoutSlash(std::u16string s) {
    while (s.size() > 1 && s.back() == u'/') s.pop_back();
    return s;
}

}  // namespace

CStoreKeys::Result CStoreKeys::OpenUserData() {
    // From here on no store opens without its folder's key.
    QZ_Base::RequireStoreKeys(true);
    const std::u16string data = WithoutSlash(QZ_Base::GetUserFilesPath());
    if (data.empty()) return kNoFolder;
    // The user-data folder itself only when it is not the program's folder.
    if (data != WithoutSlash(QZ_Base::GetAppPath()) && !QZ_Base::MakePrivateFolder(data)) return kNoFolder;
    for (const char16_t* sub : {u"Account", u"conf", u"db", u"log", u"file_cache"})
        if (!QZ_Base::MakePrivateFolder(QZ_Base::UserFilePath(sub))) return kNoFolder;
    // The knowledge library and everything else there; pass.db beside the account folders,
    // each of which has a key of its own. The key file is in Account/, which a move of the
    // user data takes along whole.
    const std::u16string accounts = QZ_Base::UserFilePath(u"Account");
    return GiveKey(accounts, data, accounts);
}

CStoreKeys::Result CStoreKeys::OpenAccount(const std::u16string& folder) {
    if (folder.empty() || !QZ_Base::MakePrivateFolder(WithoutSlash(folder))) return kNoFolder;
    return GiveKey(WithoutSlash(folder), WithoutSlash(folder));
}

QString CStoreKeys::Message(Result result) {
    auto text = [](const char* key, const char* fallback) {
        const QString found = CQZSkin::GetInstance()->GetLangTextInfo(QString::fromLatin1(key));
        return found.isEmpty() || found == QLatin1String(key) ? QString::fromUtf8(fallback) : found;
    };
    switch (result) {
    case kReady: return {};
    case kNoKeyStore:
        return text("qz.storekey.nokeystore",
                    "QZ keeps its local data encrypted under a key that the desktop's secret store "
                    "(Secret Service) holds, and the secret store cannot be reached. Start the desktop's "
                    "keyring and start QZ again.");
    case kUnreadable:
        return text("qz.storekey.unreadable",
                    "The key of QZ's local data cannot be opened: it was made by another user, or the "
                    "desktop's secret store was reset. Nothing was changed.");
    case kNoFolder:
        return text("qz.storekey.nofolder", "QZ cannot write its data folder.");
    }
    return {};
}
