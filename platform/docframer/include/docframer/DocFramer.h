#pragma once
// The document backend of the framer control on the office kit, in-process: one office
// instance per process, started at the first Open from the office program folder (a setting,
// default Debian's) with a private profile in the user-data folder. A view paints the
// document's tiles and passes keys and mouse on; the kit's callbacks reach the UI thread
// queued. Open, Save and CreateNew answer Failed instead of raising; the chrome setters are
// recorded only (the view has no chrome).
#include <QString>

#include <memory>

#include "skin/FramerControl.h"

namespace docframer {

// The office program folder; unset, the setting read at start (default Debian's).
void SetOfficeFolder(const QString& folder);
QString OfficeFolder();
// True when the folder holds the office kit.
bool OfficeAvailable();

// A factory for C_FramerControl::SetFramerFactory.
C_FramerControl::Factory Factory();
std::unique_ptr<IDocumentFramer> MakeFramer();

}  // namespace docframer
