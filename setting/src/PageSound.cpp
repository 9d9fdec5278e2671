/*
 * Builds the sound page: a master switch, a list of three sound types, and the file and switch of
 * the selected type. A chosen file and a type switch go straight into the host's values, so a
 * change of type just needs ShowType to read them back, while the master switch stays in its check
 * box until Save. Save writes nothing unless m_bChanged is set.
 */
#include "setting/PageSound.h"

#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "qzui/WndMsg.h"
#include "setting/Setting.h"
#include "SettingControls.h"
#include "setting/SettingCommon.h"
#include "setting/SoundPlayer.h"
#include "skin/SmallControls.h"

namespace setting {

namespace {

// The order fixes the index: entry i of the combo box goes with soundFile[i], soundEnabled[i] and
// the ini keys Save writes for i.
const char* const kTypeKeys[3] = {"setting.pagesound.useronline", "setting.pagesound.sysmsg",
                                  "setting.pagesound.usermsg"};

}  // namespace

CPageSound::CPageSound(CSetting* host) : CSettingPage(host) {
    m_master = MakeChild<CCheckBoxEx>(this, IDC_USESOUND, QRect(20, 20, 300, 22));
    m_typeLabel = MakeChild<QLabel>(this, IDC_TYPE_LABEL, QRect(20, 56, 300, 20));
    m_type = MakeChild<QComboBox>(this, IDC_TYPE, QRect(20, 78, 250, 24));
    m_fileLabel = MakeChild<QLabel>(this, IDC_FILE_LABEL, QRect(20, 114, 300, 20));
    m_file = MakeChild<QLineEdit>(this, IDC_FILE, QRect(20, 136, 330, 24));
    m_open = MakeChild<CCheckBoxEx>(this, IDC_OPEN, QRect(20, 172, 300, 22));
    m_play = MakeChild<QPushButton>(this, IDC_PLAY, QRect(20, 208, 80, 26));
    m_browse = MakeChild<QPushButton>(this, IDC_BROWSE, QRect(110, 208, 80, 26));
    m_file->setReadOnly(true);

    m_master->setText(LangText("setting.pagesound.usesound"));
    m_typeLabel->setText(LangText("setting.pagesound.soundtype"));
    m_fileLabel->setText(LangText("setting.pagesound.soundfile"));
    m_open->setText(LangText("setting.pagesound.opensound"));
    m_play->setText(LangText("setting.pagesound.play"));
    m_browse->setText(LangText("setting.pagesound.browse"));
    for (const char* key : kTypeKeys) m_type->addItem(LangText(key));
    m_type->setCurrentIndex(0);

    // clicked and activated fire on user action, not on setChecked or setCurrentIndex, so Fill can
    // set the controls without reaching these handlers.
    connect(m_master, &QCheckBox::clicked, this, [this] { OnMasterClicked(); });
    connect(m_type, qOverload<int>(&QComboBox::activated), this, [this](int i) { OnTypeSelected(i); });
    connect(m_open, &QCheckBox::clicked, this, [this] { OnTypeSwitchClicked(); });
    connect(m_play, &QPushButton::clicked, this, [this] { OnPlay(); });
    connect(m_browse, &QPushButton::clicked, this, [this] { OnBrowse(); });
}

void CPageSound::SetOptionFocus() { m_play->setFocus(); }

void CPageSound::Fill() {
    m_master->setChecked(m_host->Values().enableSound);
    m_type->setCurrentIndex(0);
    ShowType(0);
    EnableDependents();
}

void CPageSound::EnableDependents() {
    const bool on = m_master->isChecked();
    // The master box is not in this list: it has to stay usable so that sound can be switched on
    // again.
    for (QWidget* w : std::initializer_list<QWidget*>{m_type, m_file, m_play, m_browse, m_open}) w->setEnabled(on);
    m_open->update();
}

void CPageSound::ShowType(int type) {
    // A combo box without a selection reports -1, which must not index the three-entry arrays.
    if (type < 0 || type > 2) return;
    const CSettingValues& v = m_host->Values();
    m_file->setText(v.soundFile[type]);
    m_open->setChecked(v.soundEnabled[type]);
}

void CPageSound::OnMasterClicked() {
    EnableDependents();
    MarkChanged();
}

void CPageSound::OnTypeSelected(int type) { ShowType(type); }

void CPageSound::OnTypeSwitchClicked() {
    const int type = m_type->currentIndex();
    if (type < 0 || type > 2) return;
    m_host->Values().soundEnabled[type] = m_open->isChecked();
    MarkChanged();
}

// Plays the path shown in the edit, which ShowType has filled with the stored file of the selected
// type.
void CPageSound::OnPlay() { SoundPlayer().PlayWave(m_file->text()); }

void CPageSound::OnBrowse() {
    const QString filter = LangText("setting.pagesound.fiter");
    QString path;
    // m_choose, when set, takes the place of the file dialog. An empty path from either one means
    // nothing was chosen and leaves the values as they are.
    if (m_choose) {
        path = m_choose(this, filter);
    } else {
        path = QFileDialog::getOpenFileName(this, QString(), QString(), filter, nullptr,
                                            QFileDialog::ReadOnly);
    }
    if (path.isEmpty()) return;
    const int type = m_type->currentIndex();
    if (type < 0 || type > 2) return;
    m_host->Values().soundFile[type] = path;
    ShowType(type);
    MarkChanged();
}

bool CPageSound::Save() {
    if (!m_bChanged) return false;
    CSettingValues& v = m_host->Values();
    v.enableSound = m_master->isChecked();
    CIniFile& ini = m_host->Ini();
    // All three types are written, not just the one on show, since the user may have edited
    // several before saving.
    for (int i = 0; i < 3; ++i) ini.SetStringKey(v.soundFile[i].toStdU16String(), kSoundFileKeys[i], kSection);
    for (int i = 0; i < 3; ++i) ini.SetBoolKeyValue(v.soundEnabled[i], kSoundSwitchKeys[i], kSection);
    ini.SetBoolKeyValue(v.enableSound, u"EnableSound", kSection);
    m_bChanged = 0;
    return false;
}

}  // namespace setting
