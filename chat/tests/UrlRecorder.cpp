/*
 * Sends file addresses opened through QDesktopServices to the recorder's Open slot while it lives.
 */
#include "UrlRecorder.h"

#include <QDesktopServices>

namespace chattest {

UrlRecorder::UrlRecorder() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "Open"); }

UrlRecorder::~UrlRecorder() { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }

}  // namespace chattest
