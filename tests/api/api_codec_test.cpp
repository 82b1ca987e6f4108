// The messaging payload codec: exact-size encodings, the id list's limit,
// the text send request's checks and the parties of a text message.
#include "api/api_codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace api_codec_test {

namespace {

using Bytes = std::vector<uint8_t>;

// Copies the payload out before freeing it, then checks that the free cleared pointer and length.
// Tests reuse one API_EncodedPayload for several encodings, so each successful encode is followed
// by Take, which hands back an empty struct.
Bytes Take(API_EncodedPayload* p) {
    Bytes b(p->data, p->data + p->length);
    API_FreePayload(p);
    EXPECT_EQ(p->data, nullptr);
    EXPECT_EQ(p->length, 0u);
    return b;
}

// Wire bytes of a length-delimited field.
Bytes Str(uint8_t key, const std::string& s) {
    // The length goes into a single byte, which is a complete varint only up to 127. Longer
    // strings have to be put together by hand, as the 128-character text in TextSendRequest is.
    Bytes b{key, static_cast<uint8_t>(s.size())};
    for (const char c : s) b.push_back(static_cast<uint8_t>(c));
    return b;
}
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) {
        for (const uint8_t b : p) all.push_back(b);
    }
    return all;
}

TEST(ApiCodec, IdAndIdList) {
    API_EncodedPayload p{};
    ASSERT_TRUE(API_EncodeId(&p, 300));
    // 300 is 2 * 128 + 44: the low seven bits 0x2C with the continuation bit give 0xAC, then 0x02.
    // Decoding into a uint8_t keeps 300 - 256 = 44, which is 0x2C again.
    EXPECT_EQ(Take(&p), (Bytes{0x08, 0xAC, 0x02}));
    uint8_t id = 0;
    EXPECT_TRUE(API_DecodeId(&id, Bytes{0x08, 0xAC, 0x02}.data(), 3));
    EXPECT_EQ(id, 0x2C);  // the low 8 bits
    id = 7;
    // A null buffer of length 0 is a valid empty message, so decoding succeeds. A caller has to
    // preset the id to recognise a missing field.
    EXPECT_TRUE(API_DecodeId(&id, nullptr, 0));
    EXPECT_EQ(id, 7) << "absent field leaves it";
    // The key announces a varint but the data ends there, so this counts as malformed and not as
    // an absent field.
    EXPECT_FALSE(API_DecodeId(&id, Bytes{0x08}.data(), 1));

    API_IdListValue v{{0, 1, 300}, 3};
    ASSERT_TRUE(API_EncodeIdList(&p, &v));
    EXPECT_EQ(Take(&p), (Bytes{0x08, 0x00, 0x08, 0x01, 0x08, 0xAC, 0x02}));  // unpacked

    Bytes twelve;
    // Twelve ids against room for ten: the decode still succeeds, keeps 1 to 10 and drops 11 and
    // 12.
    for (uint8_t i = 1; i <= 12; ++i) twelve.insert(twelve.end(), {0x08, i});
    API_IdListValue d{};
    ASSERT_TRUE(API_DecodeIdList(&d, twelve.data(), static_cast<uint32_t>(twelve.size())));
    ASSERT_EQ(d.count, 10);
    for (uint32_t i = 0; i < 10; ++i) EXPECT_EQ(d.ids[i], i + 1);
    // Packed form is read as well; no data fails.
    ASSERT_TRUE(API_DecodeIdList(&d, Bytes{0x0A, 0x02, 0x05, 0x06}.data(), 4));
    // 0x0A is field 1 as a length-delimited block, here two bytes holding the ids 5 and 6.
    EXPECT_EQ(d.count, 2);
    EXPECT_EQ(d.ids[1], 6u);
    EXPECT_FALSE(API_DecodeIdList(&d, twelve.data(), 0));
    EXPECT_EQ(d.count, 0) << "cleared first";
}

TEST(ApiCodec, SchemesAndEncodings) {
    API_EncodedPayload p{};
    API_TextSchemeList schemes{{1, 4, 11}, 3};
    ASSERT_TRUE(API_EncodeTextSchemes(&p, &schemes));
    EXPECT_EQ(Take(&p), Cat({Str(0x0A, "dmr-unit"), Str(0x0A, "analog-all"), Str(0x0A, "dmr-tier3")}));
    // Scheme 1 is valid, but one unknown number fails the whole list. The pointer stays null, so a
    // failed encode leaves nothing to free.
    API_TextSchemeList unknown{{1, 12}, 2};
    EXPECT_FALSE(API_EncodeTextSchemes(&p, &unknown));
    EXPECT_EQ(p.data, nullptr);

    API_TextEncodingList enc{API_TEXT_ENCODING_ASCII, 128, 1};
    ASSERT_TRUE(API_EncodeTextEncodings(&p, &enc));
    // The outer length 10 covers the nested entry: seven bytes for the name field, then 0x10 and
    // the two-byte varint 0x80 0x01 for 128.
    EXPECT_EQ(Take(&p), (Bytes{0x0A, 0x0A, 0x0A, 0x05, 'A', 'S', 'C', 'I', 'I', 0x10, 0x80, 0x01}));
    API_TextEncodingList none{API_TEXT_ENCODING_ASCII, 128, 0};
    EXPECT_FALSE(API_EncodeTextEncodings(&p, &none));
    API_TextEncodingList id0{0, 128, 1};
    EXPECT_FALSE(API_EncodeTextEncodings(&p, &id0));
}

TEST(ApiCodec, TextSendRequest) {
    // Which characters a value may hold depends on its scheme: '*', 'A' and 'B' pass for
    // analog-unit, while a letter fails dmr-unit. The encoding name "ascii" is accepted too, but
    // only the exact "ASCII" sets the flag.
    const struct {
        const char* destination;
        const char* encoding;
        bool ok;
        uint32_t scheme;
        const char* value;
        uint32_t ascii;
    } cases[] = {
        {"analog-unit:12*AB", "ASCII", true, 3, "12*AB", 1},
        {"dmr-unit:1234", "ascii", true, 1, "1234", 0},
        {"dmr-unit:12a", "ASCII", false, 0, "", 0},
        {"dmr-unit:123456789012345", "ASCII", false, 0, "", 0},  // 15 digits
        {"dmr-unit:12345678901234", "ASCII", true, 1, "12345678901234", 1},
        {"dmr-unit", "ASCII", false, 0, "", 0},
        {"nosuch:1", "ASCII", false, 0, "", 0},
        {"p25-group:123456789012345678", "ASCII", false, 0, "", 0},  // 28 characters: too long
        {"ASCII-long", "ASCIIASCIIX", false, 0, "", 0},               // encoding of 11
    };
    for (const auto& c : cases) {
        const Bytes wire = Cat({Str(0x0A, c.destination), Str(0x12, "hello"), Str(0x1A, c.encoding)});
        API_TextSendDecoded d{};
        EXPECT_EQ(API_DecodeTextSendRequest(&d, wire.data(), static_cast<uint32_t>(wire.size())), c.ok)
            << c.destination;
        // For a refused request only the return value is checked; the decoded fields are not to be
        // relied on.
        if (!c.ok) continue;
        EXPECT_EQ(d.scheme, c.scheme) << c.destination;
        EXPECT_STREQ(d.value, c.value);
        EXPECT_STREQ(d.text, "hello");
        EXPECT_EQ(d.ascii, c.ascii);
    }
    // An empty request decodes successfully and resets the stale scheme 9 to 0. Success alone
    // therefore does not show that a destination was given.
    API_TextSendDecoded d{};
    d.scheme = 9;
    EXPECT_TRUE(API_DecodeTextSendRequest(&d, nullptr, 0));
    EXPECT_EQ(d.scheme, 0u);
    const Bytes text129 = Cat({Str(0x0A, "dmr-unit:1"), {0x12, 129}, Bytes(129, 'a')});
    EXPECT_FALSE(API_DecodeTextSendRequest(&d, text129.data(), static_cast<uint32_t>(text129.size())));
    // 128 takes the two varint bytes 0x80 0x01. The decoded text keeps all 128 characters plus a
    // terminator, so its area needs at least 129 bytes.
    const Bytes text128 = Cat({Str(0x0A, "dmr-unit:1"), {0x12, 128, 0x01}, Bytes(128, 'a')});
    EXPECT_TRUE(API_DecodeTextSendRequest(&d, text128.data(), static_cast<uint32_t>(text128.size())));
    EXPECT_EQ(std::strlen(d.text), 128u);
}

// Leaving out text makes a number party, and any text, even an empty one, makes a text party.
// snprintf cuts an overlong value to the field and terminates it.
API_MessageParty Party(uint32_t table, uint32_t kind, uint32_t number, const char* text = nullptr,
                       const char* display = "") {
    API_MessageParty p{};
    p.table = table;
    p.kind = kind;
    p.value_type = text == nullptr ? API_PARTY_VALUE_NUMBER : API_PARTY_VALUE_TEXT;
    p.number = number;
    if (text != nullptr) std::snprintf(p.text, sizeof p.text, "%s", text);
    std::snprintf(p.display, sizeof p.display, "%s", display);
    return p;
}

TEST(ApiCodec, TextMessageParties) {
    API_TextMessageView v{};
    v.state = 2;
    std::strcpy(v.text, "hi");
    v.to = Party(API_PARTY_TABLE_TEXT, 4, 0);  // analog-all: no value, all
    v.from = Party(API_PARTY_TABLE_IDENTITY, 1, 12, nullptr, "Bob");
    API_EncodedPayload p{};
    ASSERT_TRUE(API_EncodeTextMessage(&p, &v));
    // The number 0 of the "all" party is not written as ":0", and its empty display name produces
    // no field 0x12.
    const Bytes to = Cat({{0x08, 0x03}, Str(0x1A, "analog-all")});
    const Bytes from = Cat({{0x08, 0x01}, Str(0x12, "Bob"), Str(0x1A, "dmr-unit:12")});
    // Each party is nested with its own length: 14 bytes for "to" (2 + 12) and 20 for "from" (2 +
    // 5 + 13).
    EXPECT_EQ(Take(&p), Cat({{0x08, 0x02}, Str(0x12, "hi"), {0x1A, static_cast<uint8_t>(to.size())}, to,
                             {0x22, static_cast<uint8_t>(from.size())}, from}));

    // A text value; a table-0 party has no kind field.
    v.to = Party(API_PARTY_TABLE_TEXT, 3, 0, "12*A");
    v.from = Party(API_PARTY_TABLE_IDENTITY, 2, 5);
    ASSERT_TRUE(API_EncodeTextMessage(&p, &v));
    const Bytes out = Take(&p);
    const Bytes analog = Str(0x1A, "analog-unit:12*A");
    EXPECT_NE(std::search(out.begin(), out.end(), analog.begin(), analog.end()), out.end());

    // The longest addresses the records can hold fit the 27 characters: a
    // text value is at most 14 characters even when its area holds no
    // terminator.
    const struct {
        API_MessageParty party;
        const char* address;
    } longest[] = {
        {Party(API_PARTY_TABLE_TEXT, 3, 0, "12345678901234"), "analog-unit:12345678901234"},
        {Party(API_PARTY_TABLE_IDENTITY, 10, 4294967295u), "p25-group:4294967295"},
    };
    for (const auto& c : longest) {
        v.to = c.party;
        // Filling the area with nines makes any read past the 14th character show up in the
        // address. The number party gets the same filling, which proves that its text area is
        // ignored. The text address comes to 12 + 14 = 26 characters.
        std::memset(v.to.text, '9', sizeof v.to.text);  // no terminator
        if (c.party.value_type == API_PARTY_VALUE_TEXT) std::memcpy(v.to.text, c.party.text, 14);
        ASSERT_TRUE(API_EncodeTextMessage(&p, &v));
        const Bytes wire = Take(&p);
        const Bytes address = Str(0x1A, c.address);
        EXPECT_NE(std::search(wire.begin(), wire.end(), address.begin(), address.end()), wire.end()) << c.address;
    }
    // Unknown kind or value type: fails.
    v.to = Party(API_PARTY_TABLE_IDENTITY, 11, 1);
    EXPECT_FALSE(API_EncodeTextMessage(&p, &v));
    // The kind is valid again here, so the failure comes from the value type alone.
    v.to = Party(API_PARTY_TABLE_IDENTITY, 1, 1);
    v.to.value_type = 2;
    EXPECT_FALSE(API_EncodeTextMessage(&p, &v));
    // An empty text fails.
    v.to = Party(API_PARTY_TABLE_IDENTITY, 1, 1);
    // The party was made valid first, so that only the empty text can cause the failure.
    v.text[0] = '\0';
    EXPECT_FALSE(API_EncodeTextMessage(&p, &v));
    EXPECT_EQ(p.data, nullptr);
}

TEST(ApiCodec, AsciiEncodingName) {
    // The comparison is exact: neither a different case nor a trailing space passes.
    EXPECT_EQ(API_IsAsciiEncoding("ASCII"), 1u);
    EXPECT_EQ(API_IsAsciiEncoding("ascii"), 0u);
    EXPECT_EQ(API_IsAsciiEncoding("ASCII "), 0u);
}

}  // namespace

}  // namespace api_codec_test
