/*
 * Shows the warning options page and moves its state between the controls and the host's
 * CSettingValues. Fill copies the stored values into the controls, user actions call MarkChanged,
 * and Save copies the controls back into the values and the host's ini file, doing nothing while
 * m_nChanged is zero. The four radios are handled by index, so the order default, not show, show
 * always, show dialog has to match in the id table, the key table, Fill and Save.
 */
#include "setting/DlgWarnSetting.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>

#include "qzui/WndMsg.h"
#include "setting/Setting.h"
#include "SettingControls.h"
#include "setting/SettingCommon.h"
#include "skin/SmallControls.h"

namespace setting {

namespace {

const int kRadioIds[4] = {CDlgWarnSetting::IDC_DEFAULT, CDlgWarnSetting::IDC_NOTSHOW,
                          CDlgWarnSetting::IDC_SHOWALWAYS, CDlgWarnSetting::IDC_SHOWDIALOG};
const char* const kRadioKeys[4] = {"setting.warn.defaultsetting", "setting.warn.notshowwarn",
                                   "setting.warn.showwarn", "setting.warn.showdialog"};

}  // namespace

CDlgWarnSetting::CDlgWarnSetting(CSetting* host) : CSettingPage(host) {
    m_group = MakeChild<QGroupBox>(this, IDC_GROUP, QRect(10, 8, 380, 136));
    m_group->setTitle(LangText("setting.warn.msg.setting"));
    for (int i = 0; i < 4; ++i) {
        // Each radio stands alone: the page keeps them exclusive itself.
        m_radios[i] = MakeChild<QRadioButton>(this, kRadioIds[i], QRect(24, 32 + 26 * i, 350, 22));
        m_radios[i]->setAutoExclusive(false);
        m_radios[i]->setText(LangText(kRadioKeys[i]));
        // clicked fires for user clicks but not for setChecked, so OnRadio can set all four radios
        // without calling itself again.
        connect(m_radios[i], &QRadioButton::clicked, this, [this, i] { OnRadio(i); });
    }
    m_revFile = MakeChild<CCheckBoxEx>(this, IDC_REVFILE, QRect(14, 156, 200, 22));
    m_revFile->setText(LangText("setting.warn.confirm.filereceived"));
    m_size = MakeChild<QComboBox>(this, IDC_SIZE, QRect(218, 155, 56, 24));
    for (const char* s : {"2", "4", "8", "16", "20"}) m_size->addItem(QString::fromLatin1(s));
    m_size->setCurrentIndex(0);
    m_sizeLabel = MakeChild<QLabel>(this, IDC_SIZE_LABEL, QRect(280, 156, 110, 22));
    m_sizeLabel->setText(LangText("setting.warn.confirm.filereceivedEx"));
    m_miniNews = MakeChild<CCheckBoxEx>(this, IDC_MININEWS, QRect(14, 190, 370, 22));
    m_miniNews->setText(LangText("setting.warn.showmininews"));
    m_autoSend = MakeChild<CCheckBoxEx>(this, IDC_AUTOSEND, QRect(14, 220, 370, 22));
    m_autoSend->setText(LangText("setting.warn.autosendfile"));
    m_appNotifier = MakeChild<CCheckBoxEx>(this, IDC_APPNOTIFIER, QRect(14, 250, 370, 22));
    // The caption is its own language key.
    const QString key = QStringLiteral("显示应用条目提醒");
    // LangText gets the caption as UTF-8; if it yields no text, the key itself is shown.
    const QString text = LangText(key.toUtf8().constData());
    m_appNotifier->setText(text.isEmpty() ? key : text);

    for (CCheckBoxEx* box : {m_revFile, m_miniNews, m_autoSend, m_appNotifier})
        connect(box, &QCheckBox::clicked, this, [this] { MarkChanged(); });
    // activated fires only on a user's choice, so setCurrentIndex in Fill does not reach
    // OnSizeSelected.
    connect(m_size, qOverload<int>(&QComboBox::activated), this, [this](int i) { OnSizeSelected(i); });
}

void CDlgWarnSetting::Fill() {
    const CSettingValues& v = m_host->Values();
    const bool radios[4] = {v.isDefaultSetting, v.isNotShowWarn, v.isShowWarnAlways, v.isShowMsgDlgDirect};
    for (int i = 0; i < 4; ++i) m_radios[i]->setChecked(radios[i]);
    m_revFile->setChecked(v.isRevFileDirect);
    m_miniNews->setChecked(v.isShowMiniNews);
    m_autoSend->setChecked(v.isAutoSendFile);
    m_appNotifier->setChecked(v.isShowAppNotifier);
    m_nSize = v.revFileSize;
    // Halving turns the sizes 2, 4, 8, 16 and 20 into 1, 2, 4, 8 and 10. The division drops the
    // remainder, so 5 gives 2 and selects the entry 4.
    switch (m_nSize / 2) {
    case 1: m_size->setCurrentIndex(0); break;
    case 2: m_size->setCurrentIndex(1); break;
    case 4: m_size->setCurrentIndex(2); break;
    case 8: m_size->setCurrentIndex(3); break;
    case 10: m_size->setCurrentIndex(4); break;
    default: break;  // the selection stays as it was
    }
}

// With auto-exclusion off, a click on the radio that is already on would switch it off; setting
// all four from k == i turns it on again and clears the others.
void CDlgWarnSetting::OnRadio(int i) {
    for (int k = 0; k < 4; ++k) m_radios[k]->setChecked(k == i);
    MarkChanged();
}

void CDlgWarnSetting::OnSizeSelected(int item) {
    const QString text = m_size->itemText(item);
    if (!text.isEmpty()) m_nSize = text.toInt();
    // The stored flag is tested, not the box; a box ticked since the last Fill or Save has already
    // marked the page through its own click.
    if (m_host->Values().isRevFileDirect) MarkChanged();
}

bool CDlgWarnSetting::Save() {
    if (!m_nChanged) return false;
    CSettingValues& v = m_host->Values();
    CIniFile& ini = m_host->Ini();
    bool* radios[4] = {&v.isDefaultSetting, &v.isNotShowWarn, &v.isShowWarnAlways, &v.isShowMsgDlgDirect};
    const char16_t* radioKeys[4] = {u"IsDefaultSetting", u"IsNotShowWarn", u"IsShowWarnAlways",
                                    u"IsShowMsgDlgDirect"};
    for (int i = 0; i < 4; ++i) {
        *radios[i] = m_radios[i]->isChecked();
        ini.SetBoolKeyValue(*radios[i], radioKeys[i], kSection);
    }
    v.isRevFileDirect = m_revFile->isChecked();
    ini.SetBoolKeyValue(v.isRevFileDirect, u"IsRevFileDirect", kSection);
    const QString text = m_size->currentText();
    // The shown entry decides the stored size, for instance 16 for index 3; m_nSize from Fill
    // survives only when no text is shown.
    if (!text.isEmpty()) m_nSize = text.toInt();
    v.revFileSize = m_nSize;
    ini.SetIntKey(v.revFileSize, u"iRevFileSize", kSection);
    v.isShowMiniNews = m_miniNews->isChecked();
    ini.SetBoolKeyValue(v.isShowMiniNews, u"IsShowMiniNews", kSection);
    v.isAutoSendFile = m_autoSend->isChecked();
    ini.SetBoolKeyValue(v.isAutoSendFile, u"IsAutoSendFile", kSection);
    v.isShowAppNotifier = m_appNotifier->isChecked();
    ini.SetBoolKeyValue(v.isShowAppNotifier, u"IsShowAppNotifier", kSection);
    m_nChanged = 0;
    return false;
}

}  // namespace setting
