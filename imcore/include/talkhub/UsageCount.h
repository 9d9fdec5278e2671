#pragma once
// The usage counters and the system version reported by the sign-in log, and the random
// numbers of delayed notices.
#include <cstdint>
#include <string>

namespace talkhub {

// Adds one use of the feature to the counters in the user's Config.ini.
void CountAppUse(const std::u16string& configPath, const std::u16string& name);
// The five groups of counters, "," inside a group and ";" between groups.
std::u16string BuildAppCountText(const std::u16string& configPath);
// "<os name>,<major>,<minor>,<build>,<service pack>,<sp major>,<sp minor>".
std::u16string BuildOsVersionText();
std::u16string GetOsTypeName(int code);
// 1 to n (n below 1 counts as 1) from a generator of talkhub's own, seeded with
// seed + userid, or with the time when userid is 0.
int GetRandomNumber(int n, uint32_t seed, uint32_t userid);

}  // namespace talkhub
