#pragma once
// A prompt for the organisation windows that records every box and question, answers the
// questions as told and the modal runs by the given function (rejected without one).
#include <QDialog>
#include <QString>

#include <functional>
#include <vector>

#include "OrgPrompt.h"

namespace thtest {

struct PromptRecorder : talkhub::org::IOrgPrompt {
    std::vector<QString> informed, asked;
    bool answer = true;
    std::function<int(QDialog&)> modal;
    void Inform(QWidget*, const QString& t) override { informed.push_back(t); }
    bool AskYesNo(QWidget*, const QString& t) override {
        asked.push_back(t);
        return answer;
    }
    int RunModal(QDialog& d) override { return modal ? modal(d) : QDialog::Rejected; }
};

}  // namespace thtest
