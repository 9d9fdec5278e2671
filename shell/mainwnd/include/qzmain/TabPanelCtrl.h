#pragma once
// One page of the main window: a strip of square tab buttons on the left and, to its
// right, the window of the chosen tab (a panel of a module or plug-in) or the shared web
// panel with the tab's address. The page's tabs are the records of its kind in the tab list.
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "qzmain/WebPanelApi.h"
#include "qzmodule/QZHostTypes.h"

class CQZApp;
class CFileViewShow;
class QToolButton;

namespace qzmain {


// The address a web tab's target stands for: http and https as they are, a relative page
// inside the program folder (no "..", no absolute path); nothing for other schemes.
std::optional<QUrl> WebTabAddress(const QString& target, const QString& programFolder);

class CTabPanelCtrl : public QWidget {
    Q_OBJECT
public:
    enum : int { kButtonFirst = 10005, kSearchBarHeight = 30 };

    CTabPanelCtrl(CQZApp& app, QWidget* mainWnd, int kind);
    ~CTabPanelCtrl() override;

    void SetWebPanel(IWebPanel* web) { m_web = web; }
    // The knowledge page's built-in panels, made on demand by their own parts: the search
    // panel (control 1009, shown above the page's panels) and the tag panel (control 1012,
    // the window of a "CTagPanel" tab, refreshed at each showing).
    struct KnowledgePanels {
        std::function<QWidget*(QWidget* parent)> makeSearch;
        std::function<QWidget*(QWidget* parent)> makeTag;
        std::function<void(QWidget* tag)> refreshTag;
    };
    void SetKnowledgePanels(KnowledgePanels panels) { m_knowledge = std::move(panels); }
    QWidget* SearchPanel() const { return m_search; }
    QWidget* TagPanel() const { return m_tag; }
    void SetFileView(CFileViewShow* view) { m_fileView = view; }

    void InitTab(bool reload, bool visible);
    void InitWnd();
    void LoadTabInfo(const QString& layoutName);
    // Sorts by sort id within runs of one kind; kinds never swap.
    static void SortList(std::vector<tagTabPanel>& list, bool ascending);
    void LoadPanels();
    bool DrawTabButton();
    void OnTabButton(int index);
    void PageChanged(int index);
    void UpdateTab() { update(); }
    void SetPanelSize();
    void ChangeSkin();
    // Message 1026: reload the tabs and show them when visible.
    void OnAppRefresh(bool visible);
    // Message 1036: the current tab's button clicked.
    void ClickCurrentTab();
    // Message 1034: the current tab's home address to the main window.
    void NavigateHome();
    void SetSearchBarHeight(int h);

    // The layout text's target of a tab index (the first piece "*,<index>--").
    static QString TargetOfIndex(const QString& layout, int index);

    // State, for the main window and the tests.
    int Kind() const { return m_kind; }
    const std::vector<tagTabPanel>& Records() const { return m_records; }
    const QString& Layout() const { return m_layout; }
    int CurrentIndex() const { return m_cur; }
    int SelectedIndex() const { return m_sel; }
    bool LastVisible() const { return m_visible; }
    std::vector<QToolButton*> Buttons() const;
    QToolButton* ButtonOfIndex(int index) const;
    int SearchBarHeight() const { return m_searchHeight; }

signals:
    // A web tab was opened (address as given, before any single-sign-on form).
    void webTabOpened(const QString& address, bool community);

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    bool event(QEvent* e) override;

private:
    struct Button {
        QToolButton* button = nullptr;
        int index = 0;
    };
    int EdgeAt(const QPoint& p) const;
    void SetActiveButton(int index);
    void CountUse(int index);
    QWidget* PanelOfModule(const std::string& name);
    QWidget* PanelOfPlugin(const std::string& name, void** library);
    // The window of one record's panel, made (its library loaded) when it has none yet.
    void MakePanel(tagTabPanel& r);
    void RefreshPlugin(tagTabPanel& r);
    // True when a record of this page's kind is a module's panel (a module starts with its page).
    bool HasModuleTab() const;

    CQZApp& m_app;
    QPointer<QWidget> m_main;
    int m_kind;
    IWebPanel* m_web = nullptr;
    CFileViewShow* m_fileView = nullptr;
    std::vector<tagTabPanel> m_records;
    int m_cur = 0, m_sel = 0;
    int m_stripWidth = 40;
    int m_searchHeight = kSearchBarHeight;
    bool m_visible = false;
    bool m_initialised = false;  // InitTab ran once
    QString m_layout;
    std::map<int, bool> m_isPanel;
    std::vector<Button> m_buttons;
    int m_active = -1;
    QString m_home;
    KnowledgePanels m_knowledge;
    QPointer<QWidget> m_search, m_tag;
};

}  // namespace qzmain
