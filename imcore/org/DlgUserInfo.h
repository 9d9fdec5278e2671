#pragma once
// The user information window: a colleague's base information, contact data and picture on
// three tabs of a tab sheet, all read-only; the refresh button asks the server for the
// user's current record ("GET_USER_ITEM").
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <functional>
#include <map>

#include "qzui/QZDlgEx.h"
#include "srvlink/DBOrgRecords.h"

class CImageButton;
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

// What the pages share: skinned child dialogs without system buttons or resizing edges,
// labels (link-less hyperlinks with language texts) and read-only edits framed in the skin's
// toolbar frame colour, found by control id, and an optional face button.
class CUserInfoPage : public qz::UI::Dialogs::CQZDlgEx {
public:
    static constexpr int IDC_FACE = 1001;
    CUserInfoPage(unsigned templateId, QWidget* parent);
    ~CUserInfoPage() override;

    QLineEdit* Edit(int id) const;
    QLabel* Label(int id) const;
    CImageButton* Face() const { return m_face; }
    // The face box the picture is fitted into.
    QRect FaceBox() const { return QRect(m_faceX, m_faceY, m_faceS, m_faceS); }
    // The picture file the face button shows.
    QString FacePicture() const { return m_facePicture; }

protected:
    // A row: the label (language text of key) and its edit.
    void AddRow(int labelId, const char* key, int editId, int row);
    // The face button at (x, y) with side `button`; pictures are fitted into a box of side s.
    void AddFace(int x, int y, int button, int s);
    void ShowFace(const QString& path);
    void resizeEvent(QResizeEvent* e) override;
    void DrawBackGround(QPainter* dc, QRect& rect) override;

private:
    std::map<int, QLabel*> m_labels;
    std::map<int, QLineEdit*> m_edits;
    CImageButton* m_face = nullptr;
    QString m_facePicture;
    int m_faceX = 0, m_faceY = 0, m_faceS = 0;
};

// The base information: face, account (only with permission 1075), name, signature, sex,
// native place, department, birthday, position and homepage.
class CDlgUserBaseInfo : public CUserInfoPage {
public:
    using FaceFile = std::function<QString(const tagUserInfo& user)>;
    CDlgUserBaseInfo(IImEngine& engine, FaceFile face, QWidget* parent);
    void SetUserInfo(const tagUserInfo& user);

protected:
    bool OnInitDialog() override;

private:
    IImEngine& m_engine;
    FaceFile m_faceFile;
};

// The contact data: e-mail, mobile (only when visible), telephone and short number.
class CDlgUserContact : public CUserInfoPage {
public:
    explicit CDlgUserContact(QWidget* parent);
    void SetUserInfo(bool mobileVisible, const tagUserInfo& user);
};

// The face at a larger size.
class CDlgUserPicture : public CUserInfoPage {
public:
    using FaceFile = CDlgUserBaseInfo::FaceFile;
    CDlgUserPicture(FaceFile face, QWidget* parent);
    void SetUserInfo(const tagUserInfo& user);

private:
    FaceFile m_faceFile;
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
    CDlgUserBaseInfo* BasePage() const { return m_base; }
    CDlgUserContact* ContactPage() const { return m_contact; }
    CDlgUserPicture* PicturePage() const { return m_picture; }

protected:
    bool OnInitDialog() override;
    void resizeEvent(QResizeEvent* e) override;
    void DrawBackGround(QPainter* dc, QRect& rect) override;

private:
    IImEngine& m_engine;
    FacePath m_facePath;
    tagUserInfo m_user;
    CTabSheet* m_tabs;
    CDlgUserBaseInfo* m_base;
    CDlgUserContact* m_contact;
    CDlgUserPicture* m_picture;
    QPushButton* m_close;
    QPushButton* m_refresh;
};

}  // namespace talkhub::org
