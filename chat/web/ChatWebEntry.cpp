// The table through which the chat library reaches its web views.
#include "ChatWebParts.h"
#include "DlgBulletin.h"
#include "DlgGroupRvsAsk.h"
#include "WebHistoryView.h"
#include "qzui/HtmlCtrlEx.h"

namespace chatmsg {
namespace {

// The question tab's page: the framework's browser control, which makes its browser at the
// first navigation.
class CHtmlBulletinPage : public IBulletinPage {
public:
    explicit CHtmlBulletinPage(QWidget* parent) : m_ctrl(new qzui::CHtmlCtrlEx(parent)) {}
    QWidget* Widget() override { return m_ctrl; }
    void Navigate(const QString& url) override { m_ctrl->Navigate2(url); }

private:
    qzui::CHtmlCtrlEx* m_ctrl;  // a child of the pane
};

const WebParts kParts = {
    &MakeWebHistoryView,
    [](QWidget* parent) -> std::unique_ptr<IBulletinPage> { return std::make_unique<CHtmlBulletinPage>(parent); },
    [](CHATMSGManagerNotify& notify, QWidget* owner) -> qz::UI::Dialogs::CQZDlgEx* {
        return new CDlgGroupRvsAsk(notify, owner);
    },
    [](qz::UI::Dialogs::CQZDlgEx* dlg, uint32_t groupid, const QString& groupName, uint32_t msgid) {
        if (auto* ask = qobject_cast<CDlgGroupRvsAsk*>(dlg)) ask->SetTopic(groupid, groupName, msgid);
    },
};

}  // namespace
}  // namespace chatmsg

extern "C" __attribute__((visibility("default"))) const chatmsg::WebParts* chatmsg_WebParts() { return &chatmsg::kParts; }
