#pragma once
// The tagging run: brings the word statistics of an item or of every document of a folder up
// to date on a worker thread, matches them with the tags' keywords while a progress window
// shows, and ends with a message that nothing matched or with the confirmation dialog.
#include <QString>
#include <map>
#include <string>
#include <vector>

#include "global/DBRecords.h"

namespace smart {

struct MatchedTag {
    int TagID = 0;
    std::u16string TagName;
};

struct Suggestion {
    int DocID = 0;
    int TagID = 0;
    int Selected = 1;
};

// The threshold: the system parameter "Threshold" × 0.1, 0 when empty or not a number.
float Threshold(const std::u16string& stored);
// The tag's rate for an item: share of its keywords present, replaced by the weighted
// measure when below the threshold and the weights allow; false when the tag does not match
// (no keywords, or none of them present).
bool TagMatches(const CSmartTagInfo& tag, const std::map<int, CDocWord>& words, float threshold, double* rate = nullptr);

// A language text, its fall-back when the language has none.
QString LangText(const char* key, const QString& fallback);

// The export: on the UI thread only (elsewhere 0). 1 accepted, 2 cancelled, 0 when nothing
// matched, the run was abandoned or failed.
int RunDoModal(int kind, const std::u16string& key, const std::u16string& text);

}  // namespace smart
