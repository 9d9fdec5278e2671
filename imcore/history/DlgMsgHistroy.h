#pragma once
// The message history window: the range bar, the five tool buttons, the partner pane and
// either the conversation list or the stored-message page of the chosen partner. The state
// lives outside the window, which is made anew at each opening. UI thread only.
#include <QLabel>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

#include "DlgMsgHisList.h"
#include "DlgMsgHisView.h"
#include "WebMsgHtml.h"
#include "qzui/QZDlgEx.h"
#include "qzui/QZSkin.h"
#include "HistoryExport.h"
#include "MsgHistoryCore.h"
#include "TreeMsgHisUser.h"

class QComboBox;
class QDateEdit;
class QPushButton;

namespace talkhub::history {

enum HistoryControl : int {
    IDC_EXPORT = 1009,
    IDC_DELETE = 1010,
    IDC_SHOWAGAIN = 1011,
    IDC_SENDMSG = 1012,
    IDC_WEBLOCAL = 1013,
};

enum HistoryLabel : int {
    IDC_LABEL_RANGE = 1146,
    IDC_LABEL_FROM = 1148,
    IDC_LABEL_TO = 1145,
};
inline constexpr int TIMER_WEBMODE = 30;
inline constexpr int kWebReloadMs = 100;

// The server page's address before its single-sign-on form: the message web base with the
// page of the conversation's kind (14 takes the sub-kind) and the numeric id.
QString BuildWebHistoryUrl(const QString& webBase, uint32_t kind, uint32_t subKind, uint32_t id);
// The same in the host's single-sign-on form, from the host's web base (queries 1084, 1039).
QString BuildWebHistoryUrl(IImEngine& engine, uint32_t kind, uint32_t subKind, uint32_t id);

class CDlgMsgHistroy : public qz::UI::Dialogs::CQZDlgEx, public IMsgHistoryWindow {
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

    void OnTimer(int id);
    // Null with fewer than five skin records.
    QPushButton* Button(int id) const;
    QComboBox& RangeBox() { return *m_range; }
    QDateEdit& FromPicker() { return *m_from; }
    QDateEdit& ToPicker() { return *m_to; }
    CDlgMsgHisUser& Partners() { return *m_partners; }
    CDlgMsgHisList& ListPage() { return *m_list; }
    CDlgMsgHisView& MsgPage() { return *m_view; }
    // Null while no browser control is installed.
    CWebMsgHtml* WebPage() { return m_web.get(); }
    QTimer& WebTimer() { return m_webTimer; }

protected:
    bool OnInitDialog() override;
    void DoOwnDraw(QPainter* dc, QRect rect) override;
    bool PreTranslateMessage(QObject* target, QKeyEvent* e) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    CMsgHistoryState& m_state;
    IImEngine& m_engine;
    QComboBox* m_range;
    QDateEdit* m_from;
    QDateEdit* m_to;
    QLabel* m_labels[3];
    std::vector<stPngInfo> m_records;
    PngButton* m_buttons[5] = {};
    CDlgMsgHisUser* m_partners;
    CDlgMsgHisList* m_list;
    CDlgMsgHisView* m_view;
    std::unique_ptr<CWebMsgHtml> m_web;
    QTimer m_webTimer;
    FileChooser m_chooser;
    Prompter m_prompter;
    CHistoryExporter m_exporter;
};

}  // namespace talkhub::history
