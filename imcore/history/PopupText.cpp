/*
 * Sets up message views, formats heading times, hands out cached tree icons and trims a document
 * back to its character cap.
 */
#include "PopupText.h"

#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <ctime>

#include "qzbase/TreeIcons.h"
#include "qzui/SkinTreeCtrl.h"
#include "skin/MsgRichEditView.h"

namespace talkhub::history {

QString PopupFace() { return QString::fromUtf8("\xE5\xAE\x8B\xE4\xBD\x93"); }

QString PopupTime(uint32_t seconds) {
    const std::time_t t = seconds;
    std::tm local{};
    if (!localtime_r(&t, &local)) return {};
    char buffer[32];
    // strftime returns the length written, so the text needs no search for its end.
    return QString::fromLatin1(buffer, qsizetype(std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &local)));
}

void SetupMessageView(CMsgRichEditView& view, bool editable) {
    CHARFORMATEX f;
    f.face = PopupFace();
    // A twip is a twentieth of a point: 200 / 20 = 10 points.
    f.heightTwips = 200;
    view.SetDefaultCharFormat(f);
    view.setLineWrapMode(QTextEdit::WidgetWidth);
    view.setWordWrapMode(QTextOption::WordWrap);
    view.AutoURLDetect(1);
    view.setReadOnly(!editable);
    view.SetHasMenu(editable);
}

QIcon TreeItemIcon(int index) {
    // Built once, at the first call, which must come after the application object exists because
    // pixmaps need it.
    static const QList<QPixmap> icons = [] {
        QZ_Base::CImageList list;
        QZ_Base::GetTreeItemImageList(list);
        return QZImageListToPixmaps(list);
    }();
    return index >= 0 && index < icons.size() ? QIcon(icons[index]) : QIcon();
}

void CapDocument(QTextDocument& doc, int position, int added, int max) {
    if (added <= 0) return;
    // The document counts one closing paragraph mark of its own.
    const int excess = doc.characterCount() - 1 - max;
    if (excess <= 0) return;
    // A replaced document reports its closing mark as inserted too.
    const int end = std::min(position + added, doc.characterCount() - 1);
    QTextCursor c(&doc);
    // With max 10, inserting 5 characters at position 4 of an 8-character text gives 13, an excess
    // of 3 and end 9, so 6 to 9 is cut. The lower bound at position protects the older text before
    // the insertion.
    c.setPosition(std::max(position, end - excess));
    c.setPosition(end, QTextCursor::KeepAnchor);
    c.removeSelectedText();
}

}  // namespace talkhub::history
