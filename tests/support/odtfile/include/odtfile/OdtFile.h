#pragma once
// A one-paragraph text document in the open document package, and an entry read back.
#include <QByteArray>
#include <QString>

namespace odtfile {

bool WriteOdt(const QString& path, const QString& paragraph = QStringLiteral("Start"));
// The bytes of one entry of a zip package; empty when it cannot be read.
QByteArray ReadEntry(const QString& path, const char* name);

}  // namespace odtfile
