#pragma once
// The user information window: a colleague's base information, contact data and picture on
// three tabs of a tab sheet, all read-only; the refresh button asks the server for the
// user's current record ("GET_USER_ITEM").
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <map>

#include "qzui/QZDlgEx.h"
#include "srvlink/DBOrgRecords.h"

class CTabSheet;

namespace talkhub {
class IImEngine;
}

namespace talkhub::org {

// The birthday (days after 1 January 1892) as "month-day" in calendar days; empty for 0 and
// beyond 3,615,897 days; -1 for the parts of a date past the year 9999.
QString BirthdayText(uint32_t birthday);
// "&&" as "&", each line break (CR LF, CR or LF) as one blank.
QString UserInfoSignature(const std::string& signature);
// The place of a face of that picture size fitted into a box of side s at (x, y): the longer
// side fills the box, the other is centred. An unreadable picture fills the box.
QRect FitFace(QSize picture, int x, int y, int s);

// One page: labels and read-only edits by control id, and an optional face.
class CUserInfoPage : public QWidget {
public:
    explicit CUserInfoPage(QWidget* parent = nullptr) : QWidget(parent) {}
    // A row: the label (language text of key) and its edit.
    void AddRow(int labelId, const char* key, int editId, int row);
    QLineEdit* Edit(int id) const;
    QLabel* Label(int id) const;
    QLabel* AddFace(int x, int y, int s);
    QLabel* Face() const { return m_face; }
    void ShowFace(const QString& path);

private:
    std::map<int, QLabel*> m_labels;
    std::map<int, QLineEdit*> m_edits;
    QLabel* m_face = nullptr;
    int m_faceX = 0, m_faceY = 0, m_faceS = 0;
};

class CDlgUserInfo : public qz::UI::Dialogs::CQZDlgEx {
public:
    static constexpr int IDC_TAB = 2002, IDC_CLOSE = 1156, IDC_REFRESH = 1058;
    static constexpr int TAB_INFO = 1202, TAB_CONTACT = 1203, TAB_FACE = 1204;
    using FacePath = std::function<QString(const tagUserInfo& user)>;

    CDlgUserInfo(IImEngine& engine, QWidget* parent = nullptr);
    ~CDlgUserInfo() override;

    void SetFacePath(FacePath f) { m_facePath = std::move(f); }
    // Fills every page from the record and keeps a copy.
    void SetUserInfo(const tagUserInfo& user);
    const tagUserInfo& User() const { return m_user; }
    // Button 1058: "GET_USER_ITEM" for the shown user; false when nothing was sent.
    bool OnRefresh();

    CTabSheet* Tabs() const { return m_tabs; }
    CUserInfoPage* BasePage() const { return m_base; }
    CUserInfoPage* ContactPage() const { return m_contact; }
    CUserInfoPage* PicturePage() const { return m_picture; }

protected:
    bool OnInitDialog() override;
    void resizeEvent(QResizeEvent* e) override;
    void DrawBackGround(QPainter* dc, QRect& rect) override;

private:
    IImEngine& m_engine;
    FacePath m_facePath;
    tagUserInfo m_user;
    CTabSheet* m_tabs;
    CUserInfoPage* m_base;
    CUserInfoPage* m_contact;
    CUserInfoPage* m_picture;
    QPushButton* m_close;
    QPushButton* m_refresh;
};

}  // namespace talkhub::org
