// The knowledge assistant's scene scores: address prefixes and caption pieces, programs,
// ties and the http/https rule.
#include <gtest/gtest.h>

#include "RvsScene.h"

using namespace talkhub::history;

namespace {
tagRvsScene Scene(const char16_t* code, const char16_t* caption, const char16_t* url, const char16_t* app) {
    tagRvsScene s;
    s.scenecode = code, s.scenename = std::u16string(u"scene ") + code;
    s.captionmatch = caption, s.urlmatch = url, s.appnamematch = app;
    return s;
}
}  // namespace

TEST(RvsScene, AddressAndCaptionScores) {
    const tagSceneMaps maps = BuildSceneMaps({
        Scene(u"B02", u"Contract;Offer", u"", u""),
        Scene(u"A01", u"Contract", u"https://crm.loopback/deals;;", u"crm.exe"),
        Scene(u"C03", u"Invoice", u"http://erp.loopback/", u"Excel.EXE;calc"),
        Scene(u"D04", u"Invoice", u"", u""),
    });
    EXPECT_EQ(maps.url.size(), 2u);  // empty pieces dropped
    struct Case {
        QString address, caption, want;
    };
    for (const Case& c : std::vector<Case>{
             // prefix (3) and caption (1): 4 beats two caption pieces (2)
             {"http://crm.loopback/deals/7", "Contract Offer - Browser", "A01"},
             // the scheme never counts: http against an https piece
             {"https://crm.loopback/deals", "", "A01"},
             // caption only: two pieces for B02 against one for A01
             {"http://elsewhere/", "Contract Offer", "B02"},
             // a tie of 1 each: the smaller code
             {"http://elsewhere/", "Invoice 12", "C03"},
             // captions are case-sensitive; nothing scored: empty
             {"http://elsewhere/", "contract", ""},
             {"", "Contract", ""},
         })
        EXPECT_EQ(SceneByAddress(c.address, c.caption, maps), c.want) << c.address.toStdString() << " | "
                                                                     << c.caption.toStdString();
    struct Prog {
        QString caption, program, want;
    };
    for (const Prog& c : std::vector<Prog>{
             {"Book1", "excel.exe", "C03"},  // program names ignore case
             {"Invoice", "excel.exe", "C03"},  // 2 beats D04's 1
             {"Invoice", "", "C03"},           // a tie: the smaller code
             {"Untitled", "notepad.exe", ""},
             {"", "CRM.EXE", "A01"},
         })
        EXPECT_EQ(SceneByCaption(c.caption, c.program, maps), c.want) << c.caption.toStdString();
}
