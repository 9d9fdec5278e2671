#pragma once
// The contacts pane of the module window: the row of panel buttons from the skin, the four
// panels (organisation, work groups, recent contacts, common contacts) below them, the
// search area on top, panel switching and the search view. UI thread only.
#include <QPointer>
#include <QWidget>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "qzui/QZSkin.h"

class PngButton;

namespace talkhub {

// What the pane asks of the IM core.
class IPaneHost {
public:
    virtual ~IPaneHost() = default;
    virtual uint32_t OwnUserId() = 0;
    virtual bool SignedIn() = 0;
    // Window message 1957 with the user: select the user in the organisation panel.
    virtual void LocateUser(uint32_t userid) = 0;
    // Asks the server for changes of the work-group (1) or common-contact (3) list.
    virtual void RequestListUpdate(int kind) = 0;
    virtual void CountAppUse(const std::u16string& name) = 0;
    // Refreshes the recent-contacts tree before its panel shows.
    virtual void RefreshRecent() {}
    // Refreshes the work-group panel before it shows.
    virtual void RefreshGroups() {}
};

class ContactsPane : public QWidget {
public:
    enum Mode { ORG = 0, GROUPS = 1, RECENT = 2, COMMON = 3 };
    static constexpr int kFirstButtonId = 1111;  // + the record's id
    static constexpr int kSearchHeight = 25;
    static constexpr int kPanelTop = 52;

    ContactsPane(IPaneHost& host, QWidget* parent = nullptr);
    ~ContactsPane() override;

    // The panel of a mode and the search area; each becomes a child of the pane. Null: none.
    void SetPanel(int mode, QWidget* panel);
    void SetSearchPanel(QWidget* search);
    QWidget* Panel(int mode) const;

    // Reads the "PngBtnInfo" records of skin set 3 and makes the buttons.
    void LoadButtons(const CQZSkin* skin);
    // Makes one button per record with an id above 0 (control id 1111 + id).
    void CreateButtons(const std::vector<stPngInfo>& records);
    void ClearPanelButtons();
    // The record's rectangle in a client area of that size; a negative coordinate counts
    // from the right or bottom edge.
    static QRect ButtonRect(const stPngInfo& record, const QSize& client);
    // The buttons' rectangles with the row level with the first button fitted into the
    // client width when a caption (needs: the width of each caption's text) or the row does
    // not fit there; otherwise the skin's rectangles.
    static std::vector<QRect> FitButtonRow(const std::vector<QRect>& rects, const std::vector<int>& needs,
                                           int clientWidth);

    // Panel buttons 1112-1120.
    void OnCommand(int id);
    void ShowOrgPanel();
    void ShowGroupPanel();
    void ShowRecentPanel();
    void ShowCommonPanel();
    void EnterSearchView();
    void LeaveSearchView();
    // Selects a panel button (its index) and draws it as always selected.
    void SelectButton(int index);
    // Re-reads the buttons' captions and tooltips from their keys.
    void ApplySkinTexts(const CQZSkin* skin);
    // A skin or language change: the buttons' texts again, every panel and the search area
    // repainted.
    void ApplySkin(const CQZSkin* skin);
    void Layout();

    int PanelMode() const { return m_mode; }
    bool SearchShown() const { return m_search; }
    int SelectedButton() const { return m_selected; }
    const std::vector<PngButton*>& Buttons() const { return m_buttons; }

protected:
    bool event(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void ShowOnly(int mode);
    QString Text(const CQZSkin* skin, const QString& key) const;

    IPaneHost& m_host;
    std::array<QPointer<QWidget>, 4> m_panels;
    QPointer<QWidget> m_searchPanel;
    std::vector<stPngInfo> m_records;     // one per button, in button order
    std::vector<PngButton*> m_buttons;
    int m_selected = 0;
    int m_mode = GROUPS;  // the first ShowOrgPanel switches
    bool m_search = false;
};

}  // namespace talkhub
