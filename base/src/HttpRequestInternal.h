#pragma once
// Process-wide state of the HTTP client, for tests that need a clean start.

namespace QZ_Base::detail {
// Clears the proxy setting, the time-outs, the credentials handler and what it gave, the
// "already asked" mark and every cookie of the process's store.
void ResetHttpRequestState();
}  // namespace QZ_Base::detail
