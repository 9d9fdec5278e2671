#pragma once
// Language texts of the IM core by key (the key itself when the language lacks it).
#include <QString>

#include <initializer_list>

#include "qzui/QZSkin.h"

namespace talkhub {

inline QString LangText(const char* key) {
    CQZSkin* skin = CQZSkin::GetInstance();
    const QString name = QString::fromLatin1(key);
    const QString text = skin ? skin->GetLangTextInfo(name) : QString();
    return text.isEmpty() ? name : text;
}

// The key's text with its "%s" filled in order; the values are not read for markers.
inline QString LangFill(const char* key, std::initializer_list<QString> values) {
    QString text = LangText(key);
    qsizetype from = 0;
    for (const QString& v : values) {
        const qsizetype at = text.indexOf(QStringLiteral("%s"), from);
        if (at < 0) break;
        text.replace(at, 2, v);
        from = at + v.size();
    }
    return text;
}

}  // namespace talkhub
