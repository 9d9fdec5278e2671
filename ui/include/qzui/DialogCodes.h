#pragma once
// Result codes of the modal dialogs of the client (QDialog::exec and DoModal return them).
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
