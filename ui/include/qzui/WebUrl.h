#pragma once
#include <QUrl>

namespace qzui {

// An http or https address with a host: the only pages a web window opens.
bool IsWebUrl(const QUrl& url);

}  // namespace qzui
