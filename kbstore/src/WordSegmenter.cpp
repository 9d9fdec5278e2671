#include "global/WordSegmenter.h"

extern "C" {
#include <friso.h>
}

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>

struct CWordSegmenter::Impl {
    friso_t friso = nullptr;
    friso_config_t config = nullptr;
    // friso's tasks share the dictionary; additions and segmentation take turns.
    mutable std::mutex lock;
};

CWordSegmenter::CWordSegmenter(const std::string& lexiconFolder) : m_impl(std::make_unique<Impl>()) {
    std::string folder = lexiconFolder.empty() ? "/usr/share/friso/dict/UTF-8/" : lexiconFolder;
    if (folder.back() != '/') folder += '/';
    m_impl->friso = friso_new();
    m_impl->config = friso_new_config();
    friso_init_config(m_impl->config);
    friso_set_mode(m_impl->config, __FRISO_COMPLEX_MODE__);
    m_impl->friso->charset = FRISO_UTF8;
    m_impl->friso->dic = friso_dic_new();
    std::string path = folder;
    friso_dic_load_from_ifile(m_impl->friso, m_impl->config, path.data(),
                              m_impl->config->max_len * 3);
}

CWordSegmenter::~CWordSegmenter() {
    if (m_impl->friso) friso_free(m_impl->friso);
    if (m_impl->config) friso_free_config(m_impl->config);
}

bool CWordSegmenter::IsLoaded() const {
    return m_impl->friso && m_impl->friso->dic && friso_all_dic_size(m_impl->friso->dic) > 0;
}

void CWordSegmenter::AddWord(const std::string& utf8Word) {
    if (utf8Word.empty() || !IsLoaded()) return;
    std::lock_guard<std::mutex> hold(m_impl->lock);
    std::string word = utf8Word;
    if (friso_dic_match(m_impl->friso->dic, __LEX_CJK_WORDS__, word.data())) return;
    // The dictionary keeps the word's bytes.
    friso_dic_add(m_impl->friso->dic, __LEX_CJK_WORDS__, ::strdup(word.c_str()), nullptr);
}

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
    if (!IsLoaded() || utf8Text.empty()) return words;
    std::lock_guard<std::mutex> hold(m_impl->lock);
    std::string text = utf8Text;
    friso_task_t task = friso_new_task();
    friso_set_text(task, text.data());
    while (m_impl->config->next_token(m_impl->friso, m_impl->config, task) != nullptr)
        words.emplace_back(task->token->word);
    friso_free_task(task);
    return words;
}
