#pragma once
// The tab layout pages: which side-panel tabs of one tab set are shown, and in what order.
// The three pages differ only in their set: the client's own tabs, the portal's and the
// community's.
#include <QByteArray>
#include <QString>

#include <vector>

#include "setting/SettingPage.h"

class QPushButton;

namespace setting {

class CListCtrlCool;

// One row as a layout file is written: the tab, shown or not, its row index.
struct tagTabRow {
    int id = 0;
    bool shown = true;
};

// TabPanel.xml with the IsVisible and TabVisibleIndex attributes of the page's tabs set from
// the rows (index = row position); every other byte stays. False when the bytes are not a
// document; `changed` tells whether any TabNode was found.
bool ApplyTabLayout(const QByteArray& bytes, int tabTypeId, const std::vector<tagTabRow>& rows, QByteArray* out,
                    bool* changed);

class CFaceLayout : public CSettingPage, public IOption {
    Q_OBJECT
public:
    enum : int { IDC_MOVEUP = 1111, IDC_MOVEDOWN = 1047 };
    enum Column { COL_SHOW, COL_ID, COL_NAME, COL_POSITION, COL_LOCKED, COL_COUNT };

    void Fill() override;
    bool Save() override;
    bool IsChanged() const override { return m_bChanged != 0; }
    void SetOptionFocus() override;

    void OnMoveUp() { Move(-1); }
    void OnMoveDown() { Move(+1); }
    // A click on an unlocked row (the list's message 9912).
    void OnRowClicked(int row, int column);

    CListCtrlCool* List() const { return m_list; }
    QPushButton* UpButton() const { return m_up; }
    QPushButton* DownButton() const { return m_down; }
    int CurrentRow() const { return m_nCurRow; }
    // The two layout files, in the order they are written.
    static QString TabPanelFile();
    static QString BackupFile();

protected:
    // `setCode`: the tab set in the host's records; `typeId`: TabTypeID in the layout files.
    CFaceLayout(CSetting* host, int listId, int setCode, int typeId, const char* logName);
    void SetChangedFlag() override { m_bChanged = 1; }
    bool event(QEvent* e) override;

private:
    void Move(int step);
    void EnableButtons();
    void SaveToXml(const QString& path, const std::vector<tagTabRow>& rows);

    const int m_nSetCode;
    const int m_nTypeId;
    const char* const m_logName;
    CListCtrlCool* m_list;
    QPushButton* m_up;
    QPushButton* m_down;
    int m_nCurRow = 0;
    bool m_bFilling = false;
};

class CFaceQZ : public CFaceLayout {
    Q_OBJECT
public:
    enum { IDD = 200, IDC_LIST = 1042 };
    explicit CFaceQZ(CSetting* host) : CFaceLayout(host, IDC_LIST, 1, 0, "CFaceQZ") {}
};

class CFaceYrb : public CFaceLayout {
    Q_OBJECT
public:
    enum { IDD = 202, IDC_LIST = 1048 };
    explicit CFaceYrb(CSetting* host) : CFaceLayout(host, IDC_LIST, 2, 1, "CFaceYrb") {}
};

class CFaceTolvex : public CFaceLayout {
    Q_OBJECT
public:
    enum { IDD = 203, IDC_LIST = 1052 };
    explicit CFaceTolvex(CSetting* host) : CFaceLayout(host, IDC_LIST, 3, 2, "CFaceTolvex") {}
};

}  // namespace setting
