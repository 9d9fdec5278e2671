/*
 * Runs the general settings page and the desktop autostart entry behind one of its check boxes.
 * Fill copies the host's values into the controls. Save checks the numbers first, then brings the
 * autostart file in line with its box, then writes the values to the host, the ini file and the
 * parameter store. The five number rows are driven by tables that share one row index, so the
 * tables, the edits and the value arrays in Fill and Save must keep the same order.
 */
#include "setting/QZSetting.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTextStream>

#include "global/DBProcess.h"
#include "setting/Setting.h"
#include "setting/SettingCommon.h"
#include "SettingControls.h"
#include "skin/SmallControls.h"
#include "skin/SxGroupBox.h"

namespace setting {

namespace {

// One name in every language, so a change of language finds the entry it wrote.
constexpr char kAutostartName[] = "qz-client.desktop";

// One number row: the ids of its three controls and its text keys. A null unitKey makes the
// constructor show the fixed range "(1-10)" instead of a unit.
struct EditRow {
    int label, edit, unit;
    const char* labelKey;
    const char* unitKey;
};
const EditRow kRows[5] = {
    {CQZSetting::IDC_TOTALDAY_LABEL, CQZSetting::IDC_TOTALDAY, CQZSetting::IDC_TOTALDAY_UNIT,
     "setting.qzsetting.hotcountperiod", "setting.qzsetting.day"},
    {CQZSetting::IDC_ADDDAY_LABEL, CQZSetting::IDC_ADDDAY, CQZSetting::IDC_ADDDAY_UNIT,
     "setting.qzsetting.addtagcountday", "setting.qzsetting.day"},
    {CQZSetting::IDC_TOPRECORD_LABEL, CQZSetting::IDC_TOPRECORD, CQZSetting::IDC_TOPRECORD_UNIT,
     "setting.qzsetting.hottagshownum", "setting.qzsetting.day"},
    {CQZSetting::IDC_THRESHOLD_LABEL, CQZSetting::IDC_THRESHOLD, CQZSetting::IDC_THRESHOLD_RANGE,
     "setting.qzsetting.tagmatchthreshold", nullptr},
    {CQZSetting::IDC_RECENT_LABEL, CQZSetting::IDC_RECENT, CQZSetting::IDC_RECENT_UNIT,
     "setting.qzsetting.analyfrequence", "setting.qzsetting.hour"},
};
// Rows 0 to 3 only. Row 4, the recent contact count, is not refused when wrong; Save puts it
// through RecentContactCount instead.
const char* const kInvalidKeys[4] = {"setting.qzsetting.daysinvalid", "setting.qzsetting.tagdaysinvalid",
                                     "setting.qzsetting.recordcountinvalid", "setting.qzsetting.Thresholdinvalid"};
// These three tables go together by row: row 0 is stored as type 3, name TagTotalDay, id 037.
const char16_t* const kParamType[4] = {u"3", u"3", u"3", u"5"};
const char16_t* const kParamName[4] = {u"TagTotalDay", u"TagAddDay", u"TagTopRecord", u"Threshold"};
const char16_t* const kParamId[4] = {u"037", u"038", u"039", u"051"};

QString ConfigHome() {
    const QByteArray env = qgetenv("XDG_CONFIG_HOME");
    // Relative values are to be ignored.
    if (!env.isEmpty() && QDir::isAbsolutePath(QString::fromLocal8Bit(env))) return QString::fromLocal8Bit(env);
    return QDir::homePath() + QStringLiteral("/.config");
}

// Gives the first Exec value as it stands in the file, escapes included, or an empty string when
// the file cannot be opened or has none.
QString ExecLine(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    QTextStream in(&f);
    while (!in.atEnd()) {
        const QString line = in.readLine();
        if (line.startsWith(QStringLiteral("Exec="))) return line.mid(5).trimmed();
    }
    return {};
}

}  // namespace

// Takes plain ASCII digits without a leading zero: "30" passes, while "", "0", "07", "-5" and " 5"
// do not. The limit counts bytes, so up to 259 digits pass.
bool IsValidNumber(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    if (utf8.isEmpty() || utf8.size() >= 260 || utf8[0] == '0') return false;
    for (char c : utf8)
        if (c < '0' || c > '9') return false;
    return true;
}

// "12" gives 12; "0", "51" and "abc" give the default 25.
int RecentContactCount(const QString& text) {
    bool ok = false;
    const int n = text.toInt(&ok);
    return ok && n >= 1 && n <= 50 ? n : 25;
}

QString AutostartEntryPath() {
    return ConfigHome() + QStringLiteral("/autostart/") + QString::fromLatin1(kAutostartName);
}

// The path /opt/my $app/qz has a space and a dollar sign, so quoting gives "/opt/my \$app/qz" and
// the last pass gives "/opt/my \\$app/qz". The path /opt/a%b needs no quotes and becomes
// /opt/a%%b.
QString DesktopExecValue(const QString& program) {
    // Exec quoting: a program path with a reserved character goes in double quotes, inside
    // which '"', '`', '$' and '\' take a backslash; then '%' doubles and the string escape
    // of the file doubles every backslash.
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    bool quote = program.isEmpty();
    for (QChar c : program) quote = quote || reserved.contains(c);
    QString exec;
    if (quote) {
        exec += u'"';
        for (QChar c : program) {
            if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') exec += u'\\';
            exec += c;
        }
        exec += u'"';
    } else {
        exec = program;
    }
    exec.replace(u'%', QStringLiteral("%%"));
    QString out;
    // This pass must come last, because it also doubles the backslashes that quoting added: one
    // backslash in the path becomes two there and four here. A raw line break would end the Exec
    // line early.
    for (QChar c : exec) {
        if (c == u'\\') out += QStringLiteral("\\\\");
        else if (c == u'\n') out += QStringLiteral("\\n");
        else if (c == u'\t') out += QStringLiteral("\\t");
        else if (c == u'\r') out += QStringLiteral("\\r");
        else out += c;
    }
    return out;
}

// An entry file without a command counts as absent, so Save writes it afresh when the box is
// checked.
bool AutostartEntryExists() { return !ExecLine(AutostartEntryPath()).isEmpty(); }

bool WriteAutostartEntry(const QString& program) {
    const QString path = AutostartEntryPath();
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) return false;
    QByteArray bytes = "[Desktop Entry]\nType=Application\nName=QZ\n";
    bytes += "Exec=" + DesktopExecValue(program).toUtf8() + "\n";
    bytes += "X-GNOME-Autostart-enabled=true\n";
    return WriteWholeFile(path, bytes);
}

bool RemoveAutostartEntry() {
    const QString path = AutostartEntryPath();
    // A missing entry is already the wanted state and counts as success.
    return !QFileInfo::exists(path) || QFile::remove(path);
}

CQZSetting::CQZSetting(CSetting* host) : CSettingPage(host) {
    m_groupMain = MakeChild<CSxGroupBox>(this, IDC_GROUP_MAIN, QRect(10, 6, 380, 150));
    m_autoStart = MakeChild<CCheckBoxEx>(this, IDC_AUTOSTART, QRect(24, 28, 350, 22));
    m_alwaysTop = MakeChild<CCheckBoxEx>(this, IDC_ALWAYSTOP, QRect(24, 52, 350, 22));
    m_autoHide = MakeChild<CCheckBoxEx>(this, IDC_AUTOHIDE, QRect(24, 76, 350, 22));
    m_showTray = MakeChild<CCheckBoxEx>(this, IDC_SHOWTRAY, QRect(24, 100, 350, 22));
    m_showRvs = MakeChild<CCheckBoxEx>(this, IDC_SHOWRVS, QRect(24, 124, 350, 22));
    m_groupClose = MakeChild<CSxGroupBox>(this, IDC_GROUP_CLOSE, QRect(10, 162, 380, 54));
    m_minimize = MakeChild<QRadioButton>(this, IDC_MINIMIZE, QRect(24, 184, 170, 22));
    m_close = MakeChild<QRadioButton>(this, IDC_CLOSE, QRect(200, 184, 180, 22));
    m_groupParam = MakeChild<CSxGroupBox>(this, IDC_GROUP_PARAM, QRect(10, 222, 380, 110));

    m_groupMain->SetText(LangText("setting.qzsetting.maindlg"));
    m_groupClose->SetText(LangText("setting.qzsetting.closewindow"));
    m_groupParam->SetText(LangText("setting.qzsetting.knowledgeparam"));
    m_autoStart->setText(LangText("setting.qzsetting.autostartqz"));
    m_alwaysTop->setText(LangText("setting.qzsetting.alwaystop"));
    m_autoHide->setText(LangText("setting.qzsetting.autohide"));
    m_showTray->setText(LangText("setting.qzsetting.showtray"));
    m_showRvs->setText(LangText("setting.qzsetting.autostartrvs"));
    m_minimize->setText(LangText("setting.qzsetting.minimize"));
    m_close->setText(LangText("setting.qzsetting.close"));
    // Each radio stands alone: the page keeps them exclusive itself.
    m_minimize->setAutoExclusive(false);
    m_close->setAutoExclusive(false);

    // The rows in the order of the page; hidden rows leave no gap.
    int y = 244;
    for (int i = 0; i < 5; ++i) {
        const EditRow& r = kRows[i];
        m_labels[i] = MakeChild<QLabel>(this, r.label, QRect(24, y, 200, 22));
        m_edits[i] = MakeChild<QLineEdit>(this, r.edit, QRect(228, y, 70, 22));
        m_units[i] = MakeChild<QLabel>(this, r.unit, QRect(304, y, 80, 22));
        m_labels[i]->setText(LangText(r.labelKey));
        m_units[i]->setText(r.unitKey ? LangText(r.unitKey) : QStringLiteral("(1-10)"));
        // textEdited reports typing, not setText, so neither Fill nor the correction in Save marks
        // the page through it.
        connect(m_edits[i], &QLineEdit::textEdited, this, [this] { MarkChanged(); });
        // Rows 2 and 3 do not advance y, so the rows sit at 244, 272, 300, 300 and 300, and the
        // last one comes right under the second.
        if (i != 2 && i != 3) y += 28;
    }
    // Hidden by the template (the record count) and at initialisation (the threshold).
    for (int i : {2, 3}) {
        m_labels[i]->hide();
        m_edits[i]->hide();
        m_units[i]->hide();
    }

    for (CCheckBoxEx* box : {m_autoStart, m_alwaysTop, m_autoHide, m_showTray, m_showRvs})
        connect(box, &QCheckBox::clicked, this, [this] { MarkChanged(); });
    connect(m_minimize, &QRadioButton::clicked, this, [this] { OnRadio(false); });
    connect(m_close, &QRadioButton::clicked, this, [this] { OnRadio(true); });
}

CCheckBoxEx* CQZSetting::Box(int id) const {
    switch (id) {
    case IDC_AUTOSTART: return m_autoStart;
    case IDC_ALWAYSTOP: return m_alwaysTop;
    case IDC_AUTOHIDE: return m_autoHide;
    case IDC_SHOWTRAY: return m_showTray;
    case IDC_SHOWRVS: return m_showRvs;
    default: return nullptr;
    }
}

QLineEdit* CQZSetting::Edit(int id) const {
    for (int i = 0; i < 5; ++i)
        if (kRows[i].edit == id) return m_edits[i];
    return nullptr;
}

void CQZSetting::SetOptionFocus() { m_autoStart->setFocus(); }

void CQZSetting::Fill() {
    const CSettingValues& v = m_host->Values();
    m_showRvs->setChecked(v.showRvs);
    m_autoStart->setChecked(v.autoStart);
    m_alwaysTop->setChecked(v.autoTop);
    m_autoHide->setChecked(v.autoHide);
    m_showTray->setChecked(v.showTray);
    const int values[5] = {v.tagTotalDay, v.tagAddDay, v.tagTopRecord, v.threshold, v.recentContactCount};
    for (int i = 0; i < 5; ++i) m_edits[i]->setText(QString::number(values[i]));
    // 2 stands for minimize; any other value, 0 included, shows as close. Save writes back 1 or 2.
    m_close->setChecked(v.isExit != 2);
    m_minimize->setChecked(v.isExit == 2);
}

// With auto-exclusive off, a click on the checked radio would uncheck it; setting both buttons
// leaves exactly one checked.
void CQZSetting::OnRadio(bool close) {
    m_close->setChecked(close);
    m_minimize->setChecked(!close);
    MarkChanged();
}

// The result is false on each path and does not tell a refused number from a finished save;
// m_bChanged is cleared only at the end. The number checks run before anything is written, so a
// bad number leaves the values, the ini file and the autostart entry untouched.
bool CQZSetting::Save() {
    if (!m_bChanged) return false;
    // A hidden edit cannot be corrected by the user: it is neither checked nor written.
    for (int i = 0; i < 4; ++i) {
        // isHidden looks at the widget's own state; isVisible would also be false while the page
        // around it is not on show, and the check would be skipped.
        if (m_edits[i]->isHidden() || IsValidNumber(m_edits[i]->text())) continue;
        Prompter().Show(this, kInvalidKeys[i]);
        m_edits[i]->setFocus();
        return false;
    }

    CSettingValues& v = m_host->Values();
    const bool exists = AutostartEntryExists();
    // The file is touched only when box and disk disagree, so an entry that is already there keeps
    // its contents, even with another program path. A failure is logged and the save goes on.
    if (m_autoStart->isChecked() && !exists) {
        const QString program = m_program.isEmpty() ? QCoreApplication::applicationFilePath() : m_program;
        if (!WriteAutostartEntry(program)) Log().error("CQZSetting: the autostart entry was not written");
    } else if (!m_autoStart->isChecked() && exists) {
        if (!RemoveAutostartEntry()) Log().error("CQZSetting: the autostart entry was not removed");
    }
    v.autoStart = m_autoStart->isChecked();

    CIniFile& ini = m_host->Ini();
    v.showRvs = m_showRvs->isChecked();
    v.autoTop = m_alwaysTop->isChecked();
    v.autoHide = m_autoHide->isChecked();
    v.showTray = m_showTray->isChecked();
    ini.SetBoolKeyValue(v.showRvs, u"ShowRvs", kSection);
    ini.SetBoolKeyValue(v.autoTop, u"AutoTop", kSection);
    ini.SetBoolKeyValue(v.autoHide, u"AutoHide", kSection);
    ini.SetBoolKeyValue(v.showTray, u"ShowTray", kSection);

    int* loaded[4] = {&v.tagTotalDay, &v.tagAddDay, &v.tagTopRecord, &v.threshold};
    CDBProcess* store = CDBProcess::GetInstance(false);
    for (int i = 0; i < 4; ++i) {
        if (m_edits[i]->isHidden()) continue;
        const QString text = m_edits[i]->text();
        // Without a store the numbers still reach the host's values. The edits were checked above,
        // so toInt sees digits alone.
        if (store && !store->SaveSysParam(kParamType[i], kParamName[i], text.toStdU16String(), kParamId[i]))
            Log().error("CQZSetting: a library parameter was not stored");
        *loaded[i] = text.toInt();
    }

    const QString recent = m_edits[4]->text();
    // An empty edit leaves the stored count as it is. Otherwise the edit ends up showing what was
    // stored: "80" turns into 25 and "007" into 7.
    if (!recent.isEmpty()) {
        const int n = RecentContactCount(recent);
        if (QString::number(n) != recent) m_edits[4]->setText(QString::number(n));
        v.recentContactCount = n;
        ini.SetIntKey(n, u"iRecentContactCount", kSection);
    }

    v.isExit = m_close->isChecked() ? 1 : 2;
    ini.SetIntKey(v.isExit, u"IsExit", kSection);
    m_bChanged = 0;
    return false;
}

}  // namespace setting
