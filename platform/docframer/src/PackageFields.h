#pragma once
// The properties a document package keeps about itself.
#include <QList>
#include <QPair>
#include <QString>

namespace docframer::package {

// The text fields of a package's own description (title, subject, keywords, comments,
// author, created, modified, pages, words, characters) by those names; empty for a file
// that is no package or has none.
QList<QPair<QString, QString>> Fields(const QString& path);

}  // namespace docframer::package
