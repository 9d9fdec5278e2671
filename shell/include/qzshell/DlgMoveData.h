#pragma once
// The move of the user-data folder at start-up: a worker copies the folder's contents to
// the new place step by step and reports its progress; OK only when every step succeeded.
// Nothing is removed from the old folder.
#include <QDialog>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "qzui/controls/HyperLink.h"

class QProgressBar;

class CDlgMoveData : public QDialog {
    Q_OBJECT
public:
    enum : uint32_t { kMsgStart = 1124, kMsgDone = 1125, kMsgProgress = 1126 };

    explicit CDlgMoveData(QWidget* parent = nullptr);
    ~CDlgMoveData() override;

    void SetPath(const std::u16string& oldFolder, const std::u16string& newFolder);
    // IDOK when everything was copied, IDCANCEL otherwise.
    int DoModal();
    // The result box (tests answer it).
    void SetPrompter(std::function<void(const QString& text)> prompter) { m_prompter = std::move(prompter); }
    void SetPause(std::chrono::milliseconds pause) { m_pause = pause; }
    int Progress() const;

    // Start-up's data move (CQZAppHooks::runMoveData): the dialog, modal; true on OK.
    static bool Run(const std::u16string& oldFolder, const std::u16string& newFolder);
    // The copy itself; progress(value) after each step that has one. False at the first failing step.
    static bool MoveData(const std::u16string& oldFolder, const std::u16string& newFolder,
                         const std::function<void(int)>& progress, std::chrono::milliseconds pause);

protected:
    bool event(QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void reject() override {}  // no buttons: it closes with the result

private:
    void Finish(bool ok);
    static QString Text(const char* key, const char* fallback);

    std::u16string m_old, m_new;
    CHyperLink* m_label = nullptr;
    QProgressBar* m_progress = nullptr;
    std::function<void(const QString&)> m_prompter;
    std::chrono::milliseconds m_pause{200};
    std::thread m_worker;
    bool m_started = false;
};
