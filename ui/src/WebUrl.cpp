/*
 * Accepts only valid http or https addresses that name a host.
 */
#include "qzui/WebUrl.h"

namespace qzui {

bool IsWebUrl(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == u"http" || scheme == u"https") && !url.host().isEmpty();
}

}  // namespace qzui
