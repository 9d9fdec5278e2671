#pragma once
// The start check's boxes as Qt message boxes, for the shell-command programs.
#include <QMessageBox>

#include <memory>

#include "shellmenu/StartCheck.h"

namespace shellmenu {

// A Yes/No question or an OK notice; `onTop` keeps it above every other window.
std::unique_ptr<QMessageBox> MakeBox(const std::u16string& text, const std::u16string& caption, bool yesNo,
                                     bool onTop);

// Shows the boxes modally. The application object is made at the first box, so a
// program that needs none never connects to a display; without any display a question
// is answered No (the command is still written) and a notice is not shown.
class CBoxPrompter : public IPrompter {
public:
    bool AskYesNo(const std::u16string& text, const std::u16string& caption, bool onTop) override;
    void Notice(const std::u16string& text, const std::u16string& caption, bool onTop) override;

private:
    bool EnsureApp();
};

}  // namespace shellmenu
