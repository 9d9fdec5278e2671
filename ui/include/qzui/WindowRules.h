#pragma once
// The program's rules for its top-level windows, installed once on the application:
// - A modal dialog blocks only the window that owns it. A dialog run modally without a
//   modality of its own (QDialog::exec, the message boxes) is made modal to its owner: its
//   parent's window, else the window that was active when it opened. Other top-level
//   windows (chat, group, disk windows) stay usable. A dialog marked with
//   RequireApplicationModal keeps blocking the whole program.
// - A new top-level window that nobody placed opens cascaded on the available area of the
//   screen of its owner (or of the cursor), never at the screen's corner over another.
class QWidget;

namespace qzui {

void InstallWindowRules();
// Takes the rules off again (tests that check them).
void RemoveWindowRules();
// The dialog makes the whole program wait while it shows.
void RequireApplicationModal(QWidget* dialog);

}  // namespace qzui
