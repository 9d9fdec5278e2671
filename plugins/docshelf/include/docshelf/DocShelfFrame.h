#pragma once
// The shelf's panel window and its view switcher: three buttons (path, label, type) that
// stack at the top and the bottom, and below the top stack the view of the chosen button.
#include <QWidget>

#include <vector>

class CListButton;

namespace docshelf {

class CQZPanel;

class CDOCSHELFList : public QWidget {
    Q_OBJECT
public:
    enum : int { kButtonHeight = 25, kInset = 4 };
    enum : int { kFolderView = 10805, kTypeView = 10806, kLabelView = 10807 };

    explicit CDOCSHELFList(QWidget* parent = nullptr);
    ~CDOCSHELFList() override;

    void AddButton(const QString& text, int id, bool atTop);
    // Shows the view of a button (0 folders, 1 labels, 2 types) and fills it when `force`
    // or when it was never filled; another index is logged and ignored.
    void ShowButtonItems(int index, bool force);
    // A button's command: restacks the buttons and refills the chosen view.
    bool OnCmdMsg(int id);
    void Layout();

    int SelectedIndex() const { return bIndex; }
    int ButtonCount() const { return m_ButtonCount; }
    CListButton* Button(int index) const;
    bool IsTop(int index) const;
    CQZPanel* FolderView() const { return m_pQZPanel; }
    QWidget* LabelView() const { return m_pLabelPanel; }
    QWidget* TypeView() const { return m_pTypePanel; }
    QWidget* View(int index) const;
    bool Filled(int index) const { return index >= 0 && index < 3 && m_filled[index]; }

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    struct Entry {
        CListButton* button = nullptr;
        int index = 0;
        bool m_Toped = false;
    };
    void MoveAfterToBottom(int c);
    void MoveUpToTop(int c);
    int TopHeight() const;
    int BottomHeight() const;

    std::vector<Entry> m_buttons;
    int m_ButtonCount = 0;
    CQZPanel* m_pQZPanel = nullptr;
    QWidget* m_pLabelPanel = nullptr;
    QWidget* m_pTypePanel = nullptr;
    int bIndex = 0;
    bool m_filled[3] = {false, false, false};
};

class CDOCSHELFBkCtrl : public QWidget {
    Q_OBJECT
public:
    enum : int { kControlId = 1011, kSwitcherId = 10801, kPathButton = 10802, kLabelButton = 10803,
                 kTypeButton = 10804 };
    explicit CDOCSHELFBkCtrl(QWidget* parent);
    ~CDOCSHELFBkCtrl() override;
    CDOCSHELFList& List() { return m_list; }

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    CDOCSHELFList m_list;
};

}  // namespace docshelf
