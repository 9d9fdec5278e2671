/*
 * Pins down the two forms of CCmdPacket, a set of key and value attributes with an optional data
 * block. The text form is a run of "<key=value>" entries in key order. The binary form puts a
 * four-byte big-endian length before that text and its NUL, and appends the data block. The tests
 * start with small packets whose bytes are spelled out, go on to damaged input and random round
 * trips, and end with hashes over many forms, which catch a change in even one byte.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <thread>

#include "qzbase/CmdPacket.h"

namespace {
// Going through unsigned char lets expected bytes be written as plain numbers, whether or not char
// is signed.
std::vector<unsigned char> Bytes(const std::vector<char>& v) { return {v.begin(), v.end()}; }
}  // namespace

TEST(CmdPacket, EmptyPacketBinaryForm) {
    CCmdPacket p;
    auto data = p.GetData();
    // The length counts the text and its NUL, so even an empty packet has length 1 and takes 5
    // bytes.
    EXPECT_EQ(Bytes(data), (std::vector<unsigned char>{0, 0, 0, 1, 0}));
    CCmdPacket q(data.data(), static_cast<int>(data.size()));
    EXPECT_TRUE(q.Attribs().empty());
    // Starts at -1 so that the 0 below shows the call wrote it: a packet without a block reports a
    // null pointer and length 0.
    int len = -1;
    EXPECT_EQ(q.GetAttribDT(len), nullptr);
    EXPECT_EQ(len, 0);
}

TEST(CmdPacket, LoginTextAndBinaryForms) {
    CCmdPacket p;
    p.SetCmd("LOGIN");
    EXPECT_EQ(p.GetString(), "<cmd=LOGIN>");
    auto data = p.GetData();
    // "<cmd=LOGIN>" has 11 characters; the NUL makes 12, the value of the length word, and the
    // word's own four bytes make 16.
    ASSERT_EQ(data.size(), 16u);
    EXPECT_EQ(Bytes(data), (std::vector<unsigned char>{0, 0, 0, 12, '<', 'c', 'm', 'd', '=', 'L', 'O', 'G', 'I', 'N',
                                                        '>', 0}));
}

TEST(CmdPacket, StandardConstructorAndKeyOrder) {
    // Entries come out in byte order of their keys, not in the order they were put: "B" precedes
    // the lowercase keys and "a" precedes "ab". The constructor writes user ids as unsigned
    // decimals, unlike PutAttribUN further down.
    CCmdPacket p("XNS_IM", "LOGIN", 7, 4294967295u);
    p.PutAttrib("a", "x");
    p.PutAttrib("ab", "y");
    p.PutAttrib("B", "z");
    EXPECT_EQ(p.GetString(), "<B=z><a=x><ab=y><cmd=LOGIN><fromuid=7><touid=4294967295><xns=XNS_IM>");
    EXPECT_EQ(p.GetToUID(), 4294967295u);
    EXPECT_EQ(p.GetXns(), "XNS_IM");
}

TEST(CmdPacket, EscapingRoundTrips) {
    CCmdPacket p;
    // A ">" would end the entry early, so it is written as "/:}" in the text form and turned back
    // when the value is read.
    p.PutAttrib("k", std::string("a>b"));
    EXPECT_EQ(p.GetString(), "<k=a/:}b>");
    EXPECT_EQ(p.GetAttrib("k"), "a>b");
    // A value that already contains "/:}" cannot be told from an escaped ">" and is read back as
    // one. This is the one sequence that does not survive a round trip.
    p.PutAttrib("j", std::string("x/:}y"));
    EXPECT_EQ(p.GetAttrib("j"), "x>y");
    // Wide values are kept as UTF-8, so either string type can read them: U+4F60 comes back from
    // the narrow getter as the bytes E4 BD A0.
    p.PutAttrib("w", std::u16string(u"\u4F60>"));
    EXPECT_EQ(p.GetAttrib(std::u16string(u"w")), u"\u4F60>");
    EXPECT_EQ(p.GetAttrib("w"), "\xE4\xBD\xA0>");
    auto data = p.GetData();
    CCmdPacket q(data.data(), static_cast<int>(data.size()));
    EXPECT_EQ(q.GetAttrib("k"), "a>b");
    EXPECT_EQ(q.GetString(), p.GetString());
}

TEST(CmdPacket, InvalidKeysAreRefused) {
    CCmdPacket p;
    // These characters delimit the entries, and a NUL ends the text. The last key is built with an
    // explicit length because a plain literal would stop at its NUL. A refused key returns false
    // and leaves the packet unchanged.
    for (const std::string& key : std::vector<std::string>{"a<b", "a=b", "a>b", std::string("a\0b", 3)}) {
        EXPECT_FALSE(p.PutAttrib(key, "v")) << key;
        EXPECT_FALSE(p.PutAttribUL(key, 1)) << key;
    }
    EXPECT_TRUE(p.Attribs().empty());
    EXPECT_EQ(p.GetString(), "");
}

TEST(CmdPacket, NumericWritersAndReaders) {
    CCmdPacket p;
    // PutAttribUN writes its value as a signed number, so 4294967295 becomes "-1". The readers
    // wrap negative numbers back to 32 bits, which restores the original value.
    p.PutAttribUN("un", 4294967295u);
    EXPECT_EQ(p.GetAttrib("un"), "-1");
    EXPECT_EQ(p.GetAttribUN("un"), 4294967295u);
    EXPECT_EQ(p.GetAttribUL("un"), 4294967295u);
    p.PutAttribUN("big", 2147483648u);
    EXPECT_EQ(p.GetAttrib("big"), "-2147483648");
    p.PutAttribUS("us", 65535);
    p.PutAttribUC("uc", 255);
    p.PutAttribBL("t", true);
    p.PutAttribBL("f", false);
    EXPECT_EQ(p.GetAttrib("us"), "65535");
    EXPECT_EQ(p.GetAttrib("uc"), "255");
    EXPECT_EQ(p.GetAttrib("t"), "1");
    EXPECT_EQ(p.GetAttrib("f"), "0");

    struct Case { const char* text; uint32_t ul; uint16_t us; uint8_t uc; bool bl; };
    // The number is taken from the leading digits, limited to 32 bits, and then cut to the width
    // asked for: 70000 gives 70000 - 65536 = 4464 as 16 bits and 112 as 8 bits. The boolean
    // follows the 8-bit value, so "256" reads as false and "300", with 44 left over, as true.
    const Case cases[] = {
        {"256", 256, 256, 0, false},        {"300", 300, 300, 44, true},
        {"70000", 70000, 4464, 112, true},  {"12abc", 12, 12, 12, true},
        {"abc", 0, 0, 0, false},            {"", 0, 0, 0, false},
        {"  42", 42, 42, 42, true},         {"+5", 5, 5, 5, true},
        {"-1", 4294967295u, 65535, 255, true}, {"99999999999", 4294967295u, 65535, 255, true},
        {"-99999999999", 4294967295u, 65535, 255, true},
    };
    for (const auto& c : cases) {
        p.PutAttrib("n", c.text);
        EXPECT_EQ(p.GetAttribUL("n"), c.ul) << c.text;
        EXPECT_EQ(p.GetAttribUS("n"), c.us) << c.text;
        EXPECT_EQ(p.GetAttribUC("n"), c.uc) << c.text;
        EXPECT_EQ(p.GetAttribBL("n"), c.bl) << c.text;
    }
    // A missing key reads as zero, empty or false, so these getters cannot tell it from a stored
    // zero or empty value.
    EXPECT_EQ(p.GetAttribUL("missing"), 0u);
    EXPECT_EQ(p.GetAttrib("missing"), "");
    EXPECT_FALSE(p.GetAttribBL("missing"));
}

TEST(CmdPacket, TextParserRules) {
    struct Case { const char* text; const char* expect; };
    // Parsing stops at the first piece that is not a complete "<key=value>" and keeps what came
    // before it. A repeated key takes its last value, and the key ends at the first "=", so a
    // value may contain more of them.
    const Case cases[] = {
        {"<a=1><b", "<a=1>"},
        {"<a=1>x<b=2>", "<a=1>"},
        {"<ab>", ""},
        {"<a=1><b=2", "<a=1>"},
        {"<a=1><a=2>", "<a=2>"},
        {"x<a=1>", ""},
        {"<a=x=y>", "<a=x=y>"},
    };
    for (const auto& c : cases) {
        CCmdPacket p;
        // Shows that parsing replaces the old attributes, even where the new text yields none at
        // all.
        p.PutAttrib("old", "v");
        p.SetString(c.text);
        EXPECT_EQ(p.GetString(), c.expect) << c.text;
    }
    CCmdPacket p;
    p.PutAttrib("old", "v");
    // The empty string is the exception: it leaves the packet as it was.
    p.SetString("");
    EXPECT_EQ(p.GetString(), "<old=v>");
}

TEST(CmdPacket, DataBlockAndMalformedBinaryForms) {
    CCmdPacket p("X", "Y", 1, 2);
    // Holds NUL bytes on purpose, so the block survives only if its length is used and not string
    // functions.
    const char block[] = {1, 0, 2, 0, 3};
    p.PutAttribDT(block, 5);
    // A null pointer or a zero length does not clear the block; the five bytes set before are
    // still delivered below.
    p.PutAttribDT(nullptr, 3);
    p.PutAttribDT(block, 0);
    auto data = p.GetData();
    CCmdPacket q(data.data(), static_cast<int>(data.size()));
    int len = 0;
    const char* dt = q.GetAttribDT(len);
    ASSERT_EQ(len, 5);
    EXPECT_EQ(std::string(dt, 5), std::string(block, 5));
    EXPECT_EQ(q.GetString(), p.GetString());

    // Length word larger than the buffer: no attributes, everything after it is data.
    const char over[] = {0, 0, 0, 50, '<', 'a', '=', '1', '>', 0};
    CCmdPacket r(over, sizeof over);
    EXPECT_TRUE(r.Attribs().empty());
    dt = r.GetAttribDT(len);
    // Ten bytes less the four of the length word. The text that could not be accepted is handed
    // over as data.
    ASSERT_EQ(len, 6);
    EXPECT_EQ(std::string(dt, 6), std::string(over + 4, 6));

    // Fewer than four bytes: the whole buffer is data.
    const char tiny[] = {1, 2, 3};
    CCmdPacket s(tiny, 3);
    EXPECT_TRUE(s.Attribs().empty());
    s.GetAttribDT(len);
    EXPECT_EQ(len, 3);

    // The n-th byte is not NUL: text is empty.
    const char nonul[] = {0, 0, 0, 3, '<', 'a', 'x'};
    CCmdPacket t(nonul, sizeof nonul);
    EXPECT_TRUE(t.Attribs().empty());
    // The rejected text is not skipped: the three bytes after the length word come back as the
    // data block.
    t.GetAttribDT(len);
    EXPECT_EQ(len, 3);

    // A NUL inside the text: text stops there.
    const char inner[] = {0, 0, 0, 7, '<', 'a', '=', '1', '>', 0, 0, 'Z'};
    CCmdPacket u(inner, sizeof inner);
    EXPECT_EQ(u.GetString(), "<a=1>");
    // The block starts where the length word says the text ends, not at the first NUL. Length 7
    // covers "<a=1>" and two NULs, so just the "Z" after them is data.
    dt = u.GetAttribDT(len);
    ASSERT_EQ(len, 1);
    EXPECT_EQ(dt[0], 'Z');
}

TEST(CmdPacket, CopiesOwnTheirDataBlock) {
    auto* a = new CCmdPacket("X", "Y", 1, 2);
    a->PutAttribDT("abc", 3);
    CCmdPacket b(*a);
    CCmdPacket c;
    // Gives the target a block of its own first, so the assignment has to replace one and not
    // merely fill an empty packet.
    c.PutAttribDT("zz", 2);
    c = *a;
    // The source goes before the copies are read. A block shared with it would be dangling by
    // then.
    delete a;
    int len = 0;
    EXPECT_EQ(std::string(b.GetAttribDT(len), 3), "abc");
    EXPECT_EQ(std::string(c.GetAttribDT(len), 3), "abc");
    EXPECT_EQ(c.GetCmd(), "Y");
}

TEST(CmdPacket, RandomisedRoundTrip) {
    std::mt19937 rng(12345);
    // Makes up to maxLen - 1 random bytes, possibly none, so an empty key occurs as well. Keys
    // leave out the delimiters that PutAttrib refuses, and NUL is left out because it would end
    // the text form.
    auto randText = [&](size_t maxLen, bool key) {
        std::string s;
        size_t n = rng() % maxLen;
        for (size_t i = 0; i < n; ++i) {
            char c;
            do c = static_cast<char>(rng() % 256);
            while (c == '\0' || (key && (c == '<' || c == '=' || c == '>')) ||
                   (!key && c == '/'));  // '/' could form the escape "/:}" by chance
            s.push_back(c);
        }
        return s;
    };
    for (int round = 0; round < 300; ++round) {
        CCmdPacket p;
        std::map<std::string, std::string> expect;
        int attrs = static_cast<int>(rng() % 20);
        for (int i = 0; i < attrs; ++i) {
            std::string k = randText(12, true), v = randText(40, false);
            ASSERT_TRUE(p.PutAttrib(k, v));
            // A key drawn twice overwrites its value here just as in the packet, so the two sizes
            // remain comparable.
            expect[k] = v;
        }
        std::string block = randText(64, false);
        p.PutAttribDT(block.data(), static_cast<int>(block.size()));
        // binary form
        auto data = p.GetData();
        CCmdPacket q(data.data(), static_cast<int>(data.size()));
        // text form
        CCmdPacket t;
        // The text form carries attributes but no data block, which is why the block is compared
        // through q alone.
        t.SetString(p.GetString());
        for (const auto& [k, v] : expect) {
            EXPECT_EQ(q.GetAttrib(k), v);
            EXPECT_EQ(t.GetAttrib(k), v);
        }
        EXPECT_EQ(q.Attribs().size(), expect.size());
        EXPECT_EQ(t.GetString(), p.GetString());
        int len = 0;
        const char* dt = q.GetAttribDT(len);
        // An empty random block is never stored and comes back as a null pointer, from which a
        // string must not be built.
        EXPECT_EQ(std::string(dt ? dt : "", static_cast<size_t>(len)), block);
    }
}

TEST(CmdPacket, MalformedBinaryFormsNeverCrash) {
    std::mt19937 rng(99);
    for (int round = 0; round < 2000; ++round) {
        std::vector<char> buf(rng() % 64);
        for (auto& c : buf) c = static_cast<char>(rng() % 8 == 0 ? '<' : rng() % 256);
        if (buf.size() >= 4 && rng() % 2) {
            // About half of the buffers that are long enough get a length word between 0 and 319.
            // The buffers hold at most 63 bytes, so both fitting and excessive lengths occur;
            // fully random words would nearly always be excessive.
            buf[0] = buf[1] = 0;
            buf[2] = static_cast<char>(rng() % 2);
            buf[3] = static_cast<char>(rng() % 64);
        }
        CCmdPacket p(buf.empty() ? nullptr : buf.data(), static_cast<int>(buf.size()));
        auto again = p.GetData();
        // Whatever was parsed, the written form has at least its length word and the NUL of the
        // text.
        EXPECT_GE(again.size(), 5u);
    }
}

TEST(CmdPacket, AllocationHooksFromManyThreads) {
    // Compared with its own starting value, so blocks already allocated elsewhere do not matter.
    unsigned before = CCmdPacket::s_uNumAllocsInHeap.load();
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([] {
            for (int i = 0; i < 2000; ++i) {
                // The hooks deal in raw memory. The packet is built in it with placement new, and
                // its destructor must run before the memory is handed back.
                void* mem = CCmdPacket::NewCmdPacket();
                ASSERT_NE(mem, nullptr);
                auto* p = new (mem) CCmdPacket("X", "Y", 1, 2);
                p->~CCmdPacket();
                CCmdPacket::DeleteCmdPacket(mem);
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(CCmdPacket::s_uNumAllocsInHeap.load(), before);
}

// The wire forms are fixed: each seed of the packet fuzz targets, read and written again, and
// a long mix of writes, replacements, removals, copies and parses of shuffled text give the
// bytes recorded here (FNV-1a of every form produced).
namespace {

// A running hash: h carries over from one Add to the next, so the order of the calls matters.
// Boundaries leave no trace: adding "ab" and then "c" equals adding "abc".
struct Fnv {
    uint64_t h = 1469598103934665603ull;
    void Add(const char* p, size_t n) {
        for (size_t i = 0; i < n; ++i) h = (h ^ static_cast<unsigned char>(p[i])) * 1099511628211ull;
    }
    void Add(const std::string& s) { Add(s.data(), s.size()); }
    void Add(const std::vector<char>& v) { Add(v.data(), v.size()); }
};

// Opened in binary mode so that the bytes arrive unchanged. A file that cannot be opened gives an
// empty string, which the caller asserts against.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST(CmdPacket, WireFormsOfTheFuzzSeedsAreUnchanged) {
    struct Case { const char* file; bool binary; uint64_t hash; };
    const Case cases[] = {
        {"cmdpacket_binary/length_too_big", true, 0x1eeaae578e956c5cull},
        {"cmdpacket_binary/no_block", true, 0x2381f2f14ed9e079ull},
        {"cmdpacket_binary/nul_inside", true, 0xcd6388ee968a92a5ull},
        {"cmdpacket_binary/short", true, 0x501d825b9c611c48ull},
        {"cmdpacket_binary/with_block", true, 0x190df598a4328f2bull},
        {"cmdpacket_text/login", false, 0xcccf45132002b680ull},
        {"cmdpacket_text/repeats_and_cuts", false, 0xd675f24ce54bf302ull},
        {"cmdpacket_text/values", false, 0x51e2e1dd671e472aull},
    };
    for (const Case& c : cases) {
        const std::string bytes = ReadFile(std::string(QZ_FUZZ_SEEDS) + "/" + c.file);
        ASSERT_FALSE(bytes.empty()) << c.file;
        CCmdPacket p;
        if (c.binary) p.SetData(bytes.data(), static_cast<int>(bytes.size()));
        else p.SetString(bytes);
        Fnv f;
        f.Add(p.GetString());
        f.Add(p.GetData());
        CCmdPacket copy(p);
        // Puts new keys into a copy made from parsed data. They go into their sorted places, "0"
        // ahead of keys that start with a letter, and not simply at the end.
        copy.PutAttrib("zz", "tail");
        copy.PutAttrib("0", "head");
        f.Add(copy.GetData());
        EXPECT_EQ(f.h, c.hash) << c.file << " now gives 0x" << std::hex << f.h;
    }
}

TEST(CmdPacket, WireFormsOfMixedEditsAreUnchanged) {
    // The fixed seed makes the draws repeatable, and their order is part of the recorded hash.
    // Adding, dropping or moving a single rng() call shifts everything after it and changes the
    // result.
    std::mt19937 rng(20260110);
    const char* const keys[] = {"a", "b", "cmd", "xns", "msg", "fromuid", "touid", "B", "ab", "z9", "\xE4\xBD\xA0", ""};
    auto value = [&] {
        std::string v;
        // One value in three may reach 199 characters, the others at most 11. About a quarter of
        // the characters are ">", which exercises escaping, and one value in fifty ends in a NUL.
        const size_t n = rng() % 3 == 0 ? rng() % 200 : rng() % 12;
        for (size_t i = 0; i < n; ++i) v.push_back(static_cast<char>(rng() % 4 == 0 ? '>' : 'a' + rng() % 26));
        if (rng() % 50 == 0) v.push_back('\0');
        return v;
    };
    Fnv f;
    for (int round = 0; round < 400; ++round) {
        CCmdPacket p;
        const int edits = static_cast<int>(rng() % 30);
        for (int i = 0; i < edits; ++i) {
            const std::string key = keys[rng() % 12];
            // Cases 3 to 5 share the default, so half of the edits store ordinary text. With 12
            // keys and up to 29 edits, replacements and removals of existing keys are common.
            switch (rng() % 6) {
            case 0: p.RemoveAttrib(key); break;
            case 1: p.PutAttribUL(key, rng()); break;
            case 2: p.PutAttrib(key, std::u16string(u"\u4F60>x")); break;
            default: p.PutAttrib(key, value()); break;
            }
        }
        // The length is given as 10 because the block has a NUL in the middle: 5 + 1 + 4 bytes.
        if (rng() % 3 == 0) p.PutAttribDT("block\0data", 10);
        f.Add(p.GetString());
        f.Add(p.GetData());
        // The text form shuffled, with repeats and a broken entry: parsed as the peer would.
        std::vector<std::string> pieces;
        for (const auto& [k, v] : p.Attribs()) pieces.push_back("<" + k + "=" + v + ">");
        if (!pieces.empty() && rng() % 2) pieces.push_back("<" + std::string(keys[rng() % 12]) + "=again>");
        std::shuffle(pieces.begin(), pieces.end(), rng);
        // Added after the shuffle so that the broken entry stays last; in the middle it would end
        // the parse and lose the pieces behind it.
        if (rng() % 4 == 0) pieces.push_back("<cut");
        std::string text;
        for (const auto& s : pieces) text += s;
        CCmdPacket q;
        q.SetString(text);
        q.PutAttrib("msg", value());
        CCmdPacket r;
        r = q;
        // Removed from the assigned packet before q is written out, so attributes shared between
        // the two would show up in the hash.
        r.RemoveAttrib("a");
        f.Add(q.GetString());
        f.Add(r.GetData());
        const std::vector<char> wire = r.GetData();
        CCmdPacket back(wire.data(), static_cast<int>(wire.size()));
        f.Add(back.GetData());
    }
    EXPECT_EQ(f.h, 0x6fc13c5edb8023f0ull) << "now 0x" << std::hex << f.h;
}
