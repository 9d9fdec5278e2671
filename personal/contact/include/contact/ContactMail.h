#pragma once
// Cards by mail: xdg-email opens the desktop's compose window with the card files attached.
#include <vector>

#include <QString>
#include <QStringList>

class QWidget;

namespace contact {

// Runs a program with an argument vector (no shell); tests replace it.
class IMailLauncher {
public:
    virtual ~IMailLauncher() = default;
    // The exit code; -1 when the program cannot be started.
    virtual int Run(const QString& program, const QStringList& arguments) = 0;
};
// Null restores the default (QProcess, waiting for the program).
void SetMailLauncher(IMailLauncher* launcher);
IMailLauncher& MailLauncher();

// The argument vector of xdg-email for the files.
QStringList MailArguments(const std::vector<QString>& files);
// Opens the compose window; a program that cannot start shows "contact.mail.nomailsystem",
// another failure "contact.mail.sendfailed". True on exit 0.
bool SendMail(QWidget* owner, const std::vector<QString>& files);

}  // namespace contact
