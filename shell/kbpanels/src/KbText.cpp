/*
 * Gives the panels and dialogs their store, language texts and message boxes, each fetched from a
 * singleton on every call.
 */
#include "KbText.h"

#include "global/DBProcess.h"
#include "global/KbPrompter.h"
#include "qzui/QZSkin.h"

namespace kbpanels::detail {

CDBProcess* Store() { return CDBProcess::GetInstance(false); }

QString Text(const char* key, const QString& fallback) {
    const QString k = QString::fromLatin1(key);
    const QString t = CQZSkin::GetInstance()->GetLangTextInfo(k);
    // An answer equal to the key counts as no text; without a fallback the key itself is shown.
    return (t == k && !fallback.isEmpty()) ? fallback : t;
}

void Message(const char* key) { KbPrompter::Get().Message(key, std::u16string()); }

}  // namespace kbpanels::detail
