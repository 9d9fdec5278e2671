// Links of the URL protocol: the input is the link text as UTF-16 little-endian, parsed and
// carried out against targets that know a few accounts and one group.
#include <cstddef>
#include <cstdint>
#include <string>

#include "UrlProtocol.h"

namespace {

struct Targets : talkhub::IUrlTargets {
    uint32_t MyUserId() override { return 7; }
    uint32_t UserIdByAccount(const std::string& a) override { return a == "ALICE" ? 11 : a == "ME" ? 7 : 0; }
    uint32_t GroupIdByName(const std::string& n) override { return n == "SALES" ? 30 : 0; }
    tagUserInfo UserByAccount(const std::string& a) override {
        tagUserInfo u;
        u.userid = UserIdByAccount(a);
        return u;
    }
    void WindowMessage(uint32_t, uintptr_t, intptr_t) override {}
    void ShowHostWindow() override {}
    void OpenTempGroup(const std::vector<tagUserInfo>&) override {}
    void OpenSmsForUsers(const std::vector<tagUserInfo>&) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::u16string text;
    for (size_t i = 0; i + 1 < size; i += 2) text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    Targets targets;
    talkhub::OpenFromUrlProtocol(text, targets);
    return 0;
}
