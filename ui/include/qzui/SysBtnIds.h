#pragma once
// The system buttons of every skinned window: control ids and the style bits that choose them.
namespace qz::UI::Dialogs {

constexpr int IDC_SYSBTN_MIN = 86;
constexpr int IDC_SYSBTN_MAX = 87;
constexpr int IDC_SYSBTN_CLOSE = 88;
constexpr int IDC_SYSBTN_RESTORE = 89;
constexpr int SYSBTN_STYLE_MIN = 0x001;
constexpr int SYSBTN_STYLE_MAX = 0x010;  // maximise and restore
constexpr int SYSBTN_STYLE_CLOSE = 0x100;
constexpr int SYSBTN_STYLE_DEFAULT = 0x111;

}  // namespace qz::UI::Dialogs
