/*
 * Gives the settings code a shared log, whole-file writing, language text and message boxes.
 * Callers reach the boxes through Prompter(), which hands out the object installed by SetPrompter
 * or, when none is set, a built-in one showing Qt message boxes.
 */
#include "setting/SettingCommon.h"

#include <QMessageBox>
#include <QSaveFile>

#include "qzbase/AppLog.h"
#include "qzui/QZSkin.h"

namespace setting {

CAppLog& Log() {
    static CAppLog* log = [] {
        auto* l = new CAppLog;
        l->inilog("setting");
        return l;
    }();
    return *log;
}

bool WriteWholeFile(const QString& path, const QByteArray& bytes) {
    QSaveFile out(path);
    // QSaveFile replaces the target only in commit(), so a failed open or a short write leaves the
    // old file as it was.
    if (out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size() && out.commit()) return true;
    Log().error("%s not written: %s", qPrintable(path), qPrintable(out.errorString()));
    return false;
}

QString LangText(const char* key) {
    return CQZSkin::GetInstance()->GetLangTextInfo(QString::fromUtf8(key));
}

namespace {

class CBoxPrompter : public IPrompter {
public:
    void Show(QWidget* owner, const char* key) override {
        ShowText(owner, LangText(key));
    }
    void ShowText(QWidget* owner, const QString& text) override {
        QMessageBox::information(owner, QStringLiteral("QZ"), text, QMessageBox::Ok);
    }
    bool Ask(QWidget* owner, const char* key) override {
        return QMessageBox::question(owner, QStringLiteral("QZ"), LangText(key), QMessageBox::Yes | QMessageBox::No) ==
               QMessageBox::Yes;
    }
};

IPrompter* g_prompter = nullptr;

}  // namespace

// Keeps a bare pointer without owning it: the object must stay alive while installed, and null
// brings back the built-in boxes.
void SetPrompter(IPrompter* prompter) { g_prompter = prompter; }

IPrompter& Prompter() {
    static CBoxPrompter box;
    return g_prompter ? *g_prompter : box;
}

}  // namespace setting
