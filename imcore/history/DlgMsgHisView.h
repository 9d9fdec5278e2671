#pragma once
// The stored-message page of the history window: the paged messages of the chosen partner,
// the paging bar, the keyword search, the day jump through a month calendar, the text menu
// and the actions on the file and link elements of the rendered messages. UI thread only.
#include <QCalendarWidget>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <functional>

#include "MsgHistoryCore.h"
#include "msgctl/DlgBaseMsgView.h"
#include "qzui/controls/PngButton.h"

class QMenu;

namespace talkhub::history {

class CDlgMsgHisView : public CDlgBaseMsgView {
public:
    enum Control : int {
        IDC_KEYWORD = 1069,
        IDC_KEYLABEL = 1189,
        IDC_SEARCH = 2026,
        IDC_DAY = 1148,
        IDC_CALBTN = 1056,
        IDC_CALENDAR = 1183,
        IDC_FIRST = 1057,
        IDC_PREV = 1150,
        IDC_PAGEFROM = 1067,
        IDC_PAGE = 1066,
        IDC_PAGEOF = 1068,
        IDC_NEXT = 1151,
        IDC_LAST = 1152,
        IDC_NOTFOUND = 1188,
    };
    static constexpr int ID_PICSAVEAS = 1017;
    static constexpr int TIMER_NOTFOUND = 100;
    static constexpr int kNotFoundMs = 5000;

    // A message box: true for OK (always true without a question).
    using Prompter = std::function<bool(QWidget* owner, const QString& text, bool question)>;
    // A save dialog: the offered name and filter ("a|b|...||" form) in, the chosen path and
    // the chosen filter's index out; empty for Cancel.
    using FileChooser =
        std::function<QString(QWidget* owner, const QString& name, const QString& filter, int* chosenFilter)>;
    // The desktop opener: a file or folder URL opened with its program.
    using Opener = std::function<void(const QString& url)>;
    // The file manager showing a file selected in its folder; false when it cannot.
    using Revealer = std::function<bool(const QString& path)>;
    using MenuTracker = std::function<int(QMenu& menu, QPoint global)>;

    CDlgMsgHisView(IMsgHistoryWindow& window, QWidget* parent);
    ~CDlgMsgHisView() override;

    // Pictures of the rendered messages are read from this folder (created when missing).
    void SetPictureFolder(const QString& folder);
    // Received files of the file elements are named inside this folder.
    void SetFileFolder(const QString& folder) { m_fileFolder = folder; }
    void SetPrompter(Prompter p) { m_prompter = std::move(p); }
    void SetFileChooser(FileChooser c) { m_chooser = std::move(c); }
    void SetOpener(Opener o) { m_opener = std::move(o); }
    void SetRevealer(Revealer r) { m_revealer = std::move(r); }
    void SetMenuTracker(MenuTracker t) { m_tracker = std::move(t); }

    // The conversation last rendered; the paging buttons use it when the kind is 14.
    void SetShown(uint32_t kind, const tagCmdPacketKey& key);
    uint32_t ShownKind() const { return m_shownKind; }
    const tagCmdPacketKey& ShownKey() const { return m_shownKey; }
    // While set, a page −1 showing takes the last page (the range bar's change).
    void SetRefreshFlag(bool on) { m_refresh = on; }
    bool RefreshFlag() const { return m_refresh; }

    void UpdatePageControls();
    void OnFirstPage();
    void OnPrevPage();
    void OnNextPage();
    void OnLastPage();
    void OnCalendarButton();
    void OnCalendarSelect(const QDate& day);
    void OnSearch();
    void OnTimer(int id);
    // Selects the first whole-word, case-matching occurrence at or after from; its start or −1.
    int FindAndSelect(const QString& text, int from);

    // The text menu at a global point: its entries by the selection, then the chosen command.
    void BuildMenu(QMenu& menu);
    void HandleCommand(int command);
    void OnTextMenu(QPoint global);
    void SavePictureAs();
    void DeleteShownConversation();
    // A click on a rendered element: its code and its key in the element map.
    void OnElement(unsigned code, uint32_t key);

    void Layout();

    QLineEdit& KeywordBox() { return m_keyword; }
    QCalendarWidget& Calendar() { return m_calendar; }
    QDateEdit& DayPicker() { return m_day; }
    QLabel& NotFoundLabel() { return m_notFound; }
    QLabel& PageOfLabel() { return m_pageOf; }
    QLineEdit& PageBox() { return m_page; }
    QTimer& NotFoundTimer() { return m_notFoundTimer; }
    // Starts of the not-found timer so far.
    int NotFoundStarts() const { return m_notFoundStarts; }
    QPushButton* Button(int id);

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    // The kind of the store calls of the paging bar and the search.
    RES_MSG_TYPE PagingKind() const;
    void ShowPage(int page);
    // Steps 4 to 6 of a day jump or a search, with the page found (0: none).
    void ShowFound(int found, int remembered, const QString& header, const QString& text);
    bool Prompt(const QString& text, bool question);
    void SaveCopy(const QString& path);

    IMsgHistoryWindow& m_window;
    QLabel m_keyLabel;
    QLineEdit m_keyword;
    QPushButton m_search;
    QDateEdit m_day;
    PngButton m_calButton, m_first, m_prev, m_next, m_last;
    QCalendarWidget m_calendar;
    QLabel m_pageFrom, m_pageOf, m_notFound;
    QLineEdit m_page;
    QTimer m_notFoundTimer;
    int m_notFoundStarts = 0;
    uint32_t m_shownKind = 0;
    tagCmdPacketKey m_shownKey;
    bool m_refresh = false;
    QString m_fileFolder;
    QString m_lastLink;
    Prompter m_prompter;
    FileChooser m_chooser;
    Opener m_opener;
    Revealer m_revealer;
    MenuTracker m_tracker;
};

}  // namespace talkhub::history
