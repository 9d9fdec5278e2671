/*
 * Fills CSettingValues from separate sources. LoadValues reads the account's ini, giving a default
 * for each key, and takes the user path from the common ini; LoadUserFields copies the user record
 * of the host's settings block; LoadLibraryParams parses numbers out of name and value pairs. The
 * three write different fields, so none overwrites what another loaded.
 */
#include "setting/SettingValues.h"

#include <QDir>

#include "qzbase/QZPath.h"
#include "qzmodule/QZHostTypes.h"
#include "setting/SettingCommon.h"

namespace setting {

const char16_t* const kSoundFileKeys[3] = {u"SoundUserLogin", u"SoundSystemMsg", u"SoundMsg"};
const char16_t* const kSoundSwitchKeys[3] = {u"EnableSoundUserLogin", u"EnableSoundSystemMsg", u"EnableSoundMsg"};

namespace {

QString Text(const CIniFile& ini, const char16_t* key, const QString& def) {
    return QString::fromStdU16String(ini.GetStringKeyValue(key, kSection, def.toStdU16String()));
}
bool Bool(const CIniFile& ini, const char16_t* key, bool def) { return ini.GetBoolKeyValue(key, kSection, def); }
int Int(const CIniFile& ini, const char16_t* key, int def) { return ini.GetIntKeyValue(key, kSection, def); }
QString FromUtf8(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

}  // namespace

std::u16string AccountConfigPath(const std::u16string& accountFolder) {
    return QZ_Base::ResolvePath(accountFolder, u"config.ini");
}

void LoadValues(CSettingValues& v, const CIniFile& ini, const std::u16string& accountFolder,
                const QString& programFolder) {
    const QString account = QString::fromStdU16String(accountFolder);
    // The names are appended without a separator, so accountFolder must end with one: "/u/zhang/"
    // gives "/u/zhang/TempDir", but "/u/zhang" would give "/u/zhangTempDir".
    const QString receiveDefault = account + QStringLiteral("ReceiveFilePath");
    const QString tempDefault = account + QStringLiteral("TempDir");
    // With an empty account the defaults are relative names, and mkdir would create them in the
    // working directory. mkdir makes one level only, so the account folder must exist already; its
    // result is ignored because it is also false for a folder that is already there.
    if (!account.isEmpty()) {
        QDir().mkdir(receiveDefault);
        QDir().mkdir(tempDefault);
    }
    v.receiveFilePath = Text(ini, u"ReceiveFilePath", receiveDefault);
    // An empty path is not accepted as a setting: it falls back to the same default as a missing
    // key.
    if (v.receiveFilePath.isEmpty()) v.receiveFilePath = receiveDefault;
    v.tempDir = Text(ini, u"TempDir", tempDefault);
    if (v.tempDir.isEmpty()) v.tempDir = tempDefault;

    // The index ties this list to both key arrays, so their order must agree: slot 1 pairs
    // useradd.wav with SoundSystemMsg and EnableSoundSystemMsg.
    const char* files[3] = {"/sound/userlogin.wav", "/sound/useradd.wav", "/sound/msg.wav"};
    for (int i = 0; i < 3; ++i) {
        v.soundFile[i] = Text(ini, kSoundFileKeys[i], programFolder + QString::fromLatin1(files[i]));
        v.soundEnabled[i] = Bool(ini, kSoundSwitchKeys[i], true);
    }
    v.enableSound = Bool(ini, u"EnableSound", true);

    v.showWindowKey = Text(ini, u"ShowWindowKey", QStringLiteral("100190"));
    v.fetchMsgKey = Text(ini, u"FetchMsgKey", QStringLiteral("100188"));
    v.selScrKey = Text(ini, u"SelScrKey", QStringLiteral("100165"));
    v.isCtrlEnter = Bool(ini, u"IsCtrlEnter", true);
    v.showRvs = Bool(ini, u"ShowRvs", true);
    v.autoTop = Bool(ini, u"AutoTop", true);
    v.autoHide = Bool(ini, u"AutoHide", true);
    v.showTray = Bool(ini, u"ShowTray", true);

    v.isDefaultSetting = Bool(ini, u"IsDefaultSetting", true);
    v.isNotShowWarn = Bool(ini, u"IsNotShowWarn", false);
    v.isShowWarnAlways = Bool(ini, u"IsShowWarnAlways", false);
    v.isShowMsgDlgDirect = Bool(ini, u"IsShowMsgDlgDirect", false);
    v.isRevFileDirect = Bool(ini, u"IsRevFileDirect", false);
    v.revFileSize = Int(ini, u"iRevFileSize", 2);
    v.isShowMiniNews = Bool(ini, u"IsShowMiniNews", true);
    v.isAutoSendFile = Bool(ini, u"IsAutoSendFile", false);
    v.isShowAppNotifier = Bool(ini, u"IsShowAppNotifier", true);

    v.isAutoReply = Bool(ini, u"IsAutoReply", true);
    v.autoReply = Text(ini, u"AutoReply", LangText("setting.settingdlg.busyinfo"));
    v.isResetStatus = Bool(ini, u"IsResetStatus", true);
    v.resetStatusTime = Int(ini, u"iResetStatusTime", 10);
    v.recentContactCount = Int(ini, u"iRecentContactCount", 25);
    v.userFace = Text(ini, u"UserFace", QString());
    v.isExit = Int(ini, u"IsExit", 0);

    const CIniFile com(QZ_Base::GetComConfigPath());
    v.userPath = QString::fromStdU16String(com.GetStringKeyValue(u"NewUserPath", u"Config"));
    // The older key is a fallback: UserPath is read only when NewUserPath gives nothing.
    if (v.userPath.isEmpty()) v.userPath = QString::fromStdU16String(com.GetStringKeyValue(u"UserPath", u"Config"));
}

void LoadUserFields(CSettingValues& v, const tagSettingsBlock& block) {
    const tagUserInfo& u = block.user;
    v.realName = FromUtf8(u.realname);
    // Kept as decimal text: a stored 1 becomes "1", the string the user page compares with when it
    // picks the combo entry.
    v.sex = QString::number(u.sex);
    v.position = FromUtf8(u.position);
    // Copied with its ampersands still doubled; the user page undoes that when it shows the text.
    v.signature = FromUtf8(u.signature);
    v.mobile = FromUtf8(u.mobile);
    v.nativePlace = FromUtf8(u.nativeplace);
    v.shortNo = FromUtf8(u.shortno);
    v.homepage = FromUtf8(u.homepage);
    v.email = FromUtf8(u.email);
    v.telephone = FromUtf8(u.telephone);
    v.departName = FromUtf8(u.depart);
    v.birthday = u.birthday;
}

void LoadLibraryParams(CSettingValues& v, const std::vector<std::pair<std::u16string, std::u16string>>& params) {
    // Cleared first, so a name missing from params ends as 0 and not as the value of an earlier
    // load. If a name comes twice, the last one wins.
    v.tagTotalDay = v.tagAddDay = v.tagTopRecord = v.threshold = 0;
    for (const auto& [name, value] : params) {
        // toInt gives 0 for text that is no whole number or does not fit an int: " 30 " gives 30,
        // "3.5" gives 0.
        const int n = QString::fromStdU16String(value).trimmed().toInt();
        if (name == u"TagTotalDay") v.tagTotalDay = n;
        else if (name == u"TagAddDay") v.tagAddDay = n;
        else if (name == u"TagTopRecord") v.tagTopRecord = n;
        else if (name == u"Threshold") v.threshold = n;
    }
}

}  // namespace setting
