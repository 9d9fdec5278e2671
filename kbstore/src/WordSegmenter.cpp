/*
 * Splits UTF-8 text into words with the friso library and turns the words into occurrence rates.
 * The constructor loads the lexicon, and user words can be added to it later. Segment and
 * KeptWords both go through ForEachToken, which runs one friso task under the lock shared with
 * AddWord. KeptWords filters the tokens, and OccurrenceRates then counts such a list without
 * touching friso.
 */
#include "global/WordSegmenter.h"

extern "C" {
#include <friso.h>
}

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <unordered_map>

#include "qzbase/QZText.h"
#include "qzbase/ToolPaths.h"

struct CWordSegmenter::Impl {
    friso_t friso = nullptr;
    friso_config_t config = nullptr;
    // friso's tasks share the dictionary; additions and segmentation take turns.
    mutable std::mutex lock;
};

CWordSegmenter::CWordSegmenter(const std::string& lexiconFolder) : m_impl(std::make_unique<Impl>()) {
    std::string folder =
        lexiconFolder.empty() ? QZ_Base::UnicodeToUtf8(QZ_Base::GetToolPaths().dictFolder) : lexiconFolder;
    // The folder has to end in a slash: "dict" becomes "dict/", and an empty setting becomes the
    // root.
    if (folder.empty()) folder = "/";
    if (folder.back() != '/') folder += '/';
    m_impl->friso = friso_new();
    m_impl->config = friso_new_config();
    friso_init_config(m_impl->config);
    friso_set_mode(m_impl->config, __FRISO_COMPLEX_MODE__);
    m_impl->config->clr_stw = 1;
    m_impl->friso->charset = FRISO_UTF8;
    m_impl->friso->dic = friso_dic_new();
    // friso takes a non-const pointer, so it is given a copy.
    std::string path = folder;
    friso_dic_load_from_ifile(m_impl->friso, m_impl->config, path.data(),
                              m_impl->config->max_len * 3);
}

CWordSegmenter::~CWordSegmenter() {
    if (m_impl->friso) friso_free(m_impl->friso);
    if (m_impl->config) friso_free_config(m_impl->config);
}

// An empty dictionary counts as not loaded. Words are then not added and texts give no tokens,
// without an error.
bool CWordSegmenter::IsLoaded() const {
    return m_impl->friso && m_impl->friso->dic && friso_all_dic_size(m_impl->friso->dic) > 0;
}

void CWordSegmenter::AddWord(const std::string& utf8Word) {
    if (utf8Word.empty() || !IsLoaded()) return;
    std::lock_guard<std::mutex> hold(m_impl->lock);
    std::string word = utf8Word;
    // A word already in the dictionary is not added again.
    if (friso_dic_match(m_impl->friso->dic, __LEX_CJK_WORDS__, word.data())) return;
    // The dictionary keeps the word's bytes.
    friso_dic_add(m_impl->friso->dic, __LEX_CJK_WORDS__, ::strdup(word.c_str()), nullptr);
}

// Uses the first field of each line, so "word 5 n" gives "word", and a line that starts with a
// blank is skipped. The result counts the lines that held a word, known words included. A file
// that cannot be opened gives 0.
int CWordSegmenter::LoadUserDict(const std::string& dictPath) {
    std::ifstream in(dictPath, std::ios::binary);
    int added = 0;
    for (std::string line; std::getline(in, line);) {
        size_t end = line.find_first_of(" \t\r");
        std::string word = line.substr(0, end);
        if (word.empty()) continue;
        AddWord(word);
        ++added;
    }
    return added;
}

std::vector<std::string> CWordSegmenter::Segment(const std::string& utf8Text) const {
    std::vector<std::string> words;
    ForEachToken(utf8Text, [&](const std::string& word, int) { words.push_back(word); });
    return words;
}

// `take` runs while the lock is held, so it must not call AddWord or segment with the same object.
void CWordSegmenter::ForEachToken(const std::string& utf8Text,
                                  const std::function<void(const std::string& asWritten, int type)>& take) const {
    if (!IsLoaded() || utf8Text.empty()) return;
    std::lock_guard<std::mutex> hold(m_impl->lock);
    // The task points into this copy, so it must live until the task is freed.
    std::string text = utf8Text;
    friso_task_t task = friso_new_task();
    friso_set_text(task, text.data());
    while (m_impl->config->next_token(m_impl->friso, m_impl->config, task) != nullptr) {
        friso_token_t token = task->token;
        // The token as written: friso's own word is lower-cased.
        if (token->offset >= 0 && static_cast<size_t>(token->offset) + token->rlen <= utf8Text.size())
            take(utf8Text.substr(static_cast<size_t>(token->offset), token->rlen), token->type);
        else
            take(token->word, token->type);
    }
    friso_free_task(task);
}

namespace {

size_t CharCount(const std::string& utf8) {
    size_t n = 0;
    // Bytes of the form 10xxxxxx continue a character and are not counted: 果汁 has six bytes and
    // gives 2.
    for (unsigned char c : utf8)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

// Latin letters and digits only, one letter at least.
bool IsLatinWord(const std::string& word) {
    bool letter = false;
    for (unsigned char c : word) {
        // Hyphen, underscore and dot pass too, so "v1.0" is a Latin word, while "2024" fails for
        // want of a letter and "C++" for its plus signs.
        if (c >= 0x80 || !(std::isalnum(c) || c == '-' || c == '_' || c == '.')) return false;
        if (std::isalpha(c)) letter = true;
    }
    return letter;
}

bool HasNonAscii(const std::string& word) {
    return std::any_of(word.begin(), word.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

// Accepts dictionary words, mixed Chinese and Latin words and the parts of Chinese names; every
// other token type is refused.
bool IsLexiconType(int type) {
    switch (type) {
    case __LEX_CJK_WORDS__:
    case __LEX_ECM_WORDS__:
    case __LEX_CEM_WORDS__:
    case __LEX_CN_LNAME__:
    case __LEX_CN_SNAME__:
    case __LEX_CN_DNAME1__:
    case __LEX_CN_DNAME2__:
    case __LEX_CN_LNA__:
        return true;
    default:
        return false;
    }
}

}  // namespace

// Repeats stay in the list, because OccurrenceRates needs them for its counts.
std::vector<std::string> CWordSegmenter::KeptWords(const std::string& utf8Text) const {
    std::vector<std::string> words;
    ForEachToken(utf8Text, [&](const std::string& word, int type) {
        if (CharCount(word) < 2) return;
        if (IsLatinWord(word) || (HasNonAscii(word) && IsLexiconType(type))) words.push_back(word);
    });
    return words;
}

std::vector<CWordRate> CWordSegmenter::OccurrenceRates(const std::vector<std::string>& kept) {
    std::vector<CWordRate> rates;
    if (kept.empty()) return rates;
    std::unordered_map<std::string, size_t> index;
    std::vector<size_t> counts;
    for (const std::string& word : kept) {
        // rates.size() is the slot a new word is about to take, so index, rates and counts stay in
        // step.
        auto [it, added] = index.emplace(word, rates.size());
        if (added) {
            rates.push_back({word, 0});
            counts.push_back(0);
        }
        ++counts[it->second];
    }
    for (size_t i = 0; i < rates.size(); ++i)
        rates[i].Rate = static_cast<double>(counts[i]) / static_cast<double>(kept.size());
    // The stable sort leaves equal rates in order of first appearance: a, b, a, c gives a 0.5,
    // then b 0.25, then c 0.25.
    std::stable_sort(rates.begin(), rates.end(),
                     [](const CWordRate& a, const CWordRate& b) { return a.Rate > b.Rate; });
    return rates;
}
