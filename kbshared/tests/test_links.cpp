// The built libraries: the host carries no plug-in code and no plug-in the host's; both use
// the one shared library, not copies of it.
#include <gtest/gtest.h>

#include <QProcess>
#include <QSet>
#include <QString>
#include <QStringList>

namespace {

QStringList Split(const char* list) { return QString::fromUtf8(list).split(':', Qt::SkipEmptyParts); }

QString Output(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The libraries a binary names as NEEDED.
QStringList Needed(const QString& file) {
    QStringList out;
    for (const QString& line : Output(QStringLiteral("readelf"), {QStringLiteral("-d"), file}).split('\n')) {
        int at = line.indexOf(QLatin1String("Shared library: ["));
        if (at >= 0) out << line.mid(at + 17).chopped(1);
    }
    return out;
}

// The functions and data a binary defines itself (code and data, not weak inline copies),
// demangled, from its full symbol table when it has one, else its dynamic one.
QSet<QString> Defined(const QString& file, bool dynamicOnly) {
    QStringList args{QStringLiteral("-C"), QStringLiteral("--defined-only")};
    if (dynamicOnly) args << QStringLiteral("-D");
    QString text = Output(QStringLiteral("nm"), args << file);
    QSet<QString> out;
    for (const QString& line : text.split('\n')) {
        // "<address> <type> <name>"
        int a = line.indexOf(' ');
        if (a < 0 || a + 3 > line.size()) continue;
        const QChar type = line.at(a + 1).toUpper();
        if (type != 'T' && type != 'D' && type != 'B' && type != 'R') continue;
        const QString name = line.mid(a + 3);
        if (name.startsWith('_') && !name.contains(QLatin1String("::"))) continue;  // the linker's markers
        out.insert(name);
    }
    return out;
}

QString Name(const QString& path) { return path.mid(path.lastIndexOf('/') + 1); }

TEST(SharedLinks, HostAndPlugInsEachUseTheOneSharedLibrary) {
    const QStringList host = Split(KBSHARED_HOST_BINARIES), plugins = Split(KBSHARED_PLUGIN_BINARIES);
    ASSERT_FALSE(host.isEmpty());
    ASSERT_FALSE(plugins.isEmpty());
    ASSERT_FALSE(Output(QStringLiteral("nm"), {QStringLiteral("--version")}).isEmpty()) << "nm (binutils)";

    // The shared library's own functions: none may be compiled into a user of it.
    QSet<QString> shared;
    for (const QString& s : Defined(QStringLiteral(KBSHARED_LIBRARY), true))
        if (s.startsWith(QLatin1String("kbshared::"))) shared.insert(s);
    ASSERT_GT(shared.size(), 10) << "kbshared exports its functions";
    // The host's own libraries' functions: none may be compiled into a plug-in.
    QSet<QString> hostOwn;
    for (const QString& lib : Split(KBSHARED_HOST_LIBRARIES)) hostOwn.unite(Defined(lib, true));
    ASSERT_FALSE(hostOwn.isEmpty());

    auto copies = [](const QSet<QString>& defined, const QSet<QString>& forbidden) {
        QStringList out;
        for (const QString& s : forbidden)
            if (defined.contains(s)) out << s;
        return out.mid(0, 5).join(QLatin1String(", "));
    };
    for (const QString& bin : host) {
        SCOPED_TRACE(bin.toStdString());
        const QSet<QString> defined = Defined(bin, false);
        ASSERT_FALSE(defined.isEmpty());
        EXPECT_EQ(copies(defined, shared).toStdString(), "") << "a copy of the shared code";
        for (const QString& s : defined)
            EXPECT_FALSE(s.startsWith(QLatin1String("docshelf::")) || s.startsWith(QLatin1String("plugincommon::")))
                << "plug-in code in the host: " << s.toStdString();
        for (const QString& lib : Needed(bin)) {
            EXPECT_FALSE(lib.endsWith(QLatin1String("core.so")) || lib.startsWith(QLatin1String("libplugincommon")))
                << "needs " << lib.toStdString();
        }
    }
    EXPECT_TRUE(Needed(host.first()).contains(QStringLiteral("libkbshared.so"))) << Name(host.first()).toStdString();

    for (const QString& bin : plugins) {
        SCOPED_TRACE(bin.toStdString());
        const QSet<QString> defined = Defined(bin, false);
        ASSERT_FALSE(defined.isEmpty());
        EXPECT_EQ(copies(defined, shared).toStdString(), "") << "a copy of the shared code";
        EXPECT_EQ(copies(defined, hostOwn).toStdString(), "") << "the host's code in a plug-in";
        for (const QString& lib : Needed(bin)) {
            for (const QString& h : Split(KBSHARED_HOST_LIBRARIES))
                EXPECT_NE(lib, Name(h)) << "needs the host's " << lib.toStdString();
        }
    }
}

}  // namespace
