// The voice link-control blocks and the privacy header: their bit layouts,
// decoding back, and what is refused.
#include "dmr_tier3/pdu/t3_lc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "system/os_heap.h"
#include "system/util_text_encoding.h"
#include "tests/dmr_tier3/t3_support.h"

namespace t3_lc_test {

namespace {

using namespace t3test;

std::vector<uint8_t> Bytes(const uint8_t* b, size_t n) { return std::vector<uint8_t>(b, b + n); }

TEST(T3Lc, TheVoiceLcIsLaidOutInNineBytes) {
    const T3_LcVoiceFields f{1, 3, 0x10, 0xA5, 0x123456, 0xABCDEF};
    uint8_t* lc = nullptr;
    T3_EncodeShortPdu46(&f, &lc);
    ASSERT_NE(lc, nullptr);
    // PF 1, bit 2 clear, FLCO 3; FID; options; destination; source.
    EXPECT_EQ(Bytes(lc, 9),
              (std::vector<uint8_t>{0x83, 0x10, 0xA5, 0x12, 0x34, 0x56, 0xAB, 0xCD, 0xEF}));
    OS_Free(lc);
}

TEST(T3Lc, VoiceLcsDecodeByFidAndFlcoWithTheirChecks) {
    InstallIdentities();
    struct Row {
        uint8_t fid;
        uint8_t flco;
        uint32_t destination;
        bool ok;
        uint32_t id;
        uint8_t target;
    } rows[] = {
        {0x00, 0, kGroup, true, 0, 2},      // group voice: destination as a group
        {0x58, 0, kOwn, true, 0, 0},        // own id is no group
        {0x00, 3, kOwn, true, 1, 1},        // unit-to-unit: destination as an individual
        {0x58, 3, kGroup, true, 1, 0},
        {0x10, 0, kListed, true, 9, 2},
        {0x10, 3, kSecond, true, 10, 32},
        {0x04, 0, kGroup, false, 0, 0},     // unknown FID
        {0x00, 0x3F, kGroup, false, 0, 0},  // an FLCO the table does not know
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "fid " << int(r.fid) << " flco " << int(r.flco));
        const T3_LcVoiceFields f{0, r.flco, r.fid, 0x20, r.destination, kOwn};
        uint8_t* lc = nullptr;
        T3_EncodeShortPdu46(&f, &lc);
        T3_DecodedPdu* pdu = nullptr;
        EXPECT_EQ(T3_DecodePduSet7(lc, &pdu), r.ok);
        if (r.ok) {
            ASSERT_NE(pdu, nullptr);
            EXPECT_EQ(pdu->messageId, r.id);
            const auto* d = static_cast<const T3_LcVoiceFields*>(pdu->fields);
            EXPECT_EQ(d->flco, r.flco);
            EXPECT_EQ(d->fid, r.fid);
            EXPECT_EQ(d->serviceOptions, 0x20u);
            EXPECT_EQ(d->destination, r.destination);
            EXPECT_EQ(d->source, kOwn);
            EXPECT_EQ(pdu->targetCheck, r.target);
            EXPECT_EQ(pdu->sourceCheck, T3_ADDR_OWN);
            T3_FreeDecodedPdu(pdu);
        } else {
            EXPECT_EQ(pdu, nullptr);
        }
        OS_Free(lc);
    }
    Reports reports;
    const uint8_t lc[9] = {0x00, 0x00};
    EXPECT_FALSE(T3_DecodePduSet7(lc, nullptr));
    EXPECT_EQ(reports.codes(), std::vector<uint32_t>{366});
}

TEST(T3PrivacyHeader, BitLayoutAndDecodingBack) {
    InstallIdentities();
    const T3_PrivacyHeaderFields f{1, 5, 0xA7, 0x12345678, 0, kGroup};
    uint8_t* h = nullptr;
    ASSERT_EQ(T3_EncodePrivacyHeader(&f, &h), 1u);
    // Byte 0: bit 3 group, bits 6-8 key type 5; FID 0x10; key id; IV; destination.
    EXPECT_EQ(Bytes(h, 10),
              (std::vector<uint8_t>{0x25, 0x10, 0xA7, 0x12, 0x34, 0x56, 0x78, 0x00, 0x01, 0x00}));

    T3_DecodedPdu* pdu = nullptr;
    ASSERT_EQ(T3_DecodePrivacyHeader(h, &pdu), 1u);
    const auto* d = static_cast<const T3_PrivacyHeaderInfo*>(pdu->fields);
    EXPECT_EQ(d->group, 1u);
    EXPECT_EQ(d->keyType, 5u);
    EXPECT_EQ(d->keyId, 0xA7u);
    EXPECT_EQ(d->iv, 0x12345678u);
    EXPECT_EQ(d->destination, kGroup);
    EXPECT_EQ(pdu->targetCheck, T3_ADDR_GROUP);
    T3_FreeDecodedPdu(pdu);

    // An individual header checks its destination as an individual.
    h[0] = 0x05;
    h[7] = 0x00;
    h[8] = 0x12;
    h[9] = 0x34;
    ASSERT_EQ(T3_DecodePrivacyHeader(h, &pdu), 1u);
    EXPECT_EQ(static_cast<const T3_PrivacyHeaderInfo*>(pdu->fields)->group, 0u);
    EXPECT_EQ(pdu->targetCheck, T3_ADDR_OWN);
    T3_FreeDecodedPdu(pdu);

    // Another FID is no privacy header.
    h[1] = 0x58;
    pdu = nullptr;
    EXPECT_EQ(T3_DecodePrivacyHeader(h, &pdu), 0u);
    EXPECT_EQ(pdu, nullptr);
    OS_Free(h);
}

TEST(T3PrivacyHeader, FieldsWiderThanTheirBitsKeepToTheirPlace) {
    // Key type 3 bits and key id 8 bits: high bits of the members are dropped
    // rather than spilling into the neighbouring fields.
    const T3_PrivacyHeaderFields f{0xFF, 0xFFFFFFFF, 0xFFFF, 0, 0xAA, 0x01000000};
    uint8_t* h = nullptr;
    ASSERT_EQ(T3_EncodePrivacyHeader(&f, &h), 1u);
    EXPECT_EQ(Bytes(h, 10), (std::vector<uint8_t>{0x27, 0x10, 0xFF, 0, 0, 0, 0, 0, 0, 0}));
    OS_Free(h);
}

TEST(T3PrivacyHeader, MissingOutputsAreReported) {
    Reports reports;
    const T3_PrivacyHeaderFields f{};
    EXPECT_EQ(T3_EncodePrivacyHeader(&f, nullptr), 0u);
    const uint8_t h[10] = {0, 0x10};
    EXPECT_EQ(T3_DecodePrivacyHeader(h, nullptr), 0u);
    EXPECT_EQ(reports.codes(), (std::vector<uint32_t>{73, 162}));
}

// Further LCs of the table, hand-built: the id found and one member each.
TEST(T3Lc, TheTableFindsEachLcByFidFlcoAndExtraField) {
    InstallIdentities();
    struct Row {
        std::vector<uint8_t> lc;
        bool ok;
        uint32_t id;
        uint32_t (*member)(const void*);
        uint32_t value;
    };
    const Row rows[] = {
        {{0x04, 0x58, 0x0A, 0xA0, 0, 0, 0, 0x3F, 0xF0}, true, 2,
         [](const void* f) -> uint32_t { return static_cast<const T3_Lc58Flco4A*>(f)->j; }, 0x3FF},
        {{0x04, 0x58, 0x5A, 0xB0, 0, 0, 0, 0, 0}, true, 3,
         [](const void* f) -> uint32_t { return static_cast<const T3_Lc58Flco4B*>(f)->c; }, 0x1AB},
        {{0x05, 0x58, 0x00, 0x00, 0x16, 0x94, 0, 0, 0}, true, 4,
         [](const void* f) -> uint32_t { return static_cast<const T3_Lc58PositionLong*>(f)->i; }, 0x5A5},
        {{0x05, 0x58, 0x80, 0x00, 0x00, 0x01, 0x30, 0, 0}, true, 5,
         [](const void* f) -> uint32_t { return static_cast<const T3_Lc58PositionShort*>(f)->j; }, 0x13},
        {{0x06, 0x58, 0, 0, 0, 0, 0, 0x0F, 0xFE}, true, 12,
         [](const void* f) -> uint32_t { return static_cast<const T3_Lc58PositionLong*>(f)->l; }, 0x7FF},
        {{0x06, 0x58, 0x80, 0, 0, 0, 0x0A, 0xA8, 0}, true, 13,
         [](const void* f) -> uint32_t { return static_cast<const T3_Lc58Flco6B*>(f)->k; }, 0x2AA},
        {{0x08, 0x58, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x0F}, true, 11,
         [](const void* f) -> uint32_t { return static_cast<const T3_LcRawFields*>(f)->payload[6]; }, 0x0F},
        {{0x08, 0x00, 0x0B, 0x23, 0x45, 0x67, 0xAB, 0xCD, 0xEF}, true, 14,
         [](const void* f) -> uint32_t { return static_cast<const T3_LcGpsInfo*>(f)->longitude; }, 0x1234567},
        {{0x31, 0x58, 0xAB, 0xCC, 0x00, 0x01, 0x00, 0, 0}, true, 6,
         [](const void* f) -> uint32_t { return static_cast<const T3_LcGrantFields*>(f)->lpcn; }, 0xABC},
        {{0x07, 0x00, 0x41, 0, 0, 0, 0, 0, 0}, true, 16,
         [](const void* f) -> uint32_t { return static_cast<const T3_LcTalkerAliasBlock*>(f)->aliasData[0]; }, 0x41},
        {{0x04, 0x58, 0x80, 0, 0, 0, 0, 0, 0}, false, 0, nullptr, 0},  // FLCO 4 with bits 17-18 = 2
        {{0x08, 0x10, 0, 0, 0, 0, 0, 0, 0}, false, 0, nullptr, 0},     // FID 0x10 knows FLCO 0 and 3 only
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "id " << r.id << " flco " << int(r.lc[0]));
        T3_DecodedPdu* pdu = nullptr;
        ASSERT_EQ(T3_DecodePduSet7(r.lc.data(), &pdu), r.ok);
        if (!r.ok) continue;
        EXPECT_EQ(pdu->messageId, r.id);
        EXPECT_EQ(r.member(pdu->fields), r.value);
        T3_FreeDecodedPdu(pdu);
    }
    // The grant's target is checked with either kind: the primary group.
    T3_DecodedPdu* pdu = nullptr;
    const uint8_t grant[9] = {0x31, 0x58, 0xAB, 0xCC, 0x00, 0x01, 0x00, 0, 0};
    ASSERT_TRUE(T3_DecodePduSet7(grant, &pdu));
    EXPECT_EQ(static_cast<const T3_LcGrantFields*>(pdu->fields)->hiRate, 1u);
    EXPECT_EQ(pdu->targetCheck, T3_ADDR_GROUP);
    T3_FreeDecodedPdu(pdu);
}

// A received alias goes through the table to the store.
class T3Alias : public testing::Test {
protected:
    void SetUp() override { T3_TalkerAliasReset(); }
    void TearDown() override { T3_TalkerAliasReset(); }
    static bool Offer(const std::vector<uint8_t>& lc) {
        T3_DecodedPdu* pdu = nullptr;
        if (!T3_DecodePduSet7(lc.data(), &pdu)) return false;
        bool done = false;
        if (pdu->messageId == T3_LC_ALIAS_HEADER) {
            done = T3_TalkerAliasOnHeader(static_cast<const T3_LcTalkerAliasHeader*>(pdu->fields));
        } else if (pdu->messageId == T3_LC_ALIAS_BLOCK) {
            done = T3_TalkerAliasOnBlock(static_cast<const T3_LcTalkerAliasBlock*>(pdu->fields));
        }
        T3_FreeDecodedPdu(pdu);
        return done;
    }
    static std::string Text() {
        char t[40];
        const uint8_t n = T3_TalkerAliasGet(t, sizeof t);
        EXPECT_EQ(n, std::strlen(t));
        return t;
    }
};

// "ABCDEFG" in 7-bit characters: A's first bit at bit 24, then six bytes.
const std::vector<uint8_t> kHeader7 = {0x04, 0x00, 0x0F, 0x06, 0x14, 0x38, 0x91, 0x63, 0x47};
// The same characters announcing 8; block 1 carries 'H'.
const std::vector<uint8_t> kHeader8 = {0x04, 0x00, 0x11, 0x06, 0x14, 0x38, 0x91, 0x63, 0x47};
const std::vector<uint8_t> kBlock1H = {0x05, 0x00, 0x90, 0, 0, 0, 0, 0, 0};

TEST_F(T3Alias, SevenBitAliasCompletesOnHeaderOrBlocks) {
    EXPECT_TRUE(Offer(kHeader7));
    EXPECT_EQ(Text(), "ABCDEFG");

    EXPECT_FALSE(Offer(kHeader8));
    EXPECT_EQ(Text(), "");  // not complete yet
    EXPECT_TRUE(Offer(kBlock1H));
    EXPECT_EQ(Text(), "ABCDEFGH");
}

TEST_F(T3Alias, BlockOutOfTurnDiscardsThePartialAlias) {
    EXPECT_FALSE(Offer(kHeader8));
    EXPECT_FALSE(Offer({0x06, 0x00, 0x90, 0, 0, 0, 0, 0, 0}));  // block 2 before block 1
    EXPECT_FALSE(Offer(kBlock1H));                              // the store starts over
    EXPECT_EQ(Text(), "");
}

TEST_F(T3Alias, Utf8IsConvertedOnlyWithATopBitByte) {
    // Format 2, 3 bytes: 'A', 0xC3 0xA9 (e acute) from bit 25 on.
    EXPECT_TRUE(Offer({0x04, 0x00, 0x86, 0x41, 0xC3, 0xA9, 0, 0, 0}));
    uint8_t want[8] = {};
    const uint8_t utf8[] = {0x41, 0xC3, 0xA9, 0};
    ASSERT_TRUE(UTIL_ConvertTextZ(want, UTIL_ENCODING_UTF8, UTIL_ENCODING_PAGE, utf8, sizeof want));
    EXPECT_EQ(Text(), std::string(reinterpret_cast<const char*>(want)));
    EXPECT_EQ(Text().size(), 2u);

    EXPECT_TRUE(Offer({0x04, 0x00, 0x86, 'a', 'b', 'c', 0, 0, 0}));
    EXPECT_EQ(Text(), "abc");
}

TEST_F(T3Alias, BuiltAliasesTakeUpToFourLcs) {
    const std::string iso(28, 'q');
    T3_LcBlock out[4] = {};
    EXPECT_EQ(T3_BuildTalkerAlias(T3_ALIAS_ISO8, reinterpret_cast<const uint8_t*>(iso.data()), 28, out, 4), 0u);
    EXPECT_EQ(T3_BuildTalkerAlias(T3_ALIAS_ISO8, reinterpret_cast<const uint8_t*>(iso.data()), 27, out, 3), 0u);
    ASSERT_EQ(T3_BuildTalkerAlias(T3_ALIAS_ISO8, reinterpret_cast<const uint8_t*>(iso.data()), 27, out, 4), 4u);
    // Header: FLCO 4, FID 0, format 1, length 27, bit 24 clear, six characters.
    EXPECT_EQ(Bytes(out[0].lc, 9), (std::vector<uint8_t>{0x04, 0x00, 0x76, 'q', 'q', 'q', 'q', 'q', 'q'}));
    EXPECT_EQ(out[0].kind, T3_LC_BLOCK_FILLED);
    EXPECT_EQ(Bytes(out[3].lc, 9), (std::vector<uint8_t>{0x07, 0x00, 'q', 'q', 'q', 'q', 'q', 'q', 'q'}));

    // The 7-bit header is the hand-built one; the 8-character alias
    // makes it back through the store.
    const uint8_t abc[] = "ABCDEFGH";
    ASSERT_EQ(T3_BuildTalkerAlias(T3_ALIAS_7BIT, abc, 7, out, 4), 1u);
    EXPECT_EQ(Bytes(out[0].lc, 9), kHeader7);
    ASSERT_EQ(T3_BuildTalkerAlias(T3_ALIAS_7BIT, abc, 8, out, 4), 2u);
    EXPECT_EQ(Bytes(out[1].lc, 9), kBlock1H);

    const uint8_t text16[] = "hello world!!";
    ASSERT_EQ(T3_BuildTalkerAlias(T3_ALIAS_UTF16, text16, 13, out, 4), 4u);
    EXPECT_FALSE(Offer(Bytes(out[0].lc, 9)));
    EXPECT_FALSE(Offer(Bytes(out[1].lc, 9)));
    EXPECT_FALSE(Offer(Bytes(out[2].lc, 9)));
    EXPECT_TRUE(Offer(Bytes(out[3].lc, 9)));
    EXPECT_EQ(Text(), "hello world!!");
    EXPECT_EQ(T3_BuildTalkerAlias(T3_ALIAS_UTF16, text16, 14, out, 4), 0u);
    EXPECT_EQ(T3_BuildTalkerAlias(T3_ALIAS_7BIT, abc, 0, out, 4), 0u);
}

TEST(T3LcEncoders, GpsRawAndAliasLayouts) {
    T3_LcBlock b{};
    const T3_LcGpsInfo gps{0, 8, 0x00, 5, 0x1234567, 0xABCDEF};
    ASSERT_TRUE(T3_EncodeGpsInfoLc(&gps, &b));
    EXPECT_EQ(Bytes(b.lc, 9), (std::vector<uint8_t>{0x08, 0x00, 0x0B, 0x23, 0x45, 0x67, 0xAB, 0xCD, 0xEF}));
    EXPECT_FALSE(T3_EncodeGpsInfoLc(&gps, nullptr));

    const T3_LcRawFields raw{1, 8, 0x58, {1, 2, 3, 4, 5, 6, 0x0F}};
    T3_EncodeLcRaw(&raw, &b);
    EXPECT_EQ(Bytes(b.lc, 9), (std::vector<uint8_t>{0x88, 0x58, 1, 2, 3, 4, 5, 6, 0x0F}));
    EXPECT_EQ(b.kind, T3_LC_BLOCK_FILLED);
}

// Position records from LCs for the consumer the conventional services install.
std::vector<std::string> g_records;
uint32_t g_checksumAt = 0;
void Keep(const char* text, uint32_t formatted, uint32_t checksumAt) {
    g_records.emplace_back(text);
    EXPECT_EQ(formatted, 2u);
    g_checksumAt = checksumAt;
}

uint32_t Sum8(const std::string& s, size_t n) {
    uint32_t sum = 0;
    for (size_t i = 0; i < n; ++i) sum += static_cast<uint8_t>(s[i]);
    return sum & 0xFF;
}

TEST(T3EmbeddedLc, PositionLcsBecomeTextRecords) {
    g_records.clear();
    const uint8_t gps[9] = {0x08, 0x00, 0x04, 0xAB, 0xCD, 0xEF, 0x12, 0x34, 0x56};
    T3_OnEmbeddedLc(gps);
    EXPECT_TRUE(g_records.empty());  // no consumer: the feature is off

    T3_SetLocTextSender(Keep);
    // A GPS LC before any voice LC still makes a record.
    T3_OnEmbeddedLc(gps);
    ASSERT_EQ(g_records.size(), 1u);
    EXPECT_EQ(g_records[0].size(), 31u);
    EXPECT_EQ(g_checksumAt, 29u);
    EXPECT_EQ((Sum8(g_records[0], 29) + std::stoul(g_records[0].substr(29), nullptr, 16)) & 0xFF, 0u);

    // After a voice LC (options 2, source 1234): digit 7 and the source.
    const uint8_t voice[9] = {0x00, 0x00, 0x02, 0x00, 0x01, 0x00, 0x00, 0x04, 0xD2};
    T3_OnEmbeddedLc(voice);
    T3_OnEmbeddedLc(gps);
    ASSERT_EQ(g_records.size(), 2u);
    EXPECT_EQ(g_records[1], "l1A70000123423021234560ABCDEFA0");

    // FID 0x58 FLCO 5 with bit 17 set: the short form, 34 characters and the checksum.
    const uint8_t pos[9] = {0x05, 0x58, 0xCA, 0x80, 0x00, 0x00, 0x00, 0xFF, 0xC0};
    T3_OnEmbeddedLc(pos);
    ASSERT_EQ(g_records.size(), 3u);
    const std::string& r = g_records[2];
    EXPECT_EQ(r.substr(0, 18), "l1F700001234211100");
    EXPECT_EQ(r.substr(18, 2), "2A");
    EXPECT_EQ(r.substr(31, 3), "3FF");
    EXPECT_EQ((Sum8(r, 34) + std::stoul(r.substr(34), nullptr, 16)) & 0xFF, 0u);

    // With bit 17 clear: the long form, 36 characters and the checksum.
    const uint8_t posLong[9] = {0x05, 0x58, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x02};
    T3_OnEmbeddedLc(posLong);
    ASSERT_EQ(g_records.size(), 4u);
    EXPECT_EQ(g_records[3].size(), 38u);
    EXPECT_EQ(g_records[3].substr(0, 3), "l21");
    EXPECT_EQ(g_records[3].substr(24, 4), "0005");  // bits 36-46 = 1, times 5
    EXPECT_EQ(g_records[3].substr(32, 4), "0005");  // bits 61-71 = 1, times 5
    T3_SetLocTextSender(nullptr);
}

}  // namespace

}  // namespace t3_lc_test
