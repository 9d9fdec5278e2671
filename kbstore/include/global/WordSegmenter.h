#pragma once
// Word segmentation for automatic tagging: friso over its UTF-8 lexicon, with the words of
// the user dictionary db/dict.txt (first field of each line) added as words of their own.
#include <memory>
#include <string>
#include <vector>

class CWordSegmenter {
public:
    // Loads the lexicon from `lexiconFolder` (the one of friso-dict when empty).
    explicit CWordSegmenter(const std::string& lexiconFolder = std::string());
    ~CWordSegmenter();
    CWordSegmenter(const CWordSegmenter&) = delete;
    CWordSegmenter& operator=(const CWordSegmenter&) = delete;

    bool IsLoaded() const;
    // Adds the first field of every line of the file; the number of words added.
    int LoadUserDict(const std::string& dictPath);
    void AddWord(const std::string& utf8Word);
    // The words of a UTF-8 text in order.
    std::vector<std::string> Segment(const std::string& utf8Text) const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
