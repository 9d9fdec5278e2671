#pragma once
// A signed-in store on fresh template databases with a generated organisation, a clock the
// test sets, and a second connection to each database for checks.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "ImStoreFixture.h"
#include "qzbase/DBBase.h"
#include "srvlink/DBManager.h"

namespace msgtest {

// The signed-in user.
const uint32_t kMe = 1000;

// The generated organisation: users 1..kUsers ("User n", account "user<n>", mobile
// "139" + 8 digits of n, sex n % 2, presence n % 5, visible), work groups 1..kGroups
// ("Group n"), departments 1..kDeparts ("Depart n"), and the signed-in user.
const uint32_t kUsers = 60;
const uint32_t kGroups = 5;
const uint32_t kDeparts = 5;
std::string UserName(uint32_t n);
std::string Mobile(uint32_t n);
void GenerateOrganisation(CDBBase& org, uint32_t users = kUsers);

// "2024-01-01 00:00:00" plus n seconds (n below one day).
std::string At(int n);

class MsgStoreTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Stores a line of the kind between two keys at the given time.
    uint32_t Line(tagCmdPacketKey from, tagCmdPacketKey to, int at, uint32_t type = RES_MSG_SINGLE,
                  const std::string& text = "hello");
    int64_t Count(const std::string& sql);
    // Waits until the store's queued writes are on disk, for checks on the side connections.
    void Durable();

    imstore::TempFolder dir;
    imstore::StoreFiles files;
    CDBManager* store = nullptr;
    CDBBase pro;  // checks on the messages database
    CDBBase org;  // and on the structure database
    int64_t now = 1700000000;
};

}  // namespace msgtest
