/*
 * Shows the telephone meeting's page and passes its request for more attendees to the notify
 * object, which is kept by reference and must outlive the view.
 */
#include "WebQZPhone.h"

namespace talkhub {

CQZPhoneExternal::CQZPhoneExternal(CWebQZPhone* view, CQZPhoneNotify& notify)
    : qzui::CJSExternal(view), m_notify(notify) {}

void CQZPhoneExternal::AddAttendees(int) { m_notify.AddAttendees(); }

CWebQZPhone::CWebQZPhone(CQZPhoneNotify& notify, QWidget* parent) : qzui::CJSInteractiveHtmlView(parent) {
    SetContextMenuMode(NoContextMenu);
    m_bAutoDelete = true;
    SetExternal(new CQZPhoneExternal(this, notify));
}

}  // namespace talkhub
