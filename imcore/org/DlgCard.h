#pragma once
// The user card: a borderless pop-up beside a tree or a chat window with a colleague's
// face, name, position, telephone, mobile, e-mail, department, state and signature, and a
// link to the full user information (skin source type 4, id 3: the state, details and
// signature links). It is shown without taking the activation and closes, like the
// department card, on a press outside it or a change of the application's active window
// (tested on a 100 ms tick, which also picks up a face that finished downloading).
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>

#include <functional>

#include "CardCommon.h"
#include "qzui/QZDlgModel.h"
#include "srvlink/DBOrgRecords.h"

namespace talkhub {
class IImEngine;
}

namespace talkhub::history {
class CSnsHtmlCard;
}

namespace talkhub::org {

// The community space of an account: the base address, then the page of that user, the
// account percent-encoded from its UTF-8.
QString CommunityCardUrl(const QString& base, const std::string& account);

// The texts of the card for a shown user as seen by the viewer (the signed-in user).
struct tagCardLines {
    QString name, signature, mobile, telephone, email, department, position, state;
};
// The state text of a status: online, leave, busy, offline (3 and 4), else empty.
QString CardStateText(uint8_t status);
// The viewer sees the mobile number only with a role value not lower than the shown user's.
tagCardLines BuildCardLines(const tagUserInfo& shown, const tagUserInfo& viewer);
// A signature wider than (2 x client width) - 200 pixels: its first 38 characters and "...".
// Puts a card line's text into its edit: whole where it fits, else cut with "..." at the
// end and whole as the tooltip.
void FitCardLine(QLineEdit* line, const QString& text);
QString CutCardSignature(const QString& signature, const QFontMetrics& metrics, int clientWidth);

class CDlgCard : public qz::UI::Dialogs::CQZDlgModel {
public:
    static constexpr int IDD = 257;
    static constexpr int IDC_FACE = 1001, IDC_HIDDEN = 1200, IDC_NAME = 1066, IDC_POSITION = 1198,
                         IDC_PHONE = 1199, IDC_MOBILE = 1068, IDC_EMAIL = 1069, IDC_DEPART = 1070;
    enum Link { LinkState = 0, LinkDetails = 1, LinkSignature = 2 };
    // The face file of a user; empty or without a "." gives the default picture.
    using FacePath = std::function<QString(const tagUserInfo& user)>;

    CDlgCard(IImEngine& engine, QWidget* parent = nullptr);
    ~CDlgCard() override;

    // Before the window is created.
    void SetUser(const tagUserInfo& user) { m_user = user; }
    const tagUserInfo& User() const { return m_user; }
    void SetFacePath(FacePath f) { m_facePath = std::move(f); }

    QLineEdit* Line(int id) const;
    QString LinkText(int link) const;
    CHyperLink* LinkCtrl(int link) const;
    QLabel* Face() const { return m_face; }
    // The community view (null with the community site off).
    history::CSnsHtmlCard* Community() const { return m_community; }
    const QString& FaceShown() const { return m_faceShown; }
    // Loads the face unless it is the one shown; the face is 60 pixels wide at x 5.
    void LoadFace(const QString& path);

    // True when the card is to close; default: a press outside it since it was shown, or
    // another active window than at the show.
    void SetClosePredicate(std::function<bool()> shouldClose) { m_close->SetPredicate(std::move(shouldClose)); }
    bool ShouldClose() const { return m_close->ShouldClose(); }
    CPopupCloseRule& CloseRule() { return *m_close; }
    // One tick of timer 100; true when the card closed.
    bool OnTick();
    // The link with document id "1": the user-information window for the shown user.
    void OnLinkClicked(const QString& docId);

protected:
    bool OnInitDialog() override;
    void DrawBkgnd(QPainter* dc) override;
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    void Layout();
    void PlaceCommunity();
    void SetLink(int link, const QString& text);

    IImEngine& m_engine;
    tagUserInfo m_user;
    FacePath m_facePath;
    QLabel* m_face;
    QString m_faceShown;
    QLineEdit* m_lines[7];
    QImage m_sign;
    history::CSnsHtmlCard* m_community = nullptr;
    QString m_communityUrl;  // the address the view was sent to
    CPopupCloseRule* m_close;
    QTimer m_tick;
};

// The card window for a user under a parent, not shown (the contacts pane places it).
QWidget* MakeUserCardWindow(IImEngine& engine, const tagUserInfo& user, QWidget* parent,
                            CDlgCard::FacePath facePath = {});

}  // namespace talkhub::org
