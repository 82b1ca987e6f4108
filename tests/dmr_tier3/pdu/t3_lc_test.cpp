// The voice link-control blocks and the privacy header: their bit layouts,
// decoding back, and what is refused.
#include "dmr_tier3/pdu/t3_lc.h"

#include <gtest/gtest.h>

#include <vector>

#include "system/os_heap.h"
#include "tests/dmr_tier3/t3_support.h"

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

}  // namespace
