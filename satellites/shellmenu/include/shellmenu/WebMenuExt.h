#pragma once
// The browser's commands: each makes sure qz runs and hands the page to it through the
// shell-command channel, in an area whose name begins "WEBMENUTOOLBAR".
#include <string>

#include "shellmenu/CommandChannel.h"
#include "shellmenu/StartCheck.h"

namespace shellmenu {

inline constexpr char16_t kFieldSeparator[] = u"^^^&&&&*****$$";
// The longest command text, without its NUL.
constexpr size_t kMaxWebCommand = 102399;

enum class WebResult { Written, Started, Skipped, TooLong, WriteFailed };

class CWebMenuExt {
public:
    CWebMenuExt(CCommandChannel& channel, CStartCheck& check) : m_channel(channel), m_check(check) {}

    // An absent argument is the empty text.
    WebResult AddSiteMarks(const std::u16string& title, const std::u16string& url, const std::u16string& content);
    WebResult QZAttrib(const std::u16string& title, const std::u16string& url);
    WebResult SmartAss(const std::u16string& title, const std::u16string& url);
    // Without an address the fixed text "QZ:Velmora" asks qz for the document in front; a
    // browser that cannot be reached from qz hands its page over in the fields instead.
    WebResult SaveAll(const std::u16string& title = {}, const std::u16string& url = {});
    WebResult SaveSel(const std::u16string& title = {}, const std::u16string& url = {},
                      const std::u16string& selection = {});
    WebResult SmartTag(const std::u16string& title, const std::u16string& url, const std::u16string& content);

    // The command text of a two- or three-field command: separators (and NULs, which
    // would end the text early) are removed from each field; over kMaxWebCommand units
    // the content is cut at a character boundary. Empty when title and address alone do
    // not fit.
    static std::u16string Compose(const std::u16string& title, const std::u16string& url,
                                  const std::u16string* content);

private:
    enum class Condition { None, NotBlank, NotEmpty, PageOrFixed };
    WebResult Run(const char* area, Condition condition, const std::u16string& url,
                  const std::u16string& title, const std::u16string* content);

    CCommandChannel& m_channel;
    CStartCheck& m_check;
};

}  // namespace shellmenu
