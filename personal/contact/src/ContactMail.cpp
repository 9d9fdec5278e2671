// xdg-email through the launcher.
#include "contact/ContactMail.h"

#include <QProcess>

#include "contact/ContactModule.h"

namespace contact {
namespace {

// Sends files as mail attachments by running xdg-email. SendMail builds the arguments, runs them
// through the current launcher and turns a nonzero code into a message. Run blocks its caller
// until the program ends or 60 seconds have passed.
class ProcessLauncher : public IMailLauncher {
public:
    int Run(const QString& program, const QStringList& arguments) override {
        QProcess process;
        process.setProgram(program);
        process.setArguments(arguments);
        process.start();
        // -1 is kept for a program that could not start; SendMail shows a different message for
        // it.
        if (!process.waitForStarted()) return -1;
        // xdg-email hands over to the mail program and returns.
        if (!process.waitForFinished(60000)) {
            process.kill();
            // Waits for the killed process to end before the QProcess object is destroyed.
            process.waitForFinished();
            return 4;
        }
        // After a crash exitCode() means nothing, so a fixed failure code is returned.
        if (process.exitStatus() != QProcess::NormalExit) return 4;
        return process.exitCode();
    }
};

ProcessLauncher g_process;
// Null selects g_process. A launcher set here is not owned and must outlive its use.
IMailLauncher* g_launcher = nullptr;

}  // namespace

void SetMailLauncher(IMailLauncher* launcher) { g_launcher = launcher; }
IMailLauncher& MailLauncher() { return g_launcher ? *g_launcher : g_process; }

QStringList MailArguments(const std::vector<QString>& files) {
    QStringList args{QStringLiteral("--utf8"), QStringLiteral("--subject"), LangTextOr("contact.mail.subject", QStringLiteral("请查收名片")),
                     QStringLiteral("--body"), LangTextOr("contact.mail.body", QStringLiteral("请查收附件中的名片"))};
    for (const QString& f : files) args << QStringLiteral("--attach") << f;
    return args;
}

bool SendMail(QWidget* owner, const std::vector<QString>& files) {
    const int code = MailLauncher().Run(QStringLiteral("xdg-email"), MailArguments(files));
    if (code == 0) return true;
    Prompter().Show(owner, code == -1 ? "contact.mail.nomailsystem" : "contact.mail.sendfailed", IPrompter::Ok);
    return false;
}

}  // namespace contact
