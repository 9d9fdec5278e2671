#pragma once
// Small helpers of the skin singleton: numbers, names and paths of the skin files.
#include <QString>

#include "qzui/XMLElement.h"

namespace qzui::detail {

// A decimal number as the skin files are read: leading blanks and a sign, then digits up to
// the first character that is not one; 0 when there are none. Saturates at the int range.
int ToInt(const QString& text);

inline int AttrInt(const CXMLElement* e, const QString& name) { return ToInt(e->AttributeText(name)); }

// Element names of the skin files compare without regard to case.
inline bool NameIs(const CXMLElement* e, const QString& name) {
    return e->m_strName.compare(name, Qt::CaseInsensitive) == 0;
}

// base + "/" + rel (rel may use '\\'), each part of rel matched without regard to case
// against what exists.
QString ResolvePath(const QString& base, const QString& rel);

}  // namespace qzui::detail
