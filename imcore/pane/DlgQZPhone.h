#pragma once
// The telephone-meeting window: the portal's meeting page in an HTML view, opened with the
// people already chosen; the page asks for more attendees ("AddAttendees") and is told when
// the window closes ("close_meeting"). Each request opens a window of its own. UI thread.
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

#include "qzui/QZDlgEx.h"

class IDlgMultiUserNotify;

namespace talkhub {

class TalkhubModule;

// What a meeting is opened for: kinds 0 and 5 a department, 1 a work group, 2 a temporary
// group, 3 and 6 a user (by `id`), 200 the users of `users`.
struct tagMeetingTarget {
    int32_t kind = -1;
    uint32_t id = 0;
    std::vector<uint32_t> users;
};

// The page's address for the target under the base address; empty for a kind not listed.
QString BuildMeetingAddress(const QString& base, const tagMeetingTarget& target);
// The meeting base under the host's web base address.
QString MeetingBaseAddress(const QString& webBase);

// Attendees chosen in the user picker.
struct tagAttendees {
    std::vector<uint32_t> departs, groups, users;
};
class IAttendeePicker {
public:
    virtual ~IAttendeePicker() = default;
    // False unless the user chose OK.
    virtual bool PickAttendees(QWidget* parent, tagAttendees& chosen) = 0;
};

// The user picker dialog with departments and work groups, for the signed-in user.
std::unique_ptr<IAttendeePicker> MakeAttendeePicker(IDlgMultiUserNotify* notify, uint32_t me);

class CQZPhoneNotify {
public:
    virtual void AddAttendees() = 0;  // 0

protected:
    ~CQZPhoneNotify() = default;
};

class CWebQZPhone;

class CDlgQZPhone : public qz::UI::Dialogs::CQZDlgEx, public CQZPhoneNotify {
    Q_OBJECT
public:
    static constexpr unsigned IDD = 360;

    // No picker: attendees cannot be added.
    CDlgQZPhone(TalkhubModule& module, IAttendeePicker* picker, QWidget* parent = nullptr);
    CDlgQZPhone(TalkhubModule& module, std::unique_ptr<IAttendeePicker> picker, QWidget* parent = nullptr);
    // Window message 1975: kind `a`; `b` the id, or for kind 200 a std::vector<uint32_t>* of
    // user ids. A new window on the host's web base address, shown; null when nothing opens.
    static CDlgQZPhone* Open(TalkhubModule& module, std::unique_ptr<IAttendeePicker> picker, uintptr_t a,
                             intptr_t b);
    ~CDlgQZPhone() override;

    void SetTarget(tagMeetingTarget target) { m_target = std::move(target); }
    // Builds the address, turns it into its single-sign-on form and navigates; false when
    // the target names nothing.
    bool OpenMeetingPage(const QString& base);
    // The page's view (made by the module's web views), null when they cannot be loaded.
    QWidget* View() const { return m_view; }
    // The last address opened, before its single-sign-on form.
    const QString& Address() const { return m_address; }

    // CQZPhoneNotify
    void AddAttendees() override;
    void OnBnClickedSysClose() override;

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void CallPage(const QString& function, const QString& argument);

    TalkhubModule& m_module;
    IAttendeePicker* m_picker;
    QWidget* m_view = nullptr;  // a CWebQZPhone
    std::unique_ptr<IAttendeePicker> m_ownPicker;
    tagMeetingTarget m_target;
    QString m_address;
};

}  // namespace talkhub
