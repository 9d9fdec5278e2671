#pragma once
// Runs this test program again with a gtest filter, the environment flag `childFlag` set and
// the offscreen platform given the screens of `screensJson` (the "screens" array of the
// platform's configuration file). Returns the child's exit code (-1 when it did not end in
// a minute) and its output.
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <utility>

namespace qztest {

inline std::pair<int, QString> RunWithScreens(const QByteArray& screensJson, const char* childFlag,
                                              const QString& filter) {
    QTemporaryDir dir;
    QFile config(dir.filePath(QStringLiteral("screens.json")));
    if (!dir.isValid() || !config.open(QIODevice::WriteOnly)) return {-1, QStringLiteral("no configuration file")};
    config.write("{ \"screens\": " + screensJson + " }");
    config.close();
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=") + config.fileName());
    env.insert(QString::fromLatin1(childFlag), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + filter});
    if (!child.waitForFinished(60000)) return {-1, QString::fromUtf8(child.readAll())};
    return {child.exitCode(), QString::fromUtf8(child.readAll())};
}

}  // namespace qztest
