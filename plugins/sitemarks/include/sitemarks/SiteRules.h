#pragma once
// Rules the site trees and the site dialogs share: what may be dropped where,
// the drag scroll speed, the URLs a site may hold, and the dialogs' checks.
#include <string>
#include <string_view>

class CDBProcess;

namespace sitemarks {

enum DropMove : int { kNoDrop = 0, kSiteIntoType = 1, kSiteToRoot = 2, kTypeUnderType = 3, kTypeToTop = 4 };

// The move a drop of an item of kind `source` onto one of kind `target` makes; an empty
// target kind is no target. `targetInSource` is true when the target is the source item
// itself or lies anywhere in its subtree.
int ClassifyDrop(std::u16string_view source, std::u16string_view target, bool targetInSource);

// The drag scroll acts on ticks that are a multiple of this: 6 right at the edge band,
// one less per 20 pixels beyond it, 1 from 100 pixels on.
int ScrollDivisor(int pixelsBeyondBand);

// Less than this many milliseconds between the button press and the begin-drag notice
// start no drag.
inline constexpr long long kDragDelayMs = 60;
inline bool DragMayStart(long long pressMs, long long nowMs) { return nowMs - pressMs >= kDragDelayMs; }

// A site's URL: parsed with a host, and the scheme http, https or ftp.
bool IsInternetUrl(std::u16string_view url);

// The checks of the site dialog (edit mode), the add-type dialog and the capture dialog:
// the language key of the refusal, or an empty text when the dialog may close with OK.
enum class Focus { None, Name, Url };
struct Refusal {
    std::string key;  // empty: accepted
    Focus focus = Focus::None;
    bool ok() const { return key.empty(); }
};
Refusal CheckSiteEdit(CDBProcess& store, const std::u16string& name, const std::u16string& url,
                      const std::u16string& urlAtOpen);
Refusal CheckNewType(CDBProcess& store, const std::u16string& name, const std::u16string& parentId);

// The capture dialog's OK: nothing to store (both texts empty or the URL the bare
// default), a refusal, or the site stored with its text. `siteId` receives the site's id.
enum class CaptureResult { Nothing, Refused, Stored };
struct CaptureInput {
    std::u16string title, url, content, typeId;
};
CaptureResult StoreCapture(CDBProcess& store, const CaptureInput& in, Refusal& refusal, std::u16string* siteId = nullptr);

// Texts handed in by another process: null as empty, title and URL cut at this length.
inline constexpr size_t kMaxCaptureField = 4096;
std::u16string CaptureField(const char16_t* text, bool cut);

}  // namespace sitemarks
