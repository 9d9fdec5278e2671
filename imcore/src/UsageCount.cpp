/*
 * Keeps per-feature use counters in a configuration file and turns them, along with the system
 * version, into delimited text. CountAppUse adds to a named counter, and BuildAppCountText reads
 * back a fixed set of them by name. A separate helper picks a number that is repeatable for a
 * given user.
 */
#include "talkhub/UsageCount.h"

#include <ctime>
#include <mutex>
#include <random>

#include "qzbase/AppLog.h"
#include "qzbase/IniFile.h"
#include "qzbase/QZSystem.h"
#include "qzbase/QZText.h"
#include "talkhub/TalkhubModule.h"

namespace talkhub {

void CountAppUse(const std::u16string& configPath, const std::u16string& name) {
    CAppCount count(configPath);
    count.AddAppCount(name);
    TalkhubLog().debug("统计IM : %s", QZ_Base::UnicodeToUtf8(name).c_str());
}

std::u16string BuildAppCountText(const std::u16string& configPath) {
    struct Group {
        const char* prefix;
        int last;
    };
    // Position alone identifies a counter in the text, so changing the order or a limit shifts
    // what a reader sees. The limits give 10 + 14 + 10 + 10 + 10 = 54 numbers: commas within a
    // group, semicolons between groups, as in "APP_1,...,APP_10;APPCOUNT_1,...".
    static const Group groups[] = {{"APP", 10}, {"APPCOUNT", 14}, {"INTEAPP_DOCSHELF", 10}, {"INTEAPP_QZ", 10},
                                   {"INTEAPP_SNS", 10}};
    CAppCount count(configPath);
    std::string text;
    for (size_t g = 0; g < std::size(groups); ++g) {
        if (g) text += ';';
        for (int i = 1; i <= groups[g].last; ++i) {
            if (i > 1) text += ',';
            const std::string name = std::string(groups[g].prefix) + "_" + std::to_string(i);
            text += std::to_string(count.GetAppCount(QZ_Base::Utf8ToUnicode(name)));
        }
    }
    return QZ_Base::Utf8ToUnicode(text);
}

std::u16string GetOsTypeName(int code) {
    static const char16_t* names[] = {u"VERSION_PRE_XP",        u"VERSION_WIN2000",       u"VERSION_XP",
                                      u"VERSION_SERVER_2003",   u"VERSION_VISTA",         u"VERSION_SERVER_2008",
                                      u"VERSION_SERVER_2008R2", u"VERSION_WIN7",          u"VERSION_SERVER_2008R2",
                                      u"VERSION_WIN8"};
    // Valid codes are 0 to 9, the table's indexes; anything else yields the error text.
    if (code < 0 || code >= static_cast<int>(std::size(names))) return u"ERROR OSTYPE";
    return names[code];
}

std::u16string BuildOsVersionText() {
    auto* os = QZ_Base::win::OSInfo::GetInstance();
    const auto v = os->version_number();
    const auto sp = os->service_pack();
    std::u16string text = GetOsTypeName(static_cast<int>(os->version()));
    text += u",";
    text += QZ_Base::Utf8ToUnicode(std::to_string(v.major) + "," + std::to_string(v.minor) + "," +
                                   std::to_string(v.build));
    text += u",";
    // An empty service pack text still leaves its commas, so the result keeps seven fields as long
    // as the text has no comma itself.
    text += sp.text;
    text += QZ_Base::Utf8ToUnicode("," + std::to_string(sp.major) + "," + std::to_string(sp.minor));
    return text;
}

int GetRandomNumber(int n, uint32_t seed, uint32_t userid) {
    static std::mutex lock;
    static std::minstd_rand generator;
    if (n < 1) n = 1;
    std::lock_guard<std::mutex> g(lock);
    // Reseeding on each call makes the result depend on the arguments alone when userid is
    // nonzero: n = 10, seed = 1, userid = 1 seeds with 2, the generator gives 96542, and the
    // result is 96542 % 10 + 1 = 3. With userid 0 the clock replaces seed. The lock keeps another
    // thread from reseeding between these two lines.
    generator.seed(userid ? seed + userid : static_cast<uint32_t>(std::time(nullptr)));
    return static_cast<int>(generator() % static_cast<uint32_t>(n)) + 1;
}

}  // namespace talkhub
