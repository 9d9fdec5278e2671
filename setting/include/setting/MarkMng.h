#pragma once
// The labels page: the knowledge library's marks in an editable list of sort number and
// name; an empty last row adds one, a cleared name or a deleted row removes one.
#include <QString>

#include <vector>

#include "setting/SettingPage.h"

namespace setting {

class CListCtrlEx;

// The sort number stored for a typed text: a whole number as decimal text, else "0".
QString SortNumberText(const QString& text);

class CMarkMng : public CSettingPage, public IOption {
    Q_OBJECT
public:
    enum { IDD = 213 };
    enum : int { IDC_LIST = 1063 };
    explicit CMarkMng(CSetting* host);

    void Fill() override;
    bool Save() override;
    bool IsChanged() const override { return m_bChanged != 0; }
    void SetOptionFocus() override;

    CListCtrlEx* List() const { return m_list; }

protected:
    bool event(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void SetChangedFlag() override { m_bChanged = 1; }

private:
    CListCtrlEx* m_list;
    std::vector<int> m_loaded;
};

}  // namespace setting
