/*
 * Turns web page menu actions into "QZ:" command texts and writes them to named areas through
 * m_channel. The public methods differ only in the area, the condition on the URL and whether
 * content is sent; Run does the common work. It first asks m_check whether to write at all, then
 * tests the URL, builds the text with Compose and hands it to the channel.
 */
#include "shellmenu/WebMenuExt.h"

namespace shellmenu {

namespace {

// Ignores case for ASCII letters only and needs an exact length, so "About:Blank" matches but
// "about:blank#x" does not.
bool IsAboutBlank(const std::u16string& url) {
    constexpr std::u16string_view kBlank = u"about:blank";
    if (url.size() != kBlank.size()) return false;
    for (size_t i = 0; i < url.size(); ++i) {
        char16_t c = url[i];
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
        if (c != kBlank[i]) return false;
    }
    return true;
}

// Keeps a field from containing the separator, which would shift the fields after it. If the
// separator were "ab", "aabb" would shrink to nothing, as removing the inner pair joins the outer
// one. NULs are dropped before the comparison, so they cannot hide a separator either.
std::u16string CleanField(const std::u16string& field) {
    const std::u16string_view sep = kFieldSeparator;
    // One pass: a separator formed by removing another goes as well.
    std::u16string out;
    out.reserve(field.size());
    for (char16_t c : field) {
        if (c == u'\0') continue;
        out.push_back(c);
        if (out.size() >= sep.size() && std::u16string_view(out).substr(out.size() - sep.size()) == sep)
            out.resize(out.size() - sep.size());
    }
    return out;
}

}  // namespace

// Title and URL are never shortened: if they do not fit in kMaxWebCommand, the result is empty.
// Only content is cut to the room left. A non-null but empty content still adds its separator, so
// the number of fields stays the same.
std::u16string CWebMenuExt::Compose(const std::u16string& title, const std::u16string& url,
                                    const std::u16string* content) {
    std::u16string text = u"QZ:" + CleanField(title) + kFieldSeparator + CleanField(url);
    if (content) text += kFieldSeparator;
    if (text.size() > kMaxWebCommand) return std::u16string();
    if (content) {
        const std::u16string body = CleanField(*content);
        size_t room = kMaxWebCommand - text.size();
        if (body.size() <= room) {
            text += body;
        } else {
            // Never leave half of a surrogate pair.
            if (room > 0 && body[room - 1] >= 0xD800 && body[room - 1] <= 0xDBFF) --room;
            // If 5 units fit and the fifth is a high surrogate, only 4 are copied.
            text.append(body, 0, room);
        }
    }
    return text;
}

WebResult CWebMenuExt::Run(const char* area, Condition condition, const std::u16string& url,
                           const std::u16string& title, const std::u16string* content) {
    // Comes before the URL tests, so Started is returned even for a page that would have been
    // skipped.
    if (!ShouldWrite(m_check.Run(false))) return WebResult::Started;
    if ((condition == Condition::NotBlank && IsAboutBlank(url)) || (condition == Condition::NotEmpty && url.empty()))
        return WebResult::Skipped;
    // With the fixed text, title and content are ignored; PageOrFixed falls back to it only when
    // there is no URL.
    const bool fixed = condition == Condition::None || (condition == Condition::PageOrFixed && url.empty());
    std::u16string text = fixed ? std::u16string(u"QZ:Velmora") : Compose(title, url, content);
    // Composed text begins with "QZ:", so an empty one can only mean that title and URL were too
    // long.
    if (text.empty()) return WebResult::TooLong;
    return m_channel.WriteCommand(area, text) ? WebResult::Written : WebResult::WriteFailed;
}

WebResult CWebMenuExt::AddSiteMarks(const std::u16string& title, const std::u16string& url,
                                    const std::u16string& content) {
    // NotBlank refuses only about:blank; an empty URL still goes through and leaves its field
    // empty.
    return Run("WEBMENUTOOLBARADDSITE", Condition::NotBlank, url, title, &content);
}

WebResult CWebMenuExt::QZAttrib(const std::u16string& title, const std::u16string& url) {
    // NotEmpty is the reverse case: about:blank is accepted here, an empty URL is not.
    return Run("WEBMENUTOOLBARQZATTRIB", Condition::NotEmpty, url, title, nullptr);
}

WebResult CWebMenuExt::SmartAss(const std::u16string& title, const std::u16string& url) {
    return Run("WEBMENUTOOLBARSMARTASS", Condition::NotEmpty, url, title, nullptr);
}

WebResult CWebMenuExt::SaveAll(const std::u16string& title, const std::u16string& url) {
    return Run("WEBMENUTOOLBARSAVEALL", Condition::PageOrFixed, url, title, nullptr);
}

WebResult CWebMenuExt::SaveSel(const std::u16string& title, const std::u16string& url,
                               const std::u16string& selection) {
    // Without a URL the selection is dropped too, since the fixed text replaces the whole command.
    return Run("WEBMENUTOOLBARSAVESEL", Condition::PageOrFixed, url, title, &selection);
}

WebResult CWebMenuExt::SmartTag(const std::u16string& title, const std::u16string& url,
                                const std::u16string& content) {
    return Run("WEBMENUTOOLBARSMARTTAG", Condition::NotBlank, url, title, &content);
}

}  // namespace shellmenu
