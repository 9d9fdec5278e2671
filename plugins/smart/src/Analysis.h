#pragma once
// Word statistics of a library item: its text, cut into words, stored as the item's
// occurrence rates in batches of 100 words, one transaction each.
#include <atomic>
#include <functional>
#include <string>

class CWordSegmenter;

namespace smart {

// 1 for a document or site analysed, else 0. One analysis runs at a time.
int AnalysisFile(const std::u16string& id, int mode, const std::u16string& content);

// When set, a full batch of 100 words is followed by a 100 ms pause.
void SetPauseFlag(int on);
int PauseFlag();
// Replaces the pause (tests count it).
void SetPauseFunction(std::function<void(int milliseconds)> pause);
// An analysis on this thread gives up between batches once the flag is set (the answer is
// then 0 and no segmentation time is stamped).
void SetThreadStopFlag(const std::atomic<bool>* stop);
// The lexicon folder (friso's UTF-8 lexicon when empty); read at the first analysis.
void SetLexiconFolder(const std::string& folder);
// The one segmenter, loaded once; the user dictionary read again when it changed.
CWordSegmenter& Segmenter();

}  // namespace smart
