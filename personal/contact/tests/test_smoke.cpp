/*
 * Checks that the contact field table begins with "ulContactID".
 */
#include <gtest/gtest.h>
#include "contact/ContactPacket.h"
TEST(ContactSmoke, Fields) { EXPECT_STREQ(contact::ContactFields()[0].name, "ulContactID"); }
