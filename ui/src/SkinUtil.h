#pragma once
// Small helpers of the skin singleton: numbers and paths of the skin files, and the
// settings file access.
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

// path with '\' turned into '/' and, where the exact spelling does not exist, each part
// matched without regard to case against what does exist.
QString ResolvePath(const QString& path);

// Settings file access ("key=value" lines under "[section]"; names compare without regard
// to case). A missing file or key gives the default.
int IniGetInt(const QString& file, const QString& section, const QString& key, int defaultValue);
QString IniGetString(const QString& file, const QString& section, const QString& key,
                     const QString& defaultValue);
bool IniSetInt(const QString& file, const QString& section, const QString& key, int value);

}  // namespace qzui::detail
