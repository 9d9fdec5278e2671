#pragma once
// The last step of a tagging run: the matched tags, ticked; for a folder run the tags in a
// tree and, for the chosen tag, the documents it was suggested for. OK gives the ticked
// tags to the items; Cancel stores nothing.
#include "qzui/QZDlgEx.h"
#include <string>
#include <vector>

#include "DoModel.h"

class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace smart {

class CSmartTagConfirmDlg : public qz::UI::Dialogs::CQZDlgEx {
    Q_OBJECT
public:
    // kind 1 a single item (key: its DocID), 0 a folder run.
    CSmartTagConfirmDlg(const std::u16string& key, int kind, std::vector<MatchedTag> matched,
                        std::vector<Suggestion> suggestions, QWidget* parent = nullptr);

    const std::vector<Suggestion>& Suggestions() const { return m_suggestions; }
    QTreeWidget* Tree() const { return m_tree; }
    QTreeWidget* List() const { return m_list; }
    QPushButton* OkButton() const { return m_ok; }
    QLabel* PathLabel() const { return m_pathLabel; }
    QPushButton* CancelButton() const { return m_cancel; }
    // Ticks or unticks every row, in turn (the list header's click).
    void ToggleAll();
    // Shows the documents of the tag (folder run).
    void ShowTagDocuments(int tagId);

protected:
    bool OnInitDialog() override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void Fill();
    void OnItemChanged(QTreeWidgetItem* item, int column);
    void OnDoubleClicked(QTreeWidgetItem* item);
    void Store();

    std::u16string m_key;
    int m_kind;
    std::vector<MatchedTag> m_matched;
    std::vector<Suggestion> m_suggestions;
    QLabel* m_fileLabel = nullptr;
    QLabel* m_pathLabel = nullptr;
    QLabel* m_matchLabel = nullptr;
    QLabel* m_docLabel = nullptr;
    QWidget* m_group = nullptr;
    QTreeWidget* m_list = nullptr;
    QTreeWidget* m_tree = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
    int m_checkAll = 1;
    bool m_filled = false;
    bool m_filling = false;
};

}  // namespace smart
