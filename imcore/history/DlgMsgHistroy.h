#pragma once
// The message history window: the range bar, the five tool buttons, the partner pane and
// either the conversation list or the stored-message page of the chosen partner. The state
// lives outside the window, which is made anew at each opening. UI thread only.
#include <QDialog>

#include <functional>

#include "DlgMsgHisList.h"
#include "HistoryExport.h"
#include "MsgHistoryCore.h"
#include "TreeMsgHisUser.h"

class QComboBox;
class QDateEdit;
class QPushButton;
class CDlgBaseMsgView;

namespace talkhub::history {

enum HistoryControl : int {
    IDC_EXPORT = 1009,
    IDC_DELETE = 1010,
    IDC_SHOWAGAIN = 1011,
    IDC_SENDMSG = 1012,
    IDC_WEBLOCAL = 1013,
};

// The server page's address before its single-sign-on form: the message web base with the
// page of the conversation's kind (14 takes the sub-kind) and the numeric id.
QString BuildWebHistoryUrl(const QString& webBase, uint32_t kind, uint32_t subKind, uint32_t id);

class CDlgMsgHistroy : public QDialog, public IMsgHistoryWindow {
public:
    // The save dialog (the default name in, the chosen path out, empty for Cancel) and the
    // message box; both replaceable.
    using FileChooser = std::function<QString(QWidget* owner, const QString& defaultName)>;
    using Prompter = std::function<void(QWidget* owner, const QString& text)>;

    CDlgMsgHistroy(CMsgHistoryState& state, IImEngine& engine, QWidget* parent = nullptr);
    ~CDlgMsgHistroy() override;

    CMsgHistoryState& State() override { return m_state; }
    IImEngine& Engine() override { return m_engine; }
    void ShowMsgHistory(uint32_t kind, const tagCmdPacketKey& key, bool fromOutside) override;
    QString ContactFilter() override;
    QString ContentFilter() override;

    void ApplyTimeRange(int choice);
    void ReadTimeRange();
    void RefreshShown();
    void SetWebMode(bool on);
    void ToggleWebMode();
    void OpenChatWithPartner();
    void OnRangeSelChange();
    void LayoutPanes();
    // Button 1009: the file is written on a worker; 1009 is off until it reports.
    void ExportHistory();
    void SetFileChooser(FileChooser chooser) { m_chooser = std::move(chooser); }
    void SetPrompter(Prompter prompter) { m_prompter = std::move(prompter); }
    CHistoryExporter& Exporter() { return m_exporter; }

    QPushButton* Button(int id) const;
    QComboBox& RangeBox() { return *m_range; }
    QDateEdit& FromPicker() { return *m_from; }
    QDateEdit& ToPicker() { return *m_to; }
    CDlgMsgHisUser& Partners() { return *m_partners; }
    CDlgMsgHisList& ListPage() { return *m_list; }
    CDlgBaseMsgView& MsgPage() { return *m_view; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    CMsgHistoryState& m_state;
    IImEngine& m_engine;
    QComboBox* m_range;
    QDateEdit* m_from;
    QDateEdit* m_to;
    QPushButton* m_buttons[5];
    CDlgMsgHisUser* m_partners;
    CDlgMsgHisList* m_list;
    CDlgBaseMsgView* m_view;
    FileChooser m_chooser;
    Prompter m_prompter;
    CHistoryExporter m_exporter;
};

}  // namespace talkhub::history
