#pragma once
// The delivery reports of short messages, one row per report (receiver, arrival time,
// status). One window per process; reports are added while it is hidden.
#include <QTreeWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "qzmodule/QZContactTypes.h"
#include "qzui/QZDlgEx.h"

namespace talkhub::history {

class CDlgMobileMsgStatus : public qz::UI::Dialogs::CQZDlgEx {
public:
    static constexpr int IDD = 29029;
    static constexpr int IDC_LIST = 1048, IDC_CANCEL = 1158;

    // The address book's contact of a mobile number (query 3030); false without one.
    using ContactLookup = std::function<bool(const std::string& number, tagContactInfo& contact)>;
    // Seconds since 1970 of a report's arrival.
    using Clock = std::function<uint32_t()>;

    // The one window, made hidden on first use.
    static CDlgMobileMsgStatus* GetInstance();
    // Ends the one window (the release of the module's windows).
    static void ReleaseInstance();

    void SetContactLookup(ContactLookup lookup) { m_contacts = std::move(lookup); }
    void SetClock(Clock clock) { m_clock = std::move(clock); }
    void AddSmsStatus(uint32_t status, const std::string& number, const std::string& text);
    static QString StatusText(uint32_t status);

    QTreeWidget* List() { return &m_list; }

protected:
    bool OnInitDialog() override;
    void resizeEvent(QResizeEvent* e) override;

private:
    CDlgMobileMsgStatus();
    static std::unique_ptr<CDlgMobileMsgStatus>& Instance();

    QTreeWidget m_list;
    ContactLookup m_contacts;
    Clock m_clock;
};

}  // namespace talkhub::history
