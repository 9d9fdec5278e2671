/*
 * Turns store records into what the dialog displays and writes the edited values back, with no
 * widget involved. LoadHeader expresses through docId whether the library holds the item, and Save
 * refuses an id that says it does not. LoadMarks and KeptMarks supply mark ids that MarksText
 * later formats for Save, which does its writes under one transaction for each of the two
 * databases.
 */
#include "AttribPresenter.h"

#include <QDateTime>

#include "global/DBProcess.h"
#include "qzui/QZSkin.h"

namespace qzattrib {

namespace {
std::u16string U(const QString& s) { return s.toStdU16String(); }
QString Q(const std::u16string& s) { return QString::fromStdU16String(s); }
}  // namespace

// One unsigned comparison covers both ends: -1 converts to 4294967295 and takes the fallback just
// as 200 does, while 0 and 100 pass.
int ClampKind(int kind, int fallback) { return static_cast<unsigned>(kind) <= 100u ? kind : fallback; }

QString Text(const char* key, const QString& fallback) {
    const QString name = QString::fromLatin1(key);
    QString text = CQZSkin::GetInstance()->GetLangTextInfo(name);
    // A key that comes back as itself counts as untranslated, so the raw key is not displayed.
    return text.isEmpty() || text == name ? fallback : text;
}

QString FolderOf(const QString& path) {
    int cut = path.lastIndexOf('/');
    return cut < 0 ? QString() : path.left(cut);
}

Header LoadHeader(CDBProcess* store, int kind, const QString& text) {
    Header h;
    if (kind == kKindFile) {
        h.caption = Text("qzattrib.qzattribdlg.titledoc", QStringLiteral("文件属性"));
        h.filePath = text;
        // For /lib/a/report.doc the cut is 6, giving path /lib/a/ and title report.doc; with no
        // slash it is -1, so the path is empty and the whole text is the title.
        int cut = text.lastIndexOf('/');
        h.path = text.left(cut + 1);
        h.title = text.mid(cut + 1);
        h.docId = store ? Q(store->GetDocIDFromURL(U(text))) : QString();
        if (h.docId.isEmpty()) h.docId = QStringLiteral("0");
    } else if (kind == kKindSite) {
        h.caption = Text("qzattrib.qzattribdlg.titlesite", QStringLiteral("网址属性"));
        h.docId = text;
        h.showCategory = true;
        if (store) {
            stSiteInfo site;
            store->GetSiteRecByID(U(text), site);
            stSiteTypeInfo type;
            store->GetSiteTypeRecByID(U(QString::number(site.FolderID)), type);
            h.category = Q(type.FolderName);
            h.title = Q(site.DocName);
            h.path = Q(site.qzpDocName);
            // A site the store does not hold is not shown.
            if (site.DocID == 0) h.docId = QStringLiteral("0");
        }
        if (h.category.isEmpty()) h.category = Text("qzattrib.qzattribdlg.null", QStringLiteral("无"));
    }
    return h;
}

QStringList SplitTags(const QString& text) { return text.split(QLatin1Char(' '), Qt::SkipEmptyParts); }

QString AppendTag(const QString& tagsText, const QString& tag) {
    QString tags = tagsText.trimmed();
    if (tags.isEmpty()) return tag + QLatin1Char(' ');
    // The added spaces anchor the match at a tag's end: cab already counts as holding ab, while
    // abc does not.
    if ((tags + QLatin1Char(' ')).contains(tag + QLatin1Char(' '))) return tags;
    return tags + QLatin1Char(' ') + tag + QLatin1Char(' ');
}

QString MarksText(const std::vector<int>& ids) {
    QStringList parts;
    for (int id : ids) parts << QString::number(id);
    return QLatin1Char('(') + parts.join(QLatin1Char(',')) + QLatin1Char(')');
}

std::vector<MarkRow> LoadMarks(CDBProcess* store, const QString& docId, QString* remark) {
    std::vector<MarkRow> out;
    if (!store) return out;
    std::vector<stDocAttribInfo> rows;
    store->GetDocAttribInfobyDocID(U(docId), rows);
    for (const stDocAttribInfo& r : rows) {
        MarkRow m;
        m.id = Q(r.MarkID).toInt();
        m.name = Q(r.MarkName);
        m.carried = InLibrary(Q(r.DocID));
        out.push_back(m);
        // Assigned on every row, so the last one wins; with no rows the caller's string stays as
        // it was.
        if (remark) *remark = Q(r.Remark);
    }
    return out;
}

std::vector<int> KeptMarks(const std::vector<MarkRow>& rows) {
    std::vector<int> kept;
    // With ten rows only indexes 8 and 9 are looked at; with eight or fewer the result is empty.
    for (size_t i = kMarkBoxes; i < rows.size(); ++i)
        if (rows[i].carried) kept.push_back(rows[i].id);
    return kept;
}

SaveResult Save(CDBProcess* store, const SaveInput& in) {
    if (in.tagsText.size() > kMaxTagsText) return SaveResult::TooLong;
    if (!store || !InLibrary(in.docId)) return SaveResult::Failed;
    const std::u16string doc = U(in.docId);
    // qz.db first, then content.db (the tag list).
    CDBProcess::CTransaction qz(store, CDBProcess::kQz);
    CDBProcess::CTransaction content(store, CDBProcess::kContent);
    // The typed text is the whole new tag set, so the old links go first; an empty text leaves the
    // document without tags.
    store->DeleteDocTagByDocID(doc);
    const std::u16string now = U(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    for (const QString& name : SplitTags(in.tagsText)) {
        std::u16string typeId;
        if (!store->SaveDocTag(doc, U(name), typeId, now)) return SaveResult::Failed;
    }
    store->UpdateDocTagListByDocID(doc);
    // The list replaces the document's marks, so an id missing from it is dropped.
    if (!store->UpdateDocMark(doc, U(MarksText(in.marks)))) return SaveResult::Failed;
    // The author box is hidden: it writes nothing then.
    if (in.authorShown) {
        QString name = in.author.trimmed();
        // An emptied name saves id 0; a known name reuses its id, and only a new one is inserted.
        int authorId = 0;
        if (!name.isEmpty()) {
            QString known = Q(store->GetAuthorIDbyAuthorName(U(name)));
            authorId = known.isEmpty() ? store->InsertAuthor(U(name)) : known.toInt();
        }
        if (!store->SaveAuthorToDoc(doc, authorId)) return SaveResult::Failed;
    }
    if (in.remarkChanged && !store->UpdateDocRemark(U(in.remark), doc)) return SaveResult::Failed;
    if ((content.IsOpen() && !content.Commit()) || (qz.IsOpen() && !qz.Commit())) return SaveResult::Failed;
    return SaveResult::Saved;
}

}  // namespace qzattrib
