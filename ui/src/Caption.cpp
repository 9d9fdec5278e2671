// Captions with mnemonics, and the accessible names of controls.
#include "qzui/Caption.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QFontMetrics>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QShortcut>

#include <algorithm>

namespace qzui {

namespace {

const char kTipProperty[] = "qzAccessibleTip";
const char kMnemonicName[] = "qzMnemonic";

}  // namespace

CaptionParts SplitCaption(const QString& caption) {
    CaptionParts parts;
    parts.shown.reserve(caption.size());
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption[i] != u'&') {
            parts.shown += caption[i];
            continue;
        }
        if (++i >= caption.size()) break;  // a last lone '&' shows nothing, as drawText does
        if (caption[i] != u'&' && parts.keyAt < 0) {
            parts.keyAt = parts.shown.size();
            parts.key = caption[i];
        }
        parts.shown += caption[i];
    }
    return parts;
}

QString CaptionText(const QString& caption) {
    return caption.contains(u'&') ? SplitCaption(caption).shown : caption;
}

void DrawCaption(QPainter& painter, const QRect& r, int flags, const QString& caption) {
    painter.drawText(r, (flags & ~Qt::TextHideMnemonic) | kCaptionFlag, caption);
}

QSize CaptionSize(const QFontMetrics& metrics, const QString& caption, int flags) {
    return metrics.size((flags & ~Qt::TextHideMnemonic) | kCaptionFlag, caption);
}

int CaptionWidth(const QFontMetrics& metrics, const QString& caption) {
    return caption.isEmpty() ? 0 : metrics.horizontalAdvance(CaptionText(caption));
}

void BindMnemonic(QAbstractButton* button, const QString& caption) {
    if (!button) return;
    auto* shortcut = button->findChild<QShortcut*>(QLatin1String(kMnemonicName), Qt::FindDirectChildrenOnly);
    const QKeySequence keys = QKeySequence::mnemonic(caption);
    if (keys.isEmpty()) {
        delete shortcut;
        return;
    }
    if (!shortcut) {
        shortcut = new QShortcut(button);
        shortcut->setObjectName(QLatin1String(kMnemonicName));
        QObject::connect(shortcut, &QShortcut::activated, button, [b = QPointer<QAbstractButton>(button)] {
            if (b && b->isEnabled() && b->isVisible()) b->animateClick();
        });
    }
    shortcut->setKey(keys);
}

QString AccessibleName(const QString& caption, const QString& tip) {
    const QString shown = CaptionText(caption).trimmed();
    return shown.isEmpty() ? tip.trimmed() : shown;
}

void NameControl(QWidget* control, const QString& tip) {
    if (!control) return;
    const QString before = control->property(kTipProperty).toString();
    // The name set from the tip before (not one the control's owner chose).
    const bool fromTip = !before.isEmpty() && control->accessibleName() == before;
    if (!tip.isNull()) control->setProperty(kTipProperty, tip.trimmed());
    const QString stored = control->property(kTipProperty).toString();
    QString caption;
    if (const auto* button = qobject_cast<const QAbstractButton*>(control)) caption = button->text();
    else if (const auto* label = qobject_cast<const QLabel*>(control)) caption = label->text();
    // A caption of digits alone is a count shown on the control, not its name.
    const QString shown = CaptionText(caption);
    const bool named = std::any_of(shown.begin(), shown.end(), [](QChar c) { return c.isLetter(); });
    // Qt names a button or a label by its text when no name is set: that stays in step with it.
    const QString name = named ? QString() : stored;
    if (name.isEmpty() && !fromTip) return;  // nothing of the tip's to set or to take back
    control->setAccessibleName(name);
    // The edit of an editable combo box is a control of its own to a screen reader.
    if (auto* combo = qobject_cast<QComboBox*>(control); combo && combo->lineEdit())
        combo->lineEdit()->setAccessibleName(name);
}

}  // namespace qzui
