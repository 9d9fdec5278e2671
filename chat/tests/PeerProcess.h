#pragma once
// qz_chatpeer as a process of the test: started offscreen, its report lines collected, its
// input written line by line.
#include <QProcess>
#include <QStringList>

#include <algorithm>
#include <memory>
#include <optional>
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
    // The last report that starts with the word, without it.
    QString Last(const QString& word) const {
        for (auto it = m_out.rbegin(); it != m_out.rend(); ++it)
            if (it->startsWith(word + u' ')) return it->mid(word.size() + 1);
        return {};
    }

    // The texts of the "line <hex of the text> ..." reports, in order.
    std::vector<QString> Texts() const {
        std::vector<QString> out;
        for (const QString& l : m_out)
            if (l.startsWith(u"line ")) out.push_back(Unhex(l.section(u' ', 1, 1)));
        return out;
    }
    bool Shown(const QString& text) const {
        const auto t = Texts();
        return std::find(t.begin(), t.end(), text) != t.end();
    }

    // The reports of a group window's file side.
    struct Offer {
        uint32_t id = 0;
        QString name;
        uint32_t size = 0;
    };
    std::vector<Offer> Offers() const {
        std::vector<Offer> out;
        for (const QString& l : m_out) {
            const QStringList f = l.split(u' ');
            if (f.size() == 4 && f[0] == u"offer") out.push_back({f[1].toUInt(), Unhex(f[2]), f[3].toUInt()});
        }
        return out;
    }
    std::optional<Offer> FindOffer(const QString& name) const {
        for (const Offer& o : Offers())
            if (o.name == name) return o;
        return std::nullopt;
    }
    // Paths of the received files, in order.
    std::vector<QString> ReceivedFiles() const {
        std::vector<QString> out;
        for (const QString& l : m_out)
            if (l.startsWith(u"file ")) out.push_back(Unhex(l.mid(5)));
        return out;
    }
    // Paths of the pictures that replaced their placeholders under that name.
    std::vector<QString> Pictures(const QString& name) const {
        std::vector<QString> out;
        for (const QString& l : m_out) {
            const QStringList f = l.split(u' ');
            if (f.size() == 3 && f[0] == u"picture" && f[1] == name) out.push_back(Unhex(f[2]));
        }
        return out;
    }
    static QString Hex(const QString& s) { return QString::fromLatin1(s.toUtf8().toHex()); }
    static QString Unhex(const QString& s) { return QString::fromUtf8(QByteArray::fromHex(s.toLatin1())); }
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
