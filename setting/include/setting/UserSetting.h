#pragma once
// The personal pages: the user's own record (name, sex, department, position, signature and
// face picture) and contact details. They write into the host's user record; the host sends
// it on.
#include <QDate>
#include <QRect>
#include <QString>

#include <cstdint>
#include <functional>

#include "setting/SettingPage.h"

class CEditEx;
class CImageButton;
class QComboBox;
class QDateEdit;
class QLabel;
class QPushButton;

namespace setting {

// The signature as the record keeps it ("&" doubled) and as the page shows it.
QString SignatureToRecord(const QString& shown);
QString SignatureFromRecord(const QString& stored);
// Birthdays: whole days since 1 January 1892, 0 for none.
QDate BirthdayShown(uint32_t days);
uint32_t BirthdayStored(const QDate& date);
// The face picture of width × height inside the 129 square at `origin`: the long side 129,
// the short side scaled and centred. A picture without a size fills the square.
QRect FaceBox(int width, int height, const QPoint& origin);

// The face picture chooser: opened modally with the stored face; true with the chosen file.
using FaceChooser = std::function<bool(QWidget* parent, const QString& preset, QString* chosen)>;
// The face picture chooser run modally over the account folder.
bool RunFaceChooser(QWidget* parent, const QString& account, const QString& preset, QString* chosen);

class CUserSetting : public CSettingPage, public IOption {
    Q_OBJECT
public:
    enum { IDD = 191 };
    enum : int {
        IDC_NAME = 1096, IDC_SEX = 16038, IDC_DEPART = 142, IDC_POSITION = 1475, IDC_SIGNATURE = 1099,
        IDC_CHANGEFACE = 1066, IDC_FACEHINT = 16030, IDC_FACE = 16000,
    };
    // The face square; the page is narrower than the original template, so it sits further left.
    static constexpr QPoint kFaceOrigin{265, 16};
    explicit CUserSetting(CSetting* host);

    void Fill() override;
    bool Save() override;
    bool Validate() override;
    bool IsChanged() const override { return m_bChanged != 0; }
    bool IsFaceChanged() const override { return m_bFaceChanged; }
    void ClearFaceChanged() override { m_bFaceChanged = false; }
    void SetOptionFocus() override;

    // Tests answer the chooser; by default the face picture chooser opens.
    void SetFaceChooser(FaceChooser chooser) { m_chooser = std::move(chooser); }
    void OnChangeFace();
    QString NewFacePath() const { return m_strNewFace; }

    CEditEx* NameEdit() const { return m_name; }
    QComboBox* SexList() const { return m_sex; }
    CEditEx* DepartEdit() const { return m_depart; }
    CEditEx* PositionEdit() const { return m_position; }
    CEditEx* SignatureEdit() const { return m_signature; }
    QPushButton* ChangeFaceButton() const { return m_changeFace; }
    CImageButton* FaceButton() const { return m_face; }

protected:
    void SetChangedFlag() override { m_bChanged = 1; }

private:
    QString StoredFace() const;
    void ShowFace();

    CEditEx* m_name;
    QComboBox* m_sex;
    CEditEx* m_depart;
    CEditEx* m_position;
    CEditEx* m_signature;
    QPushButton* m_changeFace;
    QLabel* m_faceHint;
    CImageButton* m_face;
    bool m_bFaceChanged = false;
    QString m_strNewFace;
    FaceChooser m_chooser;
};

class CUserContact : public CSettingPage, public IOption {
    Q_OBJECT
public:
    enum { IDD = 276 };
    enum : int {
        IDC_BIRTHDAY = 16047, IDC_ADDRESS = 1102, IDC_MOBILE = 1101, IDC_SHORTNO = 1288, IDC_PHONE = 1371,
        IDC_EMAIL = 1100, IDC_HOMEPAGE = 1379,
    };
    enum Field { F_ADDRESS, F_MOBILE, F_SHORTNO, F_PHONE, F_EMAIL, F_HOMEPAGE, F_COUNT };
    explicit CUserContact(CSetting* host);

    void Fill() override;
    bool Save() override;
    bool Validate() override;
    bool IsChanged() const override { return m_bChanged != 0; }
    void SetOptionFocus() override;

    QDateEdit* BirthdayPicker() const { return m_birthday; }
    CEditEx* Edit(Field f) const { return m_edits[f]; }

protected:
    void SetChangedFlag() override { m_bChanged = 1; }

private:
    QDateEdit* m_birthday;
    CEditEx* m_edits[F_COUNT];
    bool m_bFilling = false;
};

}  // namespace setting
