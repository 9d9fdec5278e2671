#pragma once
// The panel the search panel shows instead of an empty result list: it repeats the keyword
// that found nothing and offers a picture button that opens the community member search
// for it.
#include <QLabel>
#include <QWidget>

#include <functional>

class PngButton;

namespace talkhub::history {

class CDlgTurnToRvs : public QWidget {
public:
    static constexpr int IDD = 362;
    static constexpr int IDC_HIDDEN = 1056, IDC_NOSEARCH = 1204, IDC_GOTO = 1205;
    static constexpr int IDC_PICTURE = 5555, IDC_GOTORVS = 5556;
    // The community member search for the keyword (the search panel's OpenSnsMemberSearch).
    using Opener = std::function<void(const QString& keyword)>;

    explicit CDlgTurnToRvs(Opener open, QWidget* parent = nullptr);

    void SetSearchText(const QString& keyword);
    const QString& SearchText() const { return m_keyword; }
    // Command 5556.
    void OnGotoRvs();
    QLabel* Label(int id) const;
    PngButton* GotoButton() const { return m_goto; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    // A label's text, elided to its width (the whole text as its tip).
    void SetLabelText(QLabel* label, const QString& text);

    Opener m_open;
    QString m_keyword;
    QLabel* m_noSearch;
    QLabel* m_gotoText;
    PngButton* m_picture;
    PngButton* m_goto;
};

}  // namespace talkhub::history
