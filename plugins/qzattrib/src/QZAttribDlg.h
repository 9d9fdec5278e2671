#pragma once
// The attribute dialog of one library item: where it is, its tags (typed or picked from the
// recent tags of a tag type), its marks and its remark. A file outside the library offers
// its folder for monitoring instead and closes.
#include <vector>

#include "AttribPresenter.h"
#include "qzui/QZDlgEx.h"

class QComboBox;
class QLabel;
class QPushButton;
class CHyperLink;
class CEditEx;
class CCheckBoxEx;
class CSxGroupBox;

namespace qzattrib {

class CDiskAddMonitor;

class CQZATTRIB : public qz::UI::Dialogs::CQZDlgEx {
    Q_OBJECT
public:
    // kind 1: text is a file's full path; kind 2: a site's document id.
    CQZATTRIB(int kind, const QString& text, QWidget* parent = nullptr);

    // Called for the add-monitored-folder dialog before it is shown (tests).
    using MonitorHook = std::function<void(CDiskAddMonitor&)>;
    static void SetMonitorHook(MonitorHook hook);

    const Header& Head() const { return m_head; }
    CEditEx* TagsBox() const { return m_tags; }
    CEditEx* RemarkBox() const { return m_remark; }
    QComboBox* TagTypes() const { return m_tagTypes; }
    QComboBox* AuthorBox() const { return m_author; }
    CHyperLink* CategoryText() const { return m_category; }
    CHyperLink* TitleText() const { return m_title; }
    CHyperLink* PathText() const { return m_path; }
    const std::vector<CHyperLink*>& TagLinks() const { return m_links; }
    const std::vector<CCheckBoxEx*>& MarkBoxes() const { return m_markBoxes; }
    QPushButton* OkButton() const { return m_ok; }

    void ShowTypeTags(const QString& typeId);
    void OnTagLink(const QString& label);
    void OnOK();

protected:
    bool OnInitDialog() override;
    void paintEvent(QPaintEvent* event) override;

private:
    void FillMarks();
    void AskMonitor();

    int m_kind;
    QString m_text;
    Header m_head;
    QString m_lastTag;
    bool m_remarkChanged = false;
    std::vector<MarkRow> m_marks;
    QWidget* m_fields = nullptr;
    CHyperLink* m_category = nullptr;
    CHyperLink* m_title = nullptr;
    CHyperLink* m_path = nullptr;
    std::vector<CHyperLink*> m_labels;
    CEditEx* m_tags = nullptr;
    CSxGroupBox* m_common = nullptr;
    QComboBox* m_tagTypes = nullptr;
    QWidget* m_linkArea = nullptr;
    std::vector<CHyperLink*> m_links;
    QWidget* m_markArea = nullptr;
    std::vector<CCheckBoxEx*> m_markBoxes;
    QComboBox* m_author = nullptr;
    CEditEx* m_remark = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
};

}  // namespace qzattrib
