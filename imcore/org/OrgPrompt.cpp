/*
 * Routes the message boxes and modal runs of the windows through one replaceable object, with the
 * desktop's own boxes as the fallback, and fetches language texts from the skin.
 */
#include "OrgPrompt.h"

#include <QDialog>
#include <QMessageBox>

#include "qzui/QZSkin.h"

namespace talkhub::org {

namespace {

class DesktopPrompt : public IOrgPrompt {
public:
    void Inform(QWidget* parent, const QString& text) override {
        QMessageBox::information(parent, QStringLiteral("QZ"), text);
    }
    bool AskYesNo(QWidget* parent, const QString& text) override {
        return QMessageBox::question(parent, QStringLiteral("QZ"), text, QMessageBox::Yes | QMessageBox::No) ==
               QMessageBox::Yes;
    }
    int RunModal(QDialog& dialog) override { return dialog.exec(); }
};

DesktopPrompt g_desktop;
IOrgPrompt* g_prompt = nullptr;

}  // namespace

IOrgPrompt& OrgPrompt() { return g_prompt ? *g_prompt : g_desktop; }
// The pointer is kept, not owned: a prompt set here must outlive its use or be replaced by null
// first.
void SetOrgPrompt(IOrgPrompt* prompt) { g_prompt = prompt; }

QString OrgLang(const char* key) { return CQZSkin::GetInstance()->GetLangTextInfo(QString::fromLatin1(key)); }

}  // namespace talkhub::org
