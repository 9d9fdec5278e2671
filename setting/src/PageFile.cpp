/*
 * Reads a list of settings pages from an XML file and turns a listed library name into a live page
 * widget. The list comes back as name and library pairs, and an unreadable or malformed file gives
 * an empty one. PageLibraryName cuts a library name down to a bare .so name and matches it against
 * a plain text list; MakeLibraryPage does not repeat that check, so the name has to go through
 * PageLibraryName first.
 */
#include "setting/PageFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QWidget>

#include <dlfcn.h>
#include <pugixml.hpp>

#include <map>
#include <string>

#include "qzbase/AppLog.h"
#include "qzbase/QZPath.h"
#include "setting/SettingCommon.h"
#include "setting/SettingEntries.h"

namespace setting {

std::vector<tagPageNode> ParsePageFile(const char* data, size_t size) {
    std::vector<tagPageNode> nodes;
    pugi::xml_document doc;
    if (!data || !doc.load_buffer(data, size, pugi::parse_default, pugi::encoding_utf8)) return nodes;
    // One root element, as a well-formed document has.
    int roots = 0;
    for (const pugi::xml_node& child : doc.children()) roots += child.type() == pugi::node_element;
    if (roots != 1) return nodes;
    double count = 0;
    try {
        count = pugi::xpath_query("count(/setting/Node)").evaluate_number(doc);
    } catch (const pugi::xpath_exception&) {
        return nodes;
    }
    // A count of 100000 or more becomes 0, so the result is empty rather than cut short.
    const int n = count > 0 && count < 100000 ? int(count) : 0;
    // XPath positions start at 1. A Node without one of the attributes still gets an entry, with
    // an empty string in its place.
    for (int i = 1; i <= n; ++i) {
        const std::string name = "/setting/Node[" + std::to_string(i) + "]/@NodeName";
        const std::string ori = "/setting/Node[" + std::to_string(i) + "]/@OriValue";
        const pugi::xpath_node a = doc.select_node(name.c_str());
        const pugi::xpath_node b = doc.select_node(ori.c_str());
        tagPageNode node;
        node.name = QString::fromUtf8(a.attribute().value());
        node.library = QString::fromUtf8(b.attribute().value());
        nodes.push_back(node);
    }
    return nodes;
}

std::vector<tagPageNode> ReadPageFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    // A file above 4 MiB arrives cut off, and XML that has lost its closing root tag does not
    // parse, so the list is then empty.
    const QByteArray bytes = f.read(4 * 1024 * 1024);
    return ParsePageFile(bytes.constData(), size_t(bytes.size()));
}

bool RestorePageFile(const QString& path) {
    const QFileInfo info(path);
    if (info.exists() && info.size() > 0) return true;
    const QString backup = info.dir().filePath(QStringLiteral("backup.xml"));
    for (int attempt = 0; attempt < 3; ++attempt) {
        // QFile::copy does not overwrite, so an empty leftover has to go before the copy.
        QFile::remove(path);
        if (QFile::copy(backup, path)) {
            // The copy takes on the permissions of the backup; a read-only backup would otherwise
            // leave a file that cannot be saved.
            QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            return QFileInfo(path).size() > 0;
        }
    }
    return false;
}

QString PageLibraryName(const QString& oriValue, const QStringList& allowed) {
    QString name = oriValue.trimmed();
    if (name.isEmpty() || name.contains(u'/') || name.contains(u'\\') || name.contains(u':') || name == u"." ||
        name == u".." || name.startsWith(u'.'))
        return {};
    // "Page.DLL" becomes "Page.so". The .so test below is case-sensitive, so "Page.SO" is refused,
    // and the allowed list is matched on the converted name.
    if (name.endsWith(QStringLiteral(".dll"), Qt::CaseInsensitive)) name = name.left(name.size() - 4) + ".so";
    if (!name.endsWith(QStringLiteral(".so"))) return {};
    return allowed.contains(name) ? name : QString();
}

QStringList AllowedPageLibraries(const QString& programFolder) {
    QStringList names;
    QFile f(QDir(programFolder).filePath(QStringLiteral("settingpages.txt")));
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return names;
    while (!f.atEnd()) {
        const QString line = QString::fromUtf8(f.readLine(4096)).trimmed();
        if (line.isEmpty() || line.startsWith(u'#')) continue;
        // The list names bare files only; anything with a folder part is ignored.
        if (line.contains(u'/') || line.contains(u'\\')) continue;
        names << line;
    }
    return names;
}

QWidget* MakeLibraryPage(const QString& programFolder, const QString& file, QWidget* dialog) {
    static std::map<std::string, void*> loaded;  // libraries stay loaded: their pages live on
    const std::string path = QDir(programFolder).filePath(file).toStdString();
    // operator[] adds a null handle for a new path. A failed load leaves it null, so the next call
    // tries again; a good handle is reused.
    void*& handle = loaded[path];
    if (!handle) handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        Log().error("CSetting::initXML cannot load %s", file.toUtf8().constData());
        return nullptr;
    }
    auto entry = reinterpret_cast<PFN_SETTING_GETMAINPARWND>(::dlsym(handle, kPageEntryName));
    if (!entry) return nullptr;
    QWidget* page = entry(nullptr, dialog);
    // A Qt parent deletes its children, so this ties the lifetime of the page to the dialog.
    if (page && page->parentWidget() != dialog) page->setParent(dialog);
    return page;
}

QString PageFilePath() {
    return QString::fromStdU16String(QZ_Base::UserFilePath(u"conf/setting/setting.xml"));
}

}  // namespace setting
