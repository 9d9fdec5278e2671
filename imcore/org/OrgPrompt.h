#pragma once
// The message boxes and modal runs of the group and contact windows, in one place so that
// tests answer them. Boxes are titled "QZ". UI thread only.
#include <QString>

class QDialog;
class QWidget;

namespace talkhub::org {

class IOrgPrompt {
public:
    virtual ~IOrgPrompt() = default;
    // An information box with an OK button.
    virtual void Inform(QWidget* parent, const QString& text) = 0;
    // A yes/no question; true for yes.
    virtual bool AskYesNo(QWidget* parent, const QString& text) = 0;
    // Runs a dialog modally; its result (QDialog::Accepted for OK).
    virtual int RunModal(QDialog& dialog) = 0;
};

// The prompt in use: the one set, else message boxes of the desktop.
IOrgPrompt& OrgPrompt();
// Null restores the desktop's.
void SetOrgPrompt(IOrgPrompt* prompt);

// A language text by key.
QString OrgLang(const char* key);

}  // namespace talkhub::org
