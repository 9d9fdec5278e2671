#pragma once
// The per-user data protection of saved passwords and tokens.
//
// A random 256-bit key of the user lives in the desktop's secret store (Secret Service,
// through QtKeychain); data is sealed with AES-256-GCM under that key and kept as Base64
// text. Without a reachable secret store nothing can be protected or unprotected: the
// calls fail and callers store nothing. There is never a plaintext fallback.
//
// The first call fetches (or makes) the key and needs a Qt application object; the store is
// asked on a thread of its own, and the call waits until it answers. Later calls use the key
// kept in memory.
#include <QByteArray>
#include <QString>

namespace qzplat {

class CDataProtection {
public:
    // The sealed form of `plain`, as Base64 text. False when no key is available.
    static bool Protect(const QByteArray& plain, QString& sealed);
    // False for text that is not a sealed form, was sealed under another key or was changed.
    static bool Unprotect(const QString& sealed, QByteArray& plain);
    // True when `text` has the shape of a sealed form (it may still fail to open).
    static bool IsSealedForm(const QString& text);
    // Whether a key can be had now (fetches it when none is kept).
    static bool IsAvailable();
    // Starts fetching (or making) the key, so that the store answers while the caller goes
    // on; the next call that needs the key waits for that fetch and takes its result, a
    // failure too (the store is not asked twice). Needs a Qt application object; nothing
    // when a key is kept.
    static void Prefetch();
    // Starts the thread that asks the secret store, asking nothing yet (no application is
    // needed), so that the first question finds it running.
    static void StartThread();
    // Drops the kept key, so the next call asks the secret store again.
    static void ForgetKey();
};

// Settings values that another library may read (a password in config.ini): the sealed
// form, or an empty text when nothing can be protected.
QString ProtectSettingValue(const QString& plain);
// A sealed value opened; a value written in the clear before protection existed is read
// as it stands. A sealed value that cannot be opened reads as empty.
QString ReadSettingValue(const QString& stored);

}  // namespace qzplat
