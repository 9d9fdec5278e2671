#pragma once
// Word segmentation for automatic tagging: friso over its UTF-8 lexicon, with the words of
// the user dictionary db/dict.txt (first field of each line) added as words of their own.
#include <functional>
#include <memory>
#include <string>
#include <vector>

// A word of a text and its occurrence rate: its count over the number of kept tokens.
struct CWordRate {
    std::string Word;
    double Rate = 0;
};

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
    // The tokens that count for tagging, as written in the text: words of two or more
    // characters from the lexicons (CJK, mixed, names) and the user words, and Latin words of
    // two or more characters that are not all digits.
    std::vector<std::string> KeptWords(const std::string& utf8Text) const;
    // Each distinct word with count / number of kept tokens; by falling rate, ties by first
    // occurrence.
    static std::vector<CWordRate> OccurrenceRates(const std::vector<std::string>& kept);
    std::vector<CWordRate> Rates(const std::string& utf8Text) const { return OccurrenceRates(KeptWords(utf8Text)); }

private:
    void ForEachToken(const std::string& utf8Text,
                      const std::function<void(const std::string& asWritten, int type)>& take) const;
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
