#pragma once
// The stored settings the dialog shows: filled by the load, edited by the pages and written
// back by their saves through the one per-account settings file.
#include <QString>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "qzbase/IniFile.h"

struct tagSettingsBlock;

namespace setting {

struct CSettingValues {
    // File paths.
    QString receiveFilePath, tempDir;
    QString userPath;  // NewUserPath of ComConfig.ini, else UserPath
    // Sounds: 0 a contact signs in, 1 a system message, 2 a chat message.
    QString soundFile[3];
    bool soundEnabled[3] = {true, true, true};
    bool enableSound = true;
    // Hot keys.
    QString showWindowKey, fetchMsgKey, selScrKey;
    bool isCtrlEnter = true;
    // General options.
    bool showRvs = true, autoTop = true, autoHide = true, showTray = true;
    int recentContactCount = 25;
    int isExit = 0;
    bool autoStart = false;  // the autostart entry exists
    // The knowledge library's tag-statistics parameters; 0 when the library lacks one.
    int tagTotalDay = 0, tagAddDay = 0, tagTopRecord = 0, threshold = 0;
    // Notices.
    bool isDefaultSetting = true, isNotShowWarn = false, isShowWarnAlways = false, isShowMsgDlgDirect = false;
    bool isRevFileDirect = false;
    int revFileSize = 2;
    bool isShowMiniNews = true, isAutoSendFile = false, isShowAppNotifier = true;
    // Replies.
    bool isAutoReply = true;
    QString autoReply;
    bool isResetStatus = true;
    int resetStatusTime = 10;
    // Personal information, from the host's user record.
    QString userFace;
    QString realName, departName, sex, position, signature, mobile, nativePlace, shortNo, homepage, email,
        telephone;
    uint32_t birthday = 0;
};

// Section [Setting] and the sound keys, as every page writes them.
inline constexpr char16_t kSection[] = u"Setting";
extern const char16_t* const kSoundFileKeys[3];
extern const char16_t* const kSoundSwitchKeys[3];

// The per-account settings file: "config.ini" in the account folder, matched without regard to case.
std::u16string AccountConfigPath(const std::u16string& accountFolder);

// The load of every key with its default; the two default folders are made first (one
// level, failures ignored). `programFolder` has no trailing separator.
void LoadValues(CSettingValues& v, const CIniFile& ini, const std::u16string& accountFolder,
                const QString& programFolder);
// The personal fields from the host's user record.
void LoadUserFields(CSettingValues& v, const tagSettingsBlock& block);
// The tag-statistics parameters from the library's name and value pairs; other names ignored.
void LoadLibraryParams(CSettingValues& v, const std::vector<std::pair<std::u16string, std::u16string>>& params);

}  // namespace setting
