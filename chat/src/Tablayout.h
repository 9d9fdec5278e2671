#pragma once
// The tab strip of the one-to-one window's right side: one pane at a time under a row of
// tab buttons (1111 + index, from the skin entry "MainTabBtnInfo"); it tells the window when
// its width changes to fit the widest pane.
#include <QWidget>

#include <map>
#include <memory>
#include <vector>

#include "qzui/QZSkin.h"
#include "qzui/controls/QZTabbtn.h"

namespace chatmsg {
// A side-tab button made from a skin "MainTabBtnInfo" record: caption, font, colours, shades
// and pictures; shown or hidden.
void SetupTabButton(CQZTabbtn& button, const stBtnInfo& info, QWidget* parent, int id, const QRect& place,
                    bool visible);
}  // namespace chatmsg

class TablayOutNotify {
public:
    virtual void OnTabWidthChanged(int oldWidth, int newWidth) = 0;

protected:
    ~TablayOutNotify() = default;
};

struct stTabInfo {
    int index = -1;
    QWidget* pane = nullptr;  // owned by the strip once added
    unsigned dialogId = 0;
    int width = 0;
    bool select = true;
};

class CTablayout : public QWidget {
    Q_OBJECT
public:
    static constexpr unsigned IDD = 29033;
    static constexpr int kFirstButtonId = 1111;
    static constexpr int kMaxTabs = 6;
    static constexpr int kButtonTop = 22;  // panes start below the buttons
    static constexpr int kButtonStep = 82, kButtonWidth = 70, kButtonHeight = 20, kSelectedWiden = 12;

    explicit CTablayout(TablayOutNotify* notify, QWidget* parent = nullptr);
    ~CTablayout() override;

    // 0 when the index is taken or the pane cannot be made, 1 otherwise (also when nothing is
    // added because there is no pane or the strip is full).
    int AddTab(const stTabInfo& info);
    bool RemoveTab(int index);
    bool SelectTab(int index);
    void ChangeHeight(int height);
    void ChangeWidth(int width);

    int GetWidth() const { return m_nWidth; }
    int GetSelected() const { return m_nSelected; }
    int GetTabCount() const { return m_nCount + 1; }
    QWidget* GetPane(int index) const;
    CQZTabbtn* GetButton(int index) const;

protected:
    bool event(QEvent* e) override;

private:
    struct Tab {
        QWidget* pane = nullptr;
        int width = 0;
        int height = 0;
    };
    bool CreateButton(int index);
    void PlacePanes();
    void DestroyAll();

    TablayOutNotify* m_pNotify;
    int m_nWidth = 0;
    int m_nHeight = 0;
    int m_nSelected = -1;
    int m_nCount = -1;
    std::map<int, Tab> m_tabs;
    std::map<int, std::unique_ptr<CQZTabbtn>> m_buttons;
    std::vector<stBtnInfo> m_btnInfo;
};
