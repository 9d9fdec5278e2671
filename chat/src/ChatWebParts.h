#pragma once
// The chat library's web views live in a library of their own (libchatmsgweb.so), loaded when
// the first of them is made: the chat library maps the web engine only then. The library
// reaches them through this table alone.
#include <QString>

#include <cstdint>
#include <memory>

class QWidget;
class CHATMSGManagerNotify;
class IWebHistoryView;
class IBulletinPage;

namespace qz::UI::Dialogs {
class CQZDlgEx;
}

namespace chatmsg {

struct WebParts {
    // The chat log's web history page.
    std::unique_ptr<IWebHistoryView> (*makeWebHistoryView)(QWidget* parent);
    // The question tab's page of the work-group window's bulletin pane.
    std::unique_ptr<IBulletinPage> (*makeBulletinPage)(QWidget* parent);
    // The knowledge-question dialog of a work-group line (a CDlgGroupRvsAsk), not yet created,
    // and its topic.
    qz::UI::Dialogs::CQZDlgEx* (*makeRvsAsk)(CHATMSGManagerNotify& notify, QWidget* owner);
    void (*setRvsAskTopic)(qz::UI::Dialogs::CQZDlgEx* dlg, uint32_t groupid, const QString& groupName, uint32_t msgid);
};

// The table, the library loaded at the first call; null, and logged, when it cannot be.
const WebParts* LoadWebParts();

}  // namespace chatmsg
