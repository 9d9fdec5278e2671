#include <gtest/gtest.h>
TEST(SettingHost, Placeholder) {}
