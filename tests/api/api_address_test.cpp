// Identity addresses, scheme tables, path numbers, dial digits and the
// string callbacks.
#include "api/api_address.h"

#include <gtest/gtest.h>

#include <pb_decode.h>
#include <pb_encode.h>

#include <string>
#include <vector>

#include "api/api_time.h"
#include "api/proto/system.pb.h"
#include "storage/db_accessors.h"
#include "tests/drivers/driver_support.h"
#include "tests/trunking/trk_support.h"

namespace api_address_test {

namespace {

// Checks the API's conversions between text and numbers, and its string callbacks, with tables of
// inputs and expected results. Outputs are often filled beforehand with a value that no case
// expects, so a conversion that leaves its output unwritten shows up. Three numberings of similar
// names are in use (identity types, identity kinds, text schemes), and a number from one must not
// be passed to the functions of another. The last test differs from the rest: it needs a trunked
// configuration and runs its checks on the simulated board.
struct Parsed {
    uint32_t id, type;
};
// The text is taken by value because the parser wants a writable buffer; this way it works on a
// private copy and the case table stays intact.
Parsed Parse(std::string text) {
    Parsed p{99, 99};
    API_ParseIdentityAddress(text.data(), &p.id, &p.type);
    return p;
}

TEST(ApiAddress, ParsesIdentityAddresses) {
    const struct {
        const char* text;
        uint32_t type, id;
    } cases[] = {
        {"dmr-unit:12", 2, 12},       {"dmr-unit", 2, 0},           {"dmr-unit:abc", 2, 0},
        {"dmr-group:4294967295", 1, 4294967295u},
        {"dmr-all", 5, 0},            {"dmr-all:idl", 3, 0},        {"dmr-all:idz", 4, 0},
        {"dmr-all:foo", 0, 0},        {"dmr-all:", 5, 0},           {"DMR-UNIT:1", 0, 0},
        {"dmr-units:1", 0, 0},        {"mpt-all:7", 8, 0},          {"mpt-unit:007", 7, 7},
        {"::p25-group::9", 9, 9},     {"p25-unit: 42", 10, 42},     {"", 0, 0},
        {":::", 0, 0},                {"mpt-group:12x", 6, 12},
        // More than 32 bits: the conversion is cut, not refused.
        {"dmr-unit:4294967296", 2, 0},
    };
    // Separators before and between the parts are skipped, names must match exactly including
    // case, and the number ends at the first character that is not a digit, so "12x" gives 12 and
    // "abc" gives 0. An unknown name gives type 0 and id 0.
    for (const auto& c : cases) {
        const Parsed p = Parse(c.text);
        EXPECT_EQ(p.type, c.type) << c.text;
        EXPECT_EQ(p.id, c.id) << c.text;
    }
}

TEST(ApiAddress, FormatsEveryTypeAndRoundTrips) {
    const struct {
        uint32_t type, id;
        const char* text;
    } cases[] = {
        {1, 5, "dmr-group:5"}, {2, 12, "dmr-unit:12"},  {3, 9, "dmr-all:idl"},  {4, 9, "dmr-all:idz"},
        {5, 9, "dmr-all"},     {6, 0, "mpt-group:0"},   {7, 4294967295u, "mpt-unit:4294967295"},
        {8, 1, "mpt-all"},     {9, 77, "p25-group:77"}, {10, 78, "p25-unit:78"}, {0, 1, ""}, {11, 1, ""},
    };
    for (const auto& c : cases) {
        // The old content makes sure that types 0 and 11, which have no text, still write an empty
        // string.
        char out[32] = "junk";
        API_FormatIdentityAddress(out, sizeof out, c.id, c.type);
        EXPECT_STREQ(out, c.text) << c.type;
        if (c.type >= 1 && c.type <= 10) {
            const Parsed p = Parse(out);
            EXPECT_EQ(p.type, c.type);
            // Types 3, 4, 5 and 8 are written without a number, so their id is lost on the way:
            // type 3 with id 9 becomes "dmr-all:idl" and parses back as id 0.
            const bool numbered = !(c.type >= 3 && c.type <= 5) && c.type != 8;
            EXPECT_EQ(p.id, numbered ? c.id : 0u) << c.type;
        }
    }
    // Six bytes hold five characters and the terminator, so "dmr-unit:12" is cut to "dmr-u" and
    // still ends properly.
    char small[6];
    API_FormatIdentityAddress(small, sizeof small, 12, 2);
    EXPECT_STREQ(small, "dmr-u");
}

TEST(ApiAddress, SchemeTables) {
    // Kinds are not the types of the parser: "dmr-unit" is kind 1 here but type 2 there, and
    // "p25-group" is kind 10 but type 9.
    EXPECT_STREQ(API_IdentityKindName(1), "dmr-unit");
    EXPECT_STREQ(API_IdentityKindName(5), "dmr-all:idl");
    EXPECT_STREQ(API_IdentityKindName(10), "p25-group");
    EXPECT_EQ(API_IdentityKindName(0), nullptr);
    EXPECT_EQ(API_IdentityKindName(11), nullptr);

    const struct {
        const char* name;
        uint32_t kind;
    } schemes[] = {{"dmr-unit", 1},  {"dmr-group", 2}, {"analog-unit", 3}, {"analog-all", 4},
                   {"p25-unit", 5},  {"p25-group", 6}, {"p25-all", 7},     {"mpt-1327", 8},
                   {"mpt-1343", 9},  {"nokia-ann", 10}, {"dmr-tier3", 11}};
    for (const auto& s : schemes) {
        EXPECT_EQ(API_TextSchemeFromName(s.name), s.kind) << s.name;
        EXPECT_STREQ(API_TextSchemeName(s.kind), s.name);
    }
    // Only the exact name matches; a trailing blank is enough to give 0, the value for no scheme.
    EXPECT_EQ(API_TextSchemeFromName("dmr-unit "), 0u);
    EXPECT_EQ(API_TextSchemeFromName(""), 0u);
    EXPECT_EQ(API_TextSchemeName(0), nullptr);
    EXPECT_EQ(API_TextSchemeName(12), nullptr);

    // The scheme argument here follows yet another numbering: 4 gives "mpt-1327", which is text
    // scheme 8, and 7 gives "dmr-tier3", which is 11. A refused scheme leaves an empty string.
    char out[API_SCHEME_ADDRESS_BYTES];
    EXPECT_TRUE(API_FormatSchemeAddress("123", 4, out));
    EXPECT_STREQ(out, "mpt-1327:123");
    EXPECT_TRUE(API_FormatSchemeAddress("9", 7, out));
    EXPECT_STREQ(out, "dmr-tier3:9");
    EXPECT_FALSE(API_FormatSchemeAddress("9", 8, out));
    EXPECT_STREQ(out, "");
    // An address that is too long is cut to 79 characters and still reported as a success, so
    // callers can't tell from the result that digits were lost.
    const std::string longer(100, '7');
    EXPECT_TRUE(API_FormatSchemeAddress(longer.c_str(), 0, out));
    EXPECT_EQ(std::string(out).size(), 79u);
}

TEST(ApiAddress, LastPathNumber) {
    const struct {
        const char* path;
        bool ok;
        uint32_t number;
    } cases[] = {
        {"msg/v0/outbox/42", true, 42}, {"msg/v0/17/", true, 17}, {"17", true, 17}, {"//17//", true, 17},
        {"msg/7/word", false, 0},      {"", false, 0},          {"x/12a", false, 12},
    };
    for (const auto& c : cases) {
        // The number is written on failure as well: "x/12a" returns false but leaves 12, so only
        // the return value tells whether it counts.
        uint32_t n = 99;
        EXPECT_EQ(API_ParseLastPathNumber(c.path, &n), c.ok) << c.path;
        EXPECT_EQ(n, c.number) << c.path;
    }
}

TEST(ApiAddress, DialDigits) {
    const struct {
        std::string value;
        bool ok;
    } cases[] = {
        {"", true}, {"0", true}, {std::string(137, '5'), true}, {std::string(138, '5'), false},
        {"123a", false}, {"+123", false},
    };
    for (const auto& c : cases) {
        char out[API_DIAL_DIGITS_BYTES];
        // A refused string must leave the buffer as it was; had "123a" been copied up to the bad
        // character, the first byte would be '1' instead of 'x'.
        std::fill(std::begin(out), std::end(out), 'x');
        EXPECT_EQ(API_CopyDialDigits(c.value.c_str(), out), c.ok) << c.value.size();
        if (c.ok) EXPECT_EQ(std::string(out), c.value);
        else EXPECT_EQ(out[0], 'x') << "not written";
    }
}

// The string callbacks on a Version's fields: non-ASCII bytes go out as '_',
// a null string is absent; received text longer than the capacity or with a
// byte of 0x80 or more fails the decoding.
TEST(ApiAddress, StringCallbacks) {
    // The literal is split because a hex escape takes in every hex digit that follows; unsplit,
    // the '1' would become part of the escape.
    char serial[] = "47\xE9" "1";
    Version v = Version_init_zero;
    v.serial.funcs.encode = API_EncodeString;
    v.serial.arg = serial;
    v.node_first.funcs.encode = API_EncodeString;
    v.node_first.arg = nullptr;
    uint8_t buf[32];
    pb_ostream_t os = pb_ostream_from_buffer(buf, sizeof buf);
    ASSERT_TRUE(pb_encode(&os, Version_fields, &v));
    // 0x3A is the key of field 7 with wire type 2 (7 << 3 | 2), followed by the length 4.
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + os.bytes_written), (std::vector<uint8_t>{0x3A, 4, '4', '7', '_', '1'}));

    const auto decode = [](const std::vector<uint8_t>& wire, uint32_t capacity, std::string* text) {
        // The capacity counts characters only, so the area has one more byte for the terminator.
        std::vector<char> area(capacity + 1, 'x');
        API_StringBuffer sb{area.data(), capacity};
        Version d = Version_init_zero;
        d.serial.funcs.decode = API_DecodeString;
        d.serial.arg = &sb;
        pb_istream_t is = pb_istream_from_buffer(wire.data(), wire.size());
        const bool ok = pb_decode(&is, Version_fields, &d);
        if (ok) {
            *text = area.data();
            EXPECT_EQ(sb.length, text->size());
        }
        return ok;
    };
    std::string text;
    EXPECT_TRUE(decode({0x3A, 4, 'a', 'b', 'c', 'd'}, 4, &text));
    EXPECT_EQ(text, "abcd");
    EXPECT_FALSE(decode({0x3A, 5, 'a', 'b', 'c', 'd', 'e'}, 4, &text));
    EXPECT_FALSE(decode({0x3A, 2, 'a', 0xE9}, 4, &text));
    // Zero length is valid and must store an empty string over the filler; text still holds "abcd"
    // from the first case, so the next check proves the write.
    EXPECT_TRUE(decode({0x3A, 0}, 4, &text));
    EXPECT_EQ(text, "");
}

}  // namespace

namespace {

// The dialler's check of a dial string: the trunked application's dial
// parser decides on numbering plan 40; an address or a public-network
// number is valid, nothing parsed or a stray "*" or "#" left over (parser
// result 3) is refused.
class ApiDialCheck : public trktest::TrunkedDbFixture {
protected:
    void Edit(trktest::TrunkedConfig& c) override {
        c.Apply("0x017300[0] = 6\n0x017301[0] = 40\n0x017302[0] = 1\n0x017305[0] = 101\n"
                "0x018204[0] = 1\n0x018205[0] = 1\n0x018206[0] = 1\n");
    }
};

TEST_F(ApiDialCheck, FollowsTheDialParser) {
    const struct {
        const char* text;
        bool valid;
    } cases[] = {
        {"*7*33620200#", false},  // an unknown prefix leaves its "*"
        {"33620200#1", false},    // a "#" not at the end
        {"3a", false},
        {"33620200", true},
        {"0123456", true},
    };
    const auto r = drvtest::OnBoard([&] {
        // Accessor values are reset before the checks and again after the run, so nothing read
        // under one configuration is used under another.
        DB_ResetAccessors();
        for (const auto& c : cases) EXPECT_EQ(API_IsValidDialString(c.text), c.valid) << c.text;
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
    DB_ResetAccessors();
}

}  // namespace

}  // namespace api_address_test
