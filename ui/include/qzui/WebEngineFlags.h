#pragma once
// What the web engine needs before the application object exists; nothing here maps it.

namespace qzui {

// Call before the QApplication is made in a program or test that shows HTML views: shares
// the GL contexts the engine needs, and when running as root or without a GPU adds the
// Chromium flags that let it start (no sandbox, no GPU).
void PrepareWebEngine();

}  // namespace qzui
