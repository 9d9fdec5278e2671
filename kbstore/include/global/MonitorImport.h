#pragma once
// The small progress window of the monitored-folder import: a label and a bar, which other
// deliverables drive directly as their own progress window.
#include <QDialog>

class QLabel;
class QProgressBar;

class CMonitorImport : public QDialog {
public:
    explicit CMonitorImport(QWidget* parent = nullptr);
    ~CMonitorImport() override;

    QLabel* m_label = nullptr;
    QProgressBar* m_progress = nullptr;
};
