#pragma once
// qz_chatpeer as a process of the test: started offscreen, its report lines collected, its
// input written line by line.
#include <QProcess>
#include <QStringList>

#include <algorithm>
#include <memory>
#include <vector>

#include "ChatTestSupport.h"

namespace chattest {

class PeerProcess {
public:
    // Started with these arguments; true once it reported `ready`.
    bool Launch(const QStringList& args, const QString& ready, int ms) {
        m_out.clear();
        m_proc = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        m_proc->setProcessEnvironment(env);
        m_proc->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QObject::connect(m_proc.get(), &QProcess::readyReadStandardOutput, [this] {
            while (m_proc->canReadLine()) m_out.push_back(QString::fromUtf8(m_proc->readLine()).trimmed());
        });
        m_proc->start(QStringLiteral(QZ_TEST_BIN "/../tests/qz_chatpeer"), args);
        return m_proc->waitForStarted(10000) && PumpUntil([&] { return Has(ready); }, ms);
    }
    void Say(const QString& command) {
        m_proc->write((command + u'\n').toUtf8());
        m_proc->waitForBytesWritten(2000);
    }
    bool Has(const QString& s) const { return std::find(m_out.begin(), m_out.end(), s) != m_out.end(); }
    const std::vector<QString>& Out() const { return m_out; }
    bool WaitEnd() { return PumpUntil([this] { return m_proc->state() == QProcess::NotRunning; }, 15000); }
    void Stop() {
        if (m_proc && m_proc->state() != QProcess::NotRunning) {
            m_proc->kill();
            m_proc->waitForFinished(5000);
        }
    }
    ~PeerProcess() { Stop(); }

private:
    std::unique_ptr<QProcess> m_proc;
    std::vector<QString> m_out;
};

}  // namespace chattest
