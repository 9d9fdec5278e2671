/*
 * Lets the user pick three folders, for user data, received files and temporary files, and stores
 * them. kRows, m_edits and m_buttons share the row index 0 to 2, which Fill and Save use directly,
 * so reordering the table means changing both. The edits are read-only; text enters through Fill
 * or through OnChange, which marks the page and enables the host's button. Save checks all three
 * paths before it writes any of them.
 */
#include "setting/FilePathsPage.h"

#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "qzbase/IniFile.h"
#include "qzbase/QZPath.h"
#include "setting/Setting.h"
#include "setting/SettingCommon.h"
#include "SettingControls.h"
#include "skin/SxGroupBox.h"

namespace setting {

namespace {

struct Row {
    int group, label, edit, button;
    const char* groupKey;
    const char* labelKey;
};
// In the page's order from the top: user data, receive, temporary.
const Row kRows[3] = {
    {CPageFile::IDC_GROUP_USER, CPageFile::IDC_USER_LABEL, CPageFile::IDC_USERPATH, CPageFile::IDC_USER_CHANGE,
     "setting.pagefile.userpath", "setting.pagefile.saveuserpathtext"},
    {CPageFile::IDC_GROUP_TRANSFER, CPageFile::IDC_RECEIVE_LABEL, CPageFile::IDC_RECEIVEPATH,
     CPageFile::IDC_RECEIVE_CHANGE, "setting.pagefile.filetransfer", "setting.pagefile.savepathtext"},
    {CPageFile::IDC_GROUP_TEMP, CPageFile::IDC_TEMP_LABEL, CPageFile::IDC_TEMPPATH, CPageFile::IDC_TEMP_CHANGE,
     "setting.pagefile.tempsavepath", "setting.pagefile.tempsavepathtext"},
};

}  // namespace

CPageFile::CPageFile(CSetting* host) : CSettingPage(host) {
    for (int i = 0; i < 3; ++i) {
        const Row& r = kRows[i];
        // The rows start at 6, 102 and 198; a box is 88 high, which leaves a gap of 8.
        const int top = 6 + 96 * i;
        m_groups[i] = MakeChild<CSxGroupBox>(this, r.group, QRect(10, top, 380, 88));
        m_labels[i] = MakeChild<QLabel>(this, r.label, QRect(24, top + 24, 356, 20));
        m_edits[i] = MakeChild<QLineEdit>(this, r.edit, QRect(24, top + 50, 262, 24));
        m_buttons[i] = MakeChild<QPushButton>(this, r.button, QRect(294, top + 49, 86, 26));
        m_groups[i]->SetText(LangText(r.groupKey));
        m_labels[i]->setText(LangText(r.labelKey));
        m_buttons[i]->setText(LangText("setting.pagefile.change"));
        m_edits[i]->setReadOnly(true);
        QLineEdit* edit = m_edits[i];
        connect(m_buttons[i], &QPushButton::clicked, this, [this, edit] { OnChange(edit); });
    }
}

// Finds the edit by control id through kRows; any other id gives nullptr, so callers have to
// check.
QLineEdit* CPageFile::Edit(int id) const {
    for (int i = 0; i < 3; ++i)
        if (kRows[i].edit == id) return m_edits[i];
    return nullptr;
}

QPushButton* CPageFile::Button(int id) const {
    for (int i = 0; i < 3; ++i)
        if (kRows[i].button == id) return m_buttons[i];
    return nullptr;
}

void CPageFile::SetOptionFocus() { m_buttons[1]->setFocus(); }

void CPageFile::Fill() {
    const CSettingValues& v = m_host->Values();
    m_edits[0]->setText(v.userPath);
    m_edits[1]->setText(v.receiveFilePath);
    m_edits[2]->setText(v.tempDir);
}

void CPageFile::OnChange(QLineEdit* edit) {
    const QString caption = QStringLiteral("Open directory");
    // m_choose, when set, takes the place of the Qt folder dialog; both are given the folder now
    // shown.
    const QString folder = m_choose ? m_choose(this, caption, edit->text())
                                    : QFileDialog::getExistingDirectory(this, caption, edit->text());
    // A cancelled dialog returns an empty string; the old path and the change state stay.
    if (folder.isEmpty()) return;
    edit->setText(folder);
    m_bChanged = 1;
    m_host->SetBtnAppleEnable(true);
}

bool CPageFile::Save() {
    if (!m_bChanged) return false;
    // Checked in this order: receive, temporary, user data.
    const struct {
        int row;
        const char* key;
    } checks[3] = {{1, "setting.pagefile.nulltransferpath"}, {2, "setting.pagefile.nulltemppath"},
                   {0, "setting.pagefile.nulluserpath"}};
    for (const auto& c : checks) {
        if (!m_edits[c.row]->text().isEmpty()) continue;
        Prompter().Show(this, c.key);
        m_edits[c.row]->setFocus();
        // Nothing is stored yet and m_bChanged stays set, so the next Save checks the paths again.
        return false;
    }
    CSettingValues& v = m_host->Values();
    v.userPath = m_edits[0]->text();
    v.receiveFilePath = m_edits[1]->text();
    v.tempDir = m_edits[2]->text();
    m_bChanged = 0;

    CIniFile& ini = m_host->Ini();
    ini.SetStringKey(v.receiveFilePath.toStdU16String(), u"ReceiveFilePath", kSection);
    ini.SetStringKey(v.tempDir.toStdU16String(), u"TempDir", kSection);
    // The user path goes through its own CIniFile, not the host's. It is stored as NewUserPath
    // with IsUpdatePath set to 1 on each completed save, even if only another folder was changed.
    CIniFile com(QZ_Base::GetComConfigPath());
    com.SetStringKey(v.userPath.toStdU16String(), u"NewUserPath", u"Config");
    com.SetStringKey(u"1", u"IsUpdatePath", u"Config");
    return false;
}

}  // namespace setting
