#include "setting/SettingCommon.h"

#include <QMessageBox>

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

QString LangText(const char* key) {
    return CQZSkin::GetInstance()->GetLangTextInfo(QString::fromUtf8(key));
}

namespace {

class CBoxPrompter : public IPrompter {
public:
    void Show(QWidget* owner, const char* key) override {
        QMessageBox::information(owner, QStringLiteral("QZ"), LangText(key), QMessageBox::Ok);
    }
};

IPrompter* g_prompter = nullptr;

}  // namespace

void SetPrompter(IPrompter* prompter) { g_prompter = prompter; }

IPrompter& Prompter() {
    static CBoxPrompter box;
    return g_prompter ? *g_prompter : box;
}

}  // namespace setting
