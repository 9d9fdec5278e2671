/*
 * Implements two settings pages: one for name, sex, duties, signature and face, the other for
 * birthday and contact details. Fill copies the host's values into the controls and enables them
 * by the permissions in the host state; edits reach MarkChanged; Validate copies texts back into
 * the host's values and refuses illegal characters; Save, which acts only on a changed page, also
 * updates the user record in the host state. Helpers convert on the way: birthdays are day counts,
 * signatures are stored with doubled ampersands, and the face is fitted into a square.
 */
#include "setting/UserSetting.h"

#include <QComboBox>
#include <QDateEdit>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include "qzbase/AppLog.h"
#include "setting/Setting.h"
#include "setting/SettingCommon.h"
#include "skin/SmallControls.h"
#include "SettingControls.h"

namespace setting {

namespace {

// Birthdays are stored as days after this date, so moving it would shift every stored birthday.
const QDate kDayZero(1892, 1, 1);
// Shown when no birthday is stored. BirthdayStored turns the same date back into 0, so the two
// functions must share this constant.
const QDate kNoBirthday(1980, 1, 1);
constexpr uint32_t kMaxDays = 3615897;
constexpr int kFaceSide = 129;

std::string Utf8(const QString& s) { return s.toStdString(); }

// The refusal message of an illegal character: the field's text, then the common advice.
void ShowIllegal(QWidget* owner, const char* key) {
    Prompter().ShowText(owner, LangText(key) + QStringLiteral("\n\r\n\r") +
                                   LangText("waining.illegalCharacters.do.waining"));
}

QLabel* Label(QWidget* parent, int id, const QRect& rect, const char* key) {
    auto* label = MakeChild<QLabel>(parent, id, rect);
    label->setText(LangText(key));
    return label;
}

}  // namespace

// Doubles each ampersand for the stored form: "a&b" becomes "a&&b". The copy is needed because
// replace changes the string in place.
QString SignatureToRecord(const QString& shown) {
    QString s = shown;
    return s.replace(u'&', QStringLiteral("&&"));
}

// Undoes SignatureToRecord: "a&&b" becomes "a&b" and "&&&&" becomes "&&". A single ampersand stays
// as it is.
QString SignatureFromRecord(const QString& stored) {
    QString s = stored;
    return s.replace(QStringLiteral("&&"), QStringLiteral("&"));
}

// Turns a stored day count into the date to show: 30 gives 1892-01-31. Both 0 and counts above
// kMaxDays give the placeholder date.
QDate BirthdayShown(uint32_t days) {
    if (days == 0 || days > kMaxDays) return kNoBirthday;
    return kDayZero.addDays(qint64(days));
}

// Reverse of BirthdayShown: 1892-01-31 gives 30. An invalid date, the placeholder, and day zero or
// earlier all give 0, which also keeps a negative difference from wrapping in the unsigned result.
uint32_t BirthdayStored(const QDate& date) {
    if (!date.isValid() || date == kNoBirthday) return 0;
    const qint64 days = kDayZero.daysTo(date);
    return days > 0 ? uint32_t(days) : 0;
}

// Fits a picture into the face square, keeping its proportions and centring it on the shorter
// side. A 200x100 picture becomes 129x64 and is moved down by (129 - 64) / 2 = 32. A size that is
// not positive, as for an unreadable picture, gives the full square and avoids a division by zero.
QRect FaceBox(int width, int height, const QPoint& origin) {
    if (width <= 0 || height <= 0) return QRect(origin, QSize(kFaceSide, kFaceSide));
    if (height < width) {
        const int h = kFaceSide * height / width;
        return QRect(origin.x(), origin.y() + (kFaceSide - h) / 2, kFaceSide, h);
    }
    // Tall and square pictures come here: 100x200 gives a width of 64 and a shift of 32 to the
    // right, while a square one fills the box.
    const int w = kFaceSide * width / height;
    return QRect(origin.x() + (kFaceSide - w) / 2, origin.y(), w, kFaceSide);
}

// ---- CUserSetting ----

CUserSetting::CUserSetting(CSetting* host) : CSettingPage(host) {
    Label(this, 1129, QRect(10, 18, 70, 22), "setting.usersetting.name");
    m_name = MakeChild<CEditEx>(this, IDC_NAME, QRect(84, 16, 160, 24));
    Label(this, 1134, QRect(10, 52, 70, 22), "setting.usersetting.sex");
    m_sex = MakeChild<QComboBox>(this, IDC_SEX, QRect(84, 50, 160, 24));
    m_sex->addItem(LangText("talkhub.userbaseinfo.male"));
    m_sex->addItem(LangText("talkhub.userbaseinfo.female"));
    Label(this, 16028, QRect(10, 86, 70, 22), "setting.usersetting.department");
    m_depart = MakeChild<CEditEx>(this, IDC_DEPART, QRect(84, 84, 160, 24));
    Label(this, 16029, QRect(10, 120, 70, 22), "setting.usersetting.duties");
    m_position = MakeChild<CEditEx>(this, IDC_POSITION, QRect(84, 118, 160, 24));
    Label(this, 1133, QRect(10, 194, 70, 22), "setting.usersetting.signature");
    m_signature = MakeChild<CEditEx>(this, IDC_SIGNATURE, QRect(84, 192, 310, 24));
    m_face = MakeChild<CImageButton>(this, IDC_FACE, QRect(kFaceOrigin, QSize(kFaceSide, kFaceSide)));
    m_faceHint = MakeChild<QLabel>(this, IDC_FACEHINT, QRect(265, 152, 60, 22));
    m_faceHint->setText(QStringLiteral("129x129"));
    m_changeFace = MakeChild<QPushButton>(this, IDC_CHANGEFACE, QRect(326, 150, 68, 26));
    m_changeFace->setText(LangText("setting.usersetting.changeface"));
    m_name->setEnabled(false);
    m_depart->setEnabled(false);
    m_position->setEnabled(false);

    for (CEditEx* e : {m_name, m_depart, m_position, m_signature})
        connect(e, &QLineEdit::textChanged, this, [this] { MarkChanged(); });
    // Connected after the items were added, because the first addItem moves the index from -1 to 0
    // and emits this signal.
    connect(m_sex, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] { MarkChanged(); });
    connect(m_changeFace, &QPushButton::clicked, this, [this] { OnChangeFace(); });
}

void CUserSetting::SetOptionFocus() { m_sex->setFocus(); }

QString CUserSetting::StoredFace() const {
    return QString::fromStdU16String(m_host->Ini().GetStringKeyValue(u"UserFace", kSection));
}

void CUserSetting::Fill() {
    // A fill discards a face chosen and not saved.
    m_bFaceChanged = false;
    m_strNewFace.clear();
    const tagSettingsBlock* state = m_host->State();
    const CSettingValues& v = m_host->Values();
    // Without a host state the three permission-bound controls are disabled. Name and department
    // stay disabled from the constructor, so they are for display only.
    m_changeFace->setEnabled(state && state->perm1072);
    m_signature->setEnabled(state && state->perm1073);
    m_position->setEnabled(state && state->perm1074);
    m_name->setText(v.realName);
    // Entry 1 is chosen only for "1"; any other text, even an empty one, selects entry 0. Save
    // writes the index back the same way.
    m_sex->setCurrentIndex(v.sex == QStringLiteral("1") ? 1 : 0);
    m_depart->setText(v.departName);
    m_position->setText(v.position);
    m_signature->setText(SignatureFromRecord(v.signature));
    ShowFace();
}

// Picks the picture by priority: the face chosen but not yet saved, then the one in the account's
// ini, then the loaded value.
void CUserSetting::ShowFace() {
    QString path = m_strNewFace;
    if (path.isEmpty()) path = StoredFace();
    if (path.isEmpty()) path = m_host->Values().userFace;
    // size() is invalid, with -1 for both sides, when the picture cannot be read, just like the
    // default QSize; FaceBox then returns the full square.
    const QSize size = path.isEmpty() ? QSize() : QImageReader(path).size();
    m_face->setGeometry(FaceBox(size.width(), size.height(), kFaceOrigin));
    m_face->SetButtonImage(path);
    m_face->update();
}

void CUserSetting::OnChangeFace() {
    const QString preset = StoredFace();
    QString chosen;
    const tagSettingsBlock* state = m_host->State();
    const QString account = state ? QString::fromStdU16String(state->userFolder) : QString();
    // A chooser set in m_chooser takes the place of the built-in dialog. Both report through
    // chosen, and a cancelled or empty choice changes nothing.
    const bool ok = m_chooser ? m_chooser(this, preset, &chosen) : RunFaceChooser(this, account, preset, &chosen);
    if (!ok || chosen.isEmpty()) return;
    m_bFaceChanged = true;
    // The choice is only held here: Save writes it to the ini, and the next Fill drops it.
    m_strNewFace = chosen;
    if (m_host->IsShown()) {
        MarkChanged();
        ShowFace();
    }
}

// Returns true when a text is refused, after telling the user why. The signature is checked first,
// so only one message appears even if both texts are bad.
bool CUserSetting::Validate() {
    CSettingValues& v = m_host->Values();
    v.position = m_position->text();
    v.signature = m_signature->text();
    if (CEditEx::DetectionIllegalCharacters(v.signature)) {
        ShowIllegal(this, "signature.illegalCharacters.do.waining");
        return true;
    }
    if (CEditEx::DetectionIllegalCharacters(v.position)) {
        ShowIllegal(this, "duties.illegalCharacters.do.waining");
        return true;
    }
    return false;
}

bool CUserSetting::Save() {
    if (!m_bChanged) return false;
    CSettingValues& v = m_host->Values();
    // The record fields need a host state, but the face below is saved without one because it goes
    // to the ini.
    if (tagSettingsBlock* state = m_host->State()) {
        tagUserInfo& user = state->user;
        user.sex = m_sex->currentIndex() == 1 ? 1 : 0;
        user.position = Utf8(m_position->text());
        user.signature = Utf8(SignatureToRecord(m_signature->text()));
        v.sex = QString::number(user.sex);
    }
    if (!m_strNewFace.isEmpty()) {
        v.userFace = m_strNewFace;
        m_host->Ini().SetStringKey(m_strNewFace.toStdU16String(), u"UserFace", kSection);
        // Once saved the face is no longer pending; ShowFace then finds it through the ini.
        m_strNewFace.clear();
    }
    m_bChanged = 0;
    return false;
}

// ---- CUserContact ----

CUserContact::CUserContact(CSetting* host) : CSettingPage(host) {
    struct Row {
        int label, id;
        const char* key;
    };
    Label(this, 1134, QRect(10, 18, 90, 22), "setting.usercontact.birthday");
    m_birthday = MakeChild<QDateEdit>(this, IDC_BIRTHDAY, QRect(104, 16, 160, 24));
    m_birthday->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    m_birthday->setCalendarPopup(true);
    m_birthday->setMinimumDate(kDayZero);
    // The row order must match the text lists in Fill, Validate and Save, which use the same
    // index: row 1 is the mobile number in all of them.
    const Row rows[F_COUNT] = {{1133, IDC_ADDRESS, "setting.usercontact.address"},
                               {1131, IDC_MOBILE, "setting.usercontact.mobile"},
                               {16025, IDC_SHORTNO, "setting.usercontact.shortnumber"},
                               {16027, IDC_PHONE, "setting.usercontact.phone"},
                               {1132, IDC_EMAIL, "setting.usercontact.email"},
                               {16029, IDC_HOMEPAGE, "setting.usercontact.homepage"}};
    for (int i = 0; i < F_COUNT; ++i) {
        // Rows are 34 pixels apart, starting below the birthday: row 0 is at 52 and row 5 at 222.
        const int y = 52 + 34 * i;
        Label(this, rows[i].label, QRect(10, y + 2, 90, 22), rows[i].key);
        m_edits[i] = MakeChild<CEditEx>(this, rows[i].id, QRect(104, y, 290, 24));
        connect(m_edits[i], &QLineEdit::textChanged, this, [this] { MarkChanged(); });
    }
    connect(m_birthday, &QDateEdit::dateChanged, this, [this] {
        // setDate emits dateChanged when the date differs; the flag keeps the date set by Fill
        // from being taken for the user's edit.
        if (!m_bFilling) MarkChanged();
    });
}

void CUserContact::SetOptionFocus() { m_birthday->setFocus(); }

void CUserContact::Fill() {
    m_bFilling = true;
    const tagSettingsBlock* state = m_host->State();
    const bool editable = state && state->perm1071;
    m_birthday->setEnabled(editable);
    for (CEditEx* e : m_edits) e->setEnabled(editable);
    const CSettingValues& v = m_host->Values();
    m_birthday->setDate(BirthdayShown(v.birthday));
    const QString* texts[F_COUNT] = {&v.nativePlace, &v.mobile, &v.shortNo, &v.telephone, &v.email, &v.homepage};
    for (int i = 0; i < F_COUNT; ++i) m_edits[i]->setText(*texts[i]);
    m_bFilling = false;
}

// Copies all six texts into the host's values before checking, then stops at the first illegal one
// with the message of the same index and returns true.
bool CUserContact::Validate() {
    CSettingValues& v = m_host->Values();
    QString* texts[F_COUNT] = {&v.nativePlace, &v.mobile, &v.shortNo, &v.telephone, &v.email, &v.homepage};
    for (int i = 0; i < F_COUNT; ++i) *texts[i] = m_edits[i]->text();
    const char* const keys[F_COUNT] = {
        "address.illegalCharacters.do.waining", "mobile.illegalCharacters.do.waining",
        "shortnumber.illegalCharacters.do.waining", "phone.illegalCharacters.do.waining",
        "email.illegalCharacters.do.waining", "homepage.illegalCharacters.do.waining"};
    for (int i = 0; i < F_COUNT; ++i) {
        if (CEditEx::DetectionIllegalCharacters(*texts[i])) {
            ShowIllegal(this, keys[i]);
            return true;
        }
    }
    return false;
}

bool CUserContact::Save() {
    if (!m_bChanged) return false;
    CSettingValues& v = m_host->Values();
    v.birthday = BirthdayStored(m_birthday->date());
    QString* texts[F_COUNT] = {&v.nativePlace, &v.mobile, &v.shortNo, &v.telephone, &v.email, &v.homepage};
    // The controls are read again, so Save does not depend on Validate having run before it.
    for (int i = 0; i < F_COUNT; ++i) *texts[i] = m_edits[i]->text();
    if (tagSettingsBlock* state = m_host->State()) {
        tagUserInfo& user = state->user;
        user.birthday = v.birthday;
        user.nativeplace = Utf8(v.nativePlace);
        user.mobile = Utf8(v.mobile);
        user.shortno = Utf8(v.shortNo);
        user.telephone = Utf8(v.telephone);
        user.email = Utf8(v.email);
        user.homepage = Utf8(v.homepage);
    }
    m_bChanged = 0;
    return false;
}

}  // namespace setting
