// The knowledge assistant's scene scores: address prefixes and caption pieces, programs,
// ties and the http/https rule; the display window's corner by the assistant's quarter.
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

TEST(RvsScene, DisplayPlacedByTheAssistantsQuarter) {
    const QRect work(0, 0, 1600, 900), display(500, 500, 627, 446);
    struct Case {
        QRect assistant, want;
    };
    for (const Case& c : std::vector<Case>{
             {QRect(100, 100, 200, 60), QRect(100, 160, 627, 446)},     // top left: below
             {QRect(100, 700, 200, 60), QRect(100, 254, 627, 446)},     // bottom left: above
             {QRect(1300, 100, 200, 60), QRect(873, 160, 627, 446)},    // top right: right edges
             {QRect(1300, 700, 200, 60), QRect(873, 254, 627, 446)},    // bottom right
             {QRect(699, 100, 200, 60), QRect(699, 160, 627, 446)},     // centre 798: still the left half
             {QRect(702, 100, 200, 60), QRect(275, 160, 627, 446)},     // centre 801: the right half
             {QRect(-400, 100, 200, 60), display},                      // centre left of the work area
             {QRect(100, -200, 200, 60), display},                      // centre above it
         })
        EXPECT_EQ(PlaceBesideAssistant(c.assistant, display, work), c.want)
            << c.assistant.x() << "," << c.assistant.y();
}
