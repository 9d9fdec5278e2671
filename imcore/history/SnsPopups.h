#pragma once
// The community's pop-up pages inside the module: the pop-up window and the engine's list of
// open pop-ups (the view in the user card that opens them is in web/SnsHtmlCard.h). UI thread
// only.
#include <QPointer>
#include <QRect>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

#include "qzui/PopupDesc.h"
#include "qzui/QZDlgEx.h"

namespace qzui {
class CHtmlCtrlEx;
}

namespace talkhub {
struct tagEngineMsg;
}

namespace talkhub::history {

// The pop-up page (dialog 358): hidden until its page has loaded.
class CDlgSnsEdit : public qz::UI::Dialogs::CQZDlgEx {
public:
    static constexpr int IDD = 358, IDC_BROWSER = 1;
    static constexpr int kWidth = 400, kHeight = 268;

    explicit CDlgSnsEdit(QWidget* parent = nullptr);
    ~CDlgSnsEdit() override;
    // Hides the window and loads the address (http and https only).
    void LoadUrl(const QString& address);
    QString Address() const { return m_address; }
    qzui::CHtmlCtrlEx* Browser() const { return m_browser; }
    int CaptionHeight() const { return m_nTitleBarHeight; }

protected:
    bool OnInitDialog() override;
    bool OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam, intptr_t* result) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void Layout();
    qzui::CHtmlCtrlEx* m_browser = nullptr;
    QString m_address;
};

// The engine's community pop-ups (its answer to 115): one window per address; hovering an
// element whose page is open shows that window again; closed windows leave the list.
class CSnsPopups {
public:
    CSnsPopups() = default;
    ~CSnsPopups();
    // 115: the record's texts are the title and the address, its rectangle the size.
    CDlgSnsEdit* Open(const tagEngineMsg& msg);
    std::vector<CDlgSnsEdit*> Windows();
    void CloseAll();
    // The work area pop-ups are sized and centred in; the tests give their own.
    std::function<QRect()> workArea;

private:
    std::vector<QPointer<CDlgSnsEdit>> m_windows;
};

}  // namespace talkhub::history
