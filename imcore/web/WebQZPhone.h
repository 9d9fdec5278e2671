#pragma once
// The telephone meeting's page view: no context menu; the page's external.AddAttendees()
// asks the window for more attendees.
#include "DlgQZPhone.h"
#include "qzui/JSInteractiveHtmlView.h"

namespace talkhub {

class CWebQZPhone;

// window.external of the meeting page.
class CQZPhoneExternal : public qzui::CJSExternal {
    Q_OBJECT
public:
    CQZPhoneExternal(CWebQZPhone* view, CQZPhoneNotify& notify);

public slots:
    void AddAttendees(int unused);

private:
    CQZPhoneNotify& m_notify;
};

class CWebQZPhone : public qzui::CJSInteractiveHtmlView {
    Q_OBJECT
public:
    CWebQZPhone(CQZPhoneNotify& notify, QWidget* parent);
};

}  // namespace talkhub
