#include "SkinUtil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <climits>
#include <optional>

namespace qzui::detail {

int ToInt(const QString& text) {
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && text[i].isSpace()) ++i;
    bool negative = false;
    if (i < n && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
    long long value = 0;
    for (; i < n && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        value = value * 10 + (text[i].unicode() - u'0');
        if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative) value = -value;
    if (value > INT_MAX) value = INT_MAX;
    return static_cast<int>(value);
}

QString ResolvePath(const QString& path) {
    QString p = path;
    p.replace(u'\\', u'/');
    if (p.isEmpty() || QFileInfo::exists(p)) return p;

    const QStringList parts = p.split(u'/');
    QString current = p.startsWith(u'/') ? QStringLiteral("/") : QString();
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString& part = parts[i];
        if (part.isEmpty()) continue;
        QString next = current + part;
        if (!QFileInfo::exists(next)) {
            const QStringList names = QDir(current.isEmpty() ? QStringLiteral(".") : current)
                                          .entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                                     QDir::NoDotAndDotDot);
            bool found = false;
            for (const QString& name : names) {
                if (name.compare(part, Qt::CaseInsensitive) == 0) {
                    next = current + name;
                    found = true;
                    break;
                }
            }
            if (!found) return p;
        }
        current = (i + 1 < parts.size()) ? next + u'/' : next;
    }
    return current;
}

namespace {

struct IniLines {
    QStringList lines;
    QString eol = QStringLiteral("\n");
};

IniLines ReadIni(const QString& file) {
    IniLines ini;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return ini;
    QString text = QString::fromUtf8(f.readAll());
    if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
    if (text.contains(QStringLiteral("\r\n"))) ini.eol = QStringLiteral("\r\n");
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    ini.lines = text.split(u'\n');
    if (!ini.lines.isEmpty() && ini.lines.last().isEmpty()) ini.lines.removeLast();
    return ini;
}

bool IsSection(const QString& line, QString* name) {
    const QString t = line.trimmed();
    if (!t.startsWith(u'[')) return false;
    const qsizetype close = t.indexOf(u']');
    if (close < 0) return false;
    if (name) *name = t.mid(1, close - 1).trimmed();
    return true;
}

// Index of the key's line inside the section, or -1; *sectionEnd gets the index after the
// section's last line (-1 when the section is missing).
qsizetype FindKey(const QStringList& lines, const QString& section, const QString& key, qsizetype* sectionEnd) {
    bool inSection = false;
    qsizetype found = -1;
    if (sectionEnd) *sectionEnd = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString name;
        if (IsSection(lines[i], &name)) {
            if (inSection) break;
            inSection = name.compare(section, Qt::CaseInsensitive) == 0;
            if (inSection && sectionEnd) *sectionEnd = i + 1;
            continue;
        }
        if (!inSection) continue;
        if (sectionEnd && !lines[i].trimmed().isEmpty()) *sectionEnd = i + 1;
        const qsizetype eq = lines[i].indexOf(u'=');
        if (eq > 0 && lines[i].left(eq).trimmed().compare(key, Qt::CaseInsensitive) == 0 && found < 0) found = i;
    }
    return found;
}

}  // namespace

namespace {

std::optional<QString> IniValue(const QString& file, const QString& section, const QString& key) {
    const IniLines ini = ReadIni(file);
    const qsizetype at = FindKey(ini.lines, section, key, nullptr);
    if (at < 0) return std::nullopt;
    const QString& line = ini.lines[at];
    QString value = line.mid(line.indexOf(u'=') + 1).trimmed();
    if (value.size() >= 2 && ((value.startsWith(u'"') && value.endsWith(u'"')) ||
                              (value.startsWith(u'\'') && value.endsWith(u'\''))))
        value = value.mid(1, value.size() - 2);
    return value;
}

}  // namespace

QString IniGetString(const QString& file, const QString& section, const QString& key, const QString& defaultValue) {
    return IniValue(file, section, key).value_or(defaultValue);
}

int IniGetInt(const QString& file, const QString& section, const QString& key, int defaultValue) {
    const std::optional<QString> value = IniValue(file, section, key);
    return value ? ToInt(*value) : defaultValue;
}

bool IniSetInt(const QString& file, const QString& section, const QString& key, int value) {
    IniLines ini = ReadIni(file);
    const QString line = key + u'=' + QString::number(value);
    qsizetype sectionEnd = -1;
    const qsizetype at = FindKey(ini.lines, section, key, &sectionEnd);
    if (at >= 0)
        ini.lines[at] = line;
    else if (sectionEnd >= 0)
        ini.lines.insert(sectionEnd, line);
    else
        ini.lines << (u'[' + section + u']') << line;

    QFile f(file);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    const QByteArray bytes = (ini.lines.join(ini.eol) + ini.eol).toUtf8();
    return f.write(bytes) == bytes.size() && f.flush();
}

}  // namespace qzui::detail
