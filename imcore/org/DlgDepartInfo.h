#pragma once
// The department card: a borderless pop-up beside a department's node with its member
// counts, name, address, postal code and fax (skin source type 4, id 5: six labels). It is
// shown without taking the activation and stays until a press outside it or a change of the
// application's active window (one predicate, tested on a 100 ms tick), or until the holder
// asks for another department's card.
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>

#include "CardCommon.h"
#include "qzui/QZDlgModel.h"
#include "srvlink/DBOrgRecords.h"

class CDBManager;

namespace talkhub {
class IImEngine;
}

namespace talkhub::org {

class CDlgDepartInfo : public qz::UI::Dialogs::CQZDlgModel {
public:
    explicit CDlgDepartInfo(QWidget* parent = nullptr);
    ~CDlgDepartInfo() override;

    void SetDepart(const tagDEPART_ITEM& depart) { m_depart = depart; }
    const tagDEPART_ITEM& Depart() const { return m_depart; }
    // 1 counts in the IM store (the default), 0 shows the server's counts.
    void SetCountMode(int mode) { m_countMode = mode; }
    void SetStore(CDBManager* store) { m_store = store; }
    // The server's counts; another department's are ignored.
    void SetDepartUserCount(uint32_t total, uint32_t online, uint32_t departid);
    QString LabelText(int index) const;
    uint32_t Total() const { return m_total; }
    uint32_t Online() const { return m_online; }
    int LabelCount() const { return int(m_vecHyperLink.size()); }

    // True when the card is to close; default: a press outside it since it was shown, or
    // another active window than at the show.
    void SetClosePredicate(std::function<bool()> shouldClose) { m_close->SetPredicate(std::move(shouldClose)); }
    bool ShouldClose() const { return m_close->ShouldClose(); }
    // One tick of timer 100; true when the card closed.
    bool OnTick();

protected:
    bool OnInitDialog() override;
    void showEvent(QShowEvent* e) override;

private:
    void SetLabel(int index, const QString& text);

    tagDEPART_ITEM m_depart;
    int m_countMode = 1;
    uint32_t m_total = 0, m_online = 0;
    CDBManager* m_store = nullptr;
    CPopupCloseRule* m_close;
    QTimer m_tick;
};

// The one department card of the engine's client object: open, replace and count.
class DepartCardHost {
public:
    DepartCardHost(IImEngine& engine, QWidget* parent);
    ~DepartCardHost();
    // The card beside a node whose top (screen coordinates) is given: nothing when it shows
    // this department already; the old card goes when it shows another.
    void ShowDepartCard(const tagDEPART_ITEM& depart, int top);
    // "DEPART_ONLINE_COUNT" for the card, while it exists.
    void UpdateCounts(uint32_t departid, uint32_t usercount, uint32_t onlinecount);
    CDlgDepartInfo* Card() const { return m_card.data(); }
    void SetClosePredicate(std::function<bool()> shouldClose) { m_shouldClose = std::move(shouldClose); }

private:
    IImEngine& m_engine;
    QPointer<QWidget> m_parent;
    QPointer<CDlgDepartInfo> m_card;
    std::function<bool()> m_shouldClose;
};

}  // namespace talkhub::org
