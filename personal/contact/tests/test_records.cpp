// Records and their packet form.
#include <fstream>
#include <set>

#include "ContactTestSupport.h"

// The comparison goes by index, so the order of the field table is pinned along with the names.
TEST(ContactPacketTest, FieldsMatchTheGoldenList) {
    std::ifstream golden(CONTACT_GOLDEN);
    std::vector<std::string> names;
    for (std::string line; std::getline(golden, line);)
        if (!line.empty()) names.push_back(line);
    // This also catches a golden file that could not be opened, which yields no names, and it
    // keeps the index below within the table.
    ASSERT_EQ(names.size(), contact::kContactFieldCount);
    for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(names[i], contact::ContactFields()[i].name) << i;
    // The index constant has to move along when a field is inserted before it.
    EXPECT_STREQ(contact::ContactFields()[contact::kGroupNameField].name, "contactgroupname");
}

TEST(ContactPacketTest, DistinctValuesRoundTrip) {
    // Every field its own value: a swapped member in the table shows as a mismatch.
    tagContactInfo in;
    // These two are set only to show below that the packet does not carry them.
    in.reserved1 = 11;
    in.reserved2 = 12;
    for (size_t i = 0; i < contact::kContactFieldCount; ++i) {
        const auto& f = contact::ContactFields()[i];
        // Field 7, for example, gets "v7>x" if it is text and 1007 if it is a number.
        if (f.text)
            in.*f.text = "v" + std::to_string(i) + ">x";
        else
            in.*f.number = 1000 + static_cast<uint32_t>(i);
    }
    CCmdPacket p("XNS_QZ_CONTACT", "S2C_CONTACT_INFO", 1, 1);
    contact::PutContactInfoToCmdPacket(in, p);
    // The 100 fields plus four other attributes of the packet.
    EXPECT_EQ(p.Attribs().size(), 104u);
    EXPECT_EQ(p.GetString().find(">x"), std::string::npos);  // ">" travels escaped
    CCmdPacket wire;
    // Rebuilding the packet from its text, not copying it, puts escaping and unescaping under
    // test.
    wire.SetString(p.GetString());
    tagContactInfo out;
    // A preset value shows that reading leaves this member alone instead of clearing it.
    out.reserved1 = 5;
    contact::GetContactInfoFromCmdPacket(wire, out);
    EXPECT_EQ(out.reserved1, 5u);  // not carried
    EXPECT_EQ(out.reserved2, 0u);
    std::set<std::string> seen;
    for (size_t i = 0; i < contact::kContactFieldCount; ++i) {
        const auto& f = contact::ContactFields()[i];
        if (f.text) {
            EXPECT_EQ(out.*f.text, in.*f.text) << f.name;
            EXPECT_EQ(wire.GetAttrib(f.name), in.*f.text);
        } else {
            EXPECT_EQ(out.*f.number, in.*f.number) << f.name;
        }
        seen.insert(f.name);
    }
    // A name used twice in the table would make the set smaller than 100.
    EXPECT_EQ(seen.size(), 100u);
    tagContactInfo copy = in;  // a copy keeps the two leading values
    EXPECT_EQ(copy.reserved1, 11u);
    EXPECT_EQ(copy.reserved2, 12u);
}

TEST(ContactPacketTest, GroupIdAndBadAttributes) {
    tagContactTypeInfo g;
    EXPECT_EQ(g.typeid_, -1);
    CCmdPacket p;
    contact::PutContactTypeToCmdPacket(g, p);
    // The id -1 travels as its unsigned 32-bit form, 4294967295, and must come back as -1.
    EXPECT_EQ(p.GetAttrib("ultypeid"), "4294967295");
    tagContactTypeInfo back;
    back.typeid_ = 3;
    contact::GetContactTypeFromCmdPacket(p, back);
    EXPECT_EQ(back.typeid_, -1);

    struct Case {
        const char* value;  // nullptr: missing
        uint32_t number;
    } cases[] = {{nullptr, 0}, {"abc", 0}, {"", 0}, {"42", 42}, {"4294967295", 4294967295u}};
    // Missing, empty and non-numeric values all read as 0, and the largest unsigned 32-bit value
    // survives.
    for (const Case& c : cases) {
        CCmdPacket q;
        if (c.value) {
            q.PutAttrib("birthday", c.value);
            q.PutAttrib("ulContactID", c.value);
        }
        tagContactInfo r;
        r.chinesename = "old";
        contact::GetContactInfoFromCmdPacket(q, r);
        EXPECT_EQ(r.birthday, c.number);
        EXPECT_EQ(r.ulContactID, c.number);
        EXPECT_EQ(r.chinesename, "");  // a missing text is empty
    }
}
