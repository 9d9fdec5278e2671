#pragma once
// The transfer task list (page 4 of the disk window): a tree of three views (uploads, downloads,
// finished downloads) and one list per view. Running rows show their progress once a second;
// finished rows come from FileTransData and can be opened, located or removed (the file stays).
#include <QBasicTimer>
#include <QIcon>
#include <QTreeWidget>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>

#include "DiskControls.h"
#include "qzui/Splitters.h"

class CQZCloudDB;
class QZCloudFileTrans;

class CDlgRwgl : public QWidget {
    Q_OBJECT
public:
    static constexpr int kProgressTimer = 10;
    // The shown message for a finished file that is gone.
    using MessageFn = std::function<void(const QString& text, const QString& caption)>;

    CDlgRwgl(CQZCloudDB* db, QZCloudFileTrans* trans, QWidget* parent = nullptr);
    ~CDlgRwgl() override;
    void SetTreeIcons(const QList<QIcon>& icons);
    void SetMessage(MessageFn fn) { m_message = std::move(fn); }

    void AddUploadRow(const QString& name, const QString& progress, uint32_t channel);
    void AddDownloadRow(const QString& name, const QString& progress, uint32_t channel);
    bool RemoveTransferRow(uint32_t channel, bool& download);
    void AddFinishedRow(const QString& name, const QString& size, uint32_t fileId);
    void SetFinishedCount(int count);
    void ShowView(int view);
    int CurrentView() const { return m_view; }

    // Progress of every running row now (the timer's work).
    void UpdateProgress();
    void OpenFinished(int row);
    bool TimerRunning() const { return m_timer.isActive(); }

    CFileDropListCtrl* List(int view) const { return m_lists[view]; }
    QTreeWidget* ViewTree() const { return m_tree; }
    CMPngBtn* Title() const { return m_title; }

    // The progress in percent of done bytes of a size, 64-bit throughout.
    static int Percent(uint64_t done, uint64_t size);

protected:
    bool event(QEvent* e) override;
    void timerEvent(QTimerEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void Layout();
    void AddRunningRow(CFileDropListCtrl* list, const QString& name, const QString& progress, uint32_t channel);
    void OnCellButton(int row, int slot);
    std::string LocalPath(int row) const;
    void StopTimerIfIdle();

    CQZCloudDB* m_db;
    QZCloudFileTrans* m_trans;
    CMPngBtn* m_title;
    QTreeWidget* m_tree;
    CHXSplitter* m_splitter;
    CFileDropListCtrl* m_lists[3];
    int m_view = 0;
    QBasicTimer m_timer;
    bool m_loaded = false;
    MessageFn m_message;
};
