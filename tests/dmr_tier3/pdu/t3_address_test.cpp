// The address check: which bits each address earns against the radio's
// identities, what the decoders report for the addresses they read, and
// that nothing matches before the hook is installed.
#include "dmr_tier3/pdu/t3_address.h"

#include <gtest/gtest.h>

#include "dmr_tier3/pdu/t3_pdu.h"
#include "system/os_heap.h"
#include "tests/dmr_tier3/t3_support.h"

namespace t3_address_test {

namespace {

using namespace t3test;

TEST(T3Address, WithoutAHookEveryCheckAnswersZero) {
    T3_SetOwnIdentities(nullptr, nullptr);
    {
        Reports reports;
        T3_SetAddressCheckHook(nullptr);  // reported, stored all the same
        EXPECT_EQ(reports.codes(), std::vector<uint32_t>{47});
    }
    InstallIdentities();
    Reports reports;
    T3_SetAddressCheckHook(nullptr);
    uint32_t matched = 99;
    EXPECT_EQ(T3_CallAddressCheckHook(kOwn, 24, T3_KIND_ANY, &matched, 1), 0u);
    EXPECT_EQ(matched, 0u);
    EXPECT_EQ(T3_CallAddressCheckHook(0xFFFFFF, 24, T3_KIND_ANY, nullptr, 1), 0u);
}

TEST(T3Address, ResultBitsByAddressAndKind) {
    struct Row {
        const char* what;
        uint32_t address;
        uint32_t kind;
        uint8_t accept_all;
        uint8_t bits;
        uint32_t matched;
    } rows[] = {
        {"own id", kOwn, T3_KIND_ANY, 0, 1, kOwn},
        {"own id as an individual", kOwn, T3_KIND_INDIVIDUAL, 0, 1, kOwn},
        {"own id looked for as a group", kOwn, T3_KIND_GROUP, 0, 0, 0},
        {"second id", kSecond, T3_KIND_ANY, 0, 32, kSecond},
        {"primary group", kGroup, T3_KIND_ANY, 0, 2, kGroup},
        {"listed group", kListed, T3_KIND_GROUP, 0, 2, kListed},
        {"listed group looked for as an individual", kListed, T3_KIND_INDIVIDUAL, 0, 0, 0},
        {"a stranger", 0x00ABCD, T3_KIND_ANY, 0, 0, 0},
        {"a stranger with accept-all", 0x00ABCD, T3_KIND_ANY, 1, 4, 0x00ABCD},
        {"own id with accept-all", kOwn, T3_KIND_ANY, 1, 5, kOwn},
        {"lowest special address", 0xFFFFF0, T3_KIND_ANY, 0, 16, 0xFFFFF0},
        {"all-call, accept-all set: special alone", 0xFFFFFF, T3_KIND_GROUP, 1, 16, 0xFFFFFF},
        {"just below the special range", 0xFFFFEF, T3_KIND_ANY, 0, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        InstallIdentities(r.accept_all);
        uint32_t matched = 77;
        EXPECT_EQ(T3_CallAddressCheckHook(r.address, 24, r.kind, &matched, 1), r.bits);
        EXPECT_EQ(matched, r.matched);
    }
}

// Identities left 0 (no second id, no primary group) do not make address 0
// this radio's: a CSBK to or from 0 is nobody's.
TEST(T3Address, AddressZeroMatchesNoUnsetIdentity) {
    T3_IdentityRecord ids{};
    ids.ownId = kOwn;
    T3_SetOwnIdentities(&ids, nullptr);
    T3_SetAddressCheckHook(T3_AddressCheck);
    for (uint32_t kind : {T3_KIND_ANY, T3_KIND_INDIVIDUAL, T3_KIND_GROUP}) {
        uint32_t matched = 77;
        EXPECT_EQ(T3_CallAddressCheckHook(0, 24, kind, &matched, 1), 0u) << "kind " << kind;
        EXPECT_EQ(matched, 0u);
    }
    EXPECT_EQ(T3_CallAddressCheckHook(kOwn, 24, T3_KIND_ANY, nullptr, 1), 1u);
}

TEST(T3Address, TheStoredIdentitiesAreACopy) {
    T3_IdentityRecord ids{};
    ids.ownId = 0x000042;
    T3_SetOwnIdentities(&ids, nullptr);
    T3_SetAddressCheckHook(T3_AddressCheck);
    ids.ownId = 0x000043;
    EXPECT_EQ(T3_CallAddressCheckHook(0x000042, 24, T3_KIND_ANY, nullptr, 1), T3_ADDR_OWN);
    EXPECT_EQ(T3_CallAddressCheckHook(0x000043, 24, T3_KIND_ANY, nullptr, 1), 0u);
}

// The decoders' checks: the target and source results of received CSBKs.
TEST(T3Address, DecodedCsbksCarryTheChecksOfTheirAddresses) {
    InstallIdentities();
    struct Row {
        const char* what;
        uint32_t id;
        std::function<void*()> make;
        uint8_t target;
        uint8_t source;
    } rows[] = {
        {"call alert to this radio", 39, [] { static T3_CallAlertFields f{{}, kOwn, 0x0000AA}; return &f; },
         1, 0},
        {"own call alert echoed", 39, [] { static T3_CallAlertFields f{{}, 0x0000AA, kOwn}; return &f; }, 0,
         1},
        {"group status to the primary group", 41,
         [] { static T3_GroupStatusFields f{{}, 3, kGroup, 0x0000AA}; return &f; }, 2, 0},
        {"group status to a listed group", 41,
         [] { static T3_GroupStatusFields f{{}, 3, kListed, 0x0000AA}; return &f; }, 2, 0},
        {"check asked of the second id", 42,
         [] { static T3_CheckFields f{{}, 0, 0x0000AA, kSecond}; return &f; }, 32, 0},
        {"check asked by this radio", 42,
         [] { static T3_CheckFields f{{}, 0, kOwn, 0x0000AA}; return &f; }, 0, 1},
        {"individual preamble to a group id", 20,
         [] { static T3_PreambleCsbk f{{}, 0, 1, 0, 0x0000AA, kGroup}; return &f; }, 0, 0},
        {"group preamble to the primary group", 20,
         [] { static T3_PreambleCsbk f{{}, 1, 1, 0, 0x0000AA, kGroup}; return &f; }, 2, 0},
        {"NACK: the second address is the target", 6,
         [] { static T3_NackResponse f{{}, 1, 1, 0x1F, 0x21, 0x0000AA, kOwn}; return &f; }, 1, 0},
        {"voice request from a group id as source", 21,
         [] { static T3_UuVoiceRequest f{{}, 0, kOwn, kGroup}; return &f; }, 1, 0},
        {"all-call alert", 39, [] { static T3_CallAlertFields f{{}, 0xFFFFFF, 0x0000AA}; return &f; }, 16,
         0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        uint8_t* b = nullptr;
        ASSERT_EQ(T3_EncodePdu(r.id, r.make(), &b), 1u);
        T3_DecodedPdu* pdu = nullptr;
        ASSERT_TRUE(T3_DecodePdu(b, T3_ROLE_CONVENTIONAL, T3_CLASS_BLOCK, &pdu));
        EXPECT_EQ(pdu->targetCheck, r.target);
        EXPECT_EQ(pdu->sourceCheck, r.source);
        T3_FreeDecodedPdu(pdu);
        OS_Free(b);
    }
}

// A special address answers 16 alone whatever the identities say, even
// when the radio's own id or group is set to it.
TEST(T3Address, SpecialAddressesAnswer16Alone) {
    T3_IdentityRecord ids{};
    ids.ownId = 0xFFFFFD;
    ids.secondId = 0xFFFFFD;
    ids.primaryGroup = 0xFFFFFD;
    ids.acceptAll = 1;
    T3_SetOwnIdentities(&ids, [](uint32_t, const uint32_t*, uint8_t) { return true; });
    T3_SetAddressCheckHook(T3_AddressCheck);
    for (uint32_t kind : {T3_KIND_ANY, T3_KIND_INDIVIDUAL, T3_KIND_GROUP}) {
        uint32_t matched = 0;
        EXPECT_EQ(T3_CallAddressCheckHook(0xFFFFFD, 24, kind, &matched, 0), T3_ADDR_SPECIAL) << "kind " << kind;
        EXPECT_EQ(matched, 0xFFFFFDu);
    }
}

// The short LC's 8-bit hashes: golden CRC-8 values (generator 0x07, start 0,
// address bytes most significant first) and the check of two hashes
// against the own id and the groups.
TEST(T3Address, HashedAddresses) {
    Reports reports;
    struct Hash {
        uint32_t address;
        uint8_t hash;
    } hashes[] = {{0x000001, 0x07}, {0x123456, 0x7C}, {kOwn, 0xF1}, {kGroup, 0x15}, {kListed, 0x2A},
                  {0x000300, 0x3F}, {kSecond, 0x1D}, {0x000000, 0x00}, {0xFFFFFD, 0x01}};
    for (const Hash& h : hashes) EXPECT_EQ(T3_AddressHash8(h.address), h.hash) << std::hex << h.address;
    EXPECT_TRUE(reports.codes().empty());
    EXPECT_EQ(T3_AddressHash8(0x5123456), 0x7C);  // only the low 24 bits count
    EXPECT_EQ(reports.codes(), std::vector<uint32_t>{61});

    InstallIdentities();  // own 0x1234, group 0x100, list {0x300, 0x200}
    struct Row {
        const char* what;
        uint8_t a;
        uint8_t b;
        uint8_t bits;
    } rows[] = {
        {"a own, b listed group", 0xF1, 0x2A, T3_HASH_A_OWN | T3_HASH_B_GROUP},
        {"a primary group, b own", 0x15, 0xF1, T3_HASH_A_GROUP | T3_HASH_B_OWN},
        {"a first listed group, b second id (not looked at)", 0x3F, 0x1D, T3_HASH_A_GROUP},
        {"both own", 0xF1, 0xF1, T3_HASH_A_OWN | T3_HASH_B_OWN},
        {"strangers", 0x07, 0x7C, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(T3_CheckHashedAddresses(r.a, r.b), r.bits);
    }

    // A list entry beyond the group count is not a group; identities left 0
    // are not configured, so a hash of 0 is nobody's.
    T3_IdentityRecord ids{};
    ids.ownId = kOwn;
    ids.groupList[0] = kListed;
    ids.groupList[1] = 0x000300;
    ids.groupCount = 1;
    T3_SetOwnIdentities(&ids, nullptr);
    EXPECT_EQ(T3_CheckHashedAddresses(0x3F, 0x2A), T3_HASH_B_GROUP);
    EXPECT_EQ(T3_CheckHashedAddresses(0x00, 0x00), 0u);
}

}  // namespace

}  // namespace t3_address_test
