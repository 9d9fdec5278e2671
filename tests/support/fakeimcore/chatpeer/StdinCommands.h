#pragma once
// qz_chatpeer's commands from standard input: each line, trimmed, goes to the handler until
// `quitting` is set; reading stops at the end of the input.
#include <QByteArray>
#include <QObject>
#include <QSocketNotifier>
#include <QString>

#include <unistd.h>

#include <functional>

namespace chatpeer {

class StdinCommands {
public:
    StdinCommands(const bool& quitting, std::function<void(const QString&)> command) {
        QObject::connect(&m_input, &QSocketNotifier::activated, [this, &quitting, command = std::move(command)] {
            char buf[4096];
            const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
            if (n <= 0) {
                m_input.setEnabled(false);
                return;
            }
            m_pending.append(buf, int(n));
            for (int at; (at = m_pending.indexOf('\n')) >= 0;) {
                const QString line = QString::fromUtf8(m_pending.left(at)).trimmed();
                m_pending.remove(0, at + 1);
                if (!quitting) command(line);
            }
        });
    }

private:
    QSocketNotifier m_input{STDIN_FILENO, QSocketNotifier::Read};
    QByteArray m_pending;
};

}  // namespace chatpeer
