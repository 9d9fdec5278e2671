// The notification contract of the chat library, run on the tests' IM core.
#include "FakeIMCore.h"
#include "NotifyContract.h"

template <>
struct notifycontract::NotifyTraits<fakeimcore::FakeIMCore> {
    static std::unique_ptr<fakeimcore::FakeIMCore> Make(const tagUserInfo& self, const std::string& folder) {
        return std::make_unique<fakeimcore::FakeIMCore>(self, folder);
    }
    static CHATMSGManagerNotify& Notify(fakeimcore::FakeIMCore& c) { return c; }
    static void SetItem(fakeimcore::FakeIMCore& c, int item, int value) { c.SetPermission(item, value); }
    static void SetRelays(fakeimcore::FakeIMCore& c, std::vector<tagMcuServerAddr> join,
                          std::vector<tagMcuServerAddr> create) {
        c.SetJoinRelays(std::move(join));
        c.SetCreateRelays(std::move(create));
    }
    // Where the user's face picture lives.
    static std::string FacePath(fakeimcore::FakeIMCore& c, uint32_t userid) {
        return QZ_Base::UnicodeToUtf8(c.UserDir()) + "face/" + std::to_string(userid) + ".png";
    }
    // Whether the last permission-gated request was carried out.
    static bool LastRequestCarriedOut(fakeimcore::FakeIMCore& c) {
        return c.Requests().back().packet.GetAttribBL("opened");
    }
};

namespace notifycontract {
INSTANTIATE_TYPED_TEST_SUITE_P(FakeIMCore, NotifyContract, ::testing::Types<fakeimcore::FakeIMCore>);
}  // namespace notifycontract
