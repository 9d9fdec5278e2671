#include "PopupText.h"

#include <ctime>

#include "skin/MsgRichEditView.h"

namespace talkhub::history {

QString PopupFace() { return QString::fromUtf8("\xE5\xAE\x8B\xE4\xBD\x93"); }

QString PopupTime(uint32_t seconds) {
    const std::time_t t = seconds;
    std::tm local{};
    if (!localtime_r(&t, &local)) return {};
    char buffer[32];
    return QString::fromLatin1(buffer, qsizetype(std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &local)));
}

void SetupMessageView(CMsgRichEditView& view, bool editable) {
    CHARFORMATEX f;
    f.face = PopupFace();
    f.heightTwips = 200;
    view.SetDefaultCharFormat(f);
    view.setLineWrapMode(QTextEdit::WidgetWidth);
    view.setWordWrapMode(QTextOption::WordWrap);
    view.AutoURLDetect(1);
    view.setReadOnly(!editable);
    view.SetHasMenu(editable);
}

}  // namespace talkhub::history
