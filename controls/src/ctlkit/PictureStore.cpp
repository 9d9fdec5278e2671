/*
 * Keeps a folder of pictures as a list of entries, each holding the decoded picture and a ready
 * thumbnail. LoadAll reads the folder and Import copies a chosen file into it, both building
 * entries through Add; Delete removes the file and its entry. An entry's index equals its place in
 * the list, and Find looks entries up by it.
 */
#include "ctlkit/PictureStore.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPainter>

#include "qzbase/AppLog.h"
#include "qzbase/QZPath.h"
#include "qzui/QZSkin.h"

namespace {

CAppLog& Log() {
    static CAppLog log = [] {
        CAppLog l;
        l.inilog("ctlkit");
        return l;
    }();
    return log;
}

QString LangText(const char* key, const char* fallback) {
    const QString name = QString::fromLatin1(key);
    const QString text = CQZSkin::GetInstance()->GetLangTextInfo(name);
    // An empty text or the key itself coming back both count as no translation, and the fallback
    // is used.
    return text.isEmpty() || text == name ? QString::fromLatin1(fallback) : text;
}

// "Name|patterns|Name|patterns||" as a dialog filter "Name (patterns);;...".
QString ToDialogFilter(const QString& pairs) {
    const QStringList parts = pairs.split(u'|');
    QStringList out;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        // The closing "||" yields an empty name, which ends the loop: "All|*.bmp; *.jpg||" becomes
        // "All (*.bmp *.jpg)".
        if (parts[i].isEmpty()) break;
        QStringList patterns;
        for (const QString& p : parts[i + 1].split(u';')) {
            if (!p.trimmed().isEmpty()) patterns << p.trimmed();
        }
        out << QStringLiteral("%1 (%2)").arg(parts[i], patterns.join(u' '));
    }
    return out.join(QStringLiteral(";;"));
}

bool IsPictureName(const QString& name) {
    // Only the part after the last dot counts, in any case, so "a.b.JPG" passes and a name without
    // a dot does not.
    const int dot = name.lastIndexOf(u'.');
    if (dot < 0) return false;
    const QString ext = name.mid(dot + 1).toLower();
    return ext == u"bmp" || ext == u"jpg" || ext == u"gif" || ext == u"ico" || ext == u"jpeg";
}

}  // namespace

bool CPictureData::Init(QWidget*, int cx, int cy) {
    if (cx <= 0 || cy <= 0) return false;
    m_surface = QImage(cx, cy, QImage::Format_RGB32);
    if (m_surface.isNull()) return false;
    m_surface.fill(Qt::white);
    return true;
}

void CPictureData::Draw(QPainter& dc, const QRect& rect) const {
    if (m_surface.isNull()) return;
    // Copied one to one without scaling, so a rectangle smaller than the thumbnail shows just its
    // top left part.
    dc.drawImage(rect.topLeft(), m_surface, QRect(0, 0, rect.width(), rect.height()));
}

void CPictureData::Free() {
    m_surface = QImage();
    m_picture.Free();
}

CPictureDataList::CPictureDataList(QWidget* window) : m_window(window) {}

CPictureDataList::~CPictureDataList() { Clear(); }

QString CPictureDataList::Folder() {
    return QString::fromStdU16String(QZ_Base::GetAppPath()) + QStringLiteral("pics/");
}

QString CPictureDataList::ImportFilter() {
    return ToDialogFilter(LangText(
        "ctlkit.pictures.filter",
        "All Picture Files (*.bmp, *.jpg, *.gif, *.ico)|*.bmp; *.jpg;  *.gif; *.ico|BITMAP Files (*.bmp)|*.bmp|"
        "JPEG Files (*.jpg)|*.jpg|GIF Files (*.gif)|*.gif|ICON Files (*.ico)|*.ico||"));
}

bool CPictureDataList::Add(const QString& name) {
    if (name.isEmpty()) return false;
    auto entry = std::make_unique<CPictureData>(name);
    // The count before the append is the new entry's place in the list.
    entry->m_index = Count();
    if (!entry->Init(m_window, kThumb, kThumb)) return false;
    if (!entry->m_picture.Load(Folder() + name)) return false;
    {
        QPainter dc(&entry->m_surface);
        // The thumbnail is scaled once here, so painting a row later is a plain copy.
        entry->m_picture.Render(dc, QRect(0, 0, kThumb, kThumb));
    }
    // Reached only when the surface and the picture are both ready, so a failed Add leaves the
    // list as it was.
    m_list.push_back(std::move(entry));
    return true;
}

bool CPictureDataList::LoadAll() {
    QDir dir(Folder());
    if (!dir.exists()) return false;
    bool all = true;
    // Entries come in name order, hidden files included. A picture that fails is logged and makes
    // the result false, but the rest still load.
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden, QDir::Name)) {
        if (!IsPictureName(name)) continue;
        if (!Add(name)) {
            Log().error(u"CPictureDataList::LoadAll cannot load %s", name.toStdU16String().c_str());
            all = false;
        }
    }
    return all;
}

bool CPictureDataList::Import() {
    const QString folder = Folder();
    // mkpath also succeeds when the folder exists, so the first import creates it and later ones
    // pass through.
    if (!QDir().mkpath(folder)) return false;
    const QString filter = ImportFilter();
    // A chooser that has been set takes the place of the file dialog; an empty answer from either
    // means cancelled.
    const QString chosen = m_chooser ? m_chooser(m_window, filter)
                                     : QFileDialog::getOpenFileName(m_window, QString(), QString(), filter);
    if (chosen.isEmpty()) return false;
    const QString name = QFileInfo(chosen).fileName();
    const QString target = folder + name;
    // A file picked from the store's own folder is turned down, since source and target would be
    // the same. The paths are cleaned and compared without regard to case.
    if (QDir::cleanPath(QFileInfo(chosen).absoluteFilePath()).compare(QDir::cleanPath(target), Qt::CaseInsensitive) == 0)
        return false;
    // A file of the same name in the folder is not overwritten; the import fails instead.
    if (QFileInfo::exists(target) || !QFile::copy(chosen, target)) return false;
    return Add(name);
}

bool CPictureDataList::Delete(int index) {
    auto it = std::find_if(m_list.begin(), m_list.end(), [&](const auto& e) { return e->m_index == index; });
    if (it == m_list.end()) return false;
    const QString path = Folder() + (*it)->m_name;
    if (!QFile::remove(path)) {
        Log().error(u"CPictureDataList::Delete cannot delete %s", path.toStdU16String().c_str());
        const QString text = LangText("ctlkit.pictures.deleteerror", "DeleteFile error");
        if (m_notify)
            m_notify(m_window, text);
        else
            QMessageBox::warning(m_window, QString(), text);
    }
    // The entry goes even when the file could not be removed: CListBoxST has taken its row out by
    // now, and rows and entries must stay in step.
    m_list.erase(it);
    // Closes the gap. After deleting 1 from 0, 1, 2 the rest would be 0 and 2, and the next Add
    // would use the count, 2, a second time.
    Renumber();
    return true;
}

CPictureData* CPictureDataList::Find(int index) const {
    for (const auto& e : m_list) {
        if (e->m_index == index) return e.get();
    }
    return nullptr;
}

void CPictureDataList::Renumber() {
    int i = 0;
    for (auto& e : m_list) e->m_index = i++;
}

void CPictureDataList::Clear() { m_list.clear(); }
