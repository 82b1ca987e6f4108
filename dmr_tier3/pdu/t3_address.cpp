/*
 * Decides whether an address, or an 8-bit hash of one, belongs to this radio. One stored set of
 * identities serves both the full-address check and the hash check, so it has to be set before
 * either can find a match. Callers that go through the hook reach whatever check was installed
 * last. The group-match function takes part in the full check alone; hashes are compared with the
 * group list directly.
 */
#include "dmr_tier3/pdu/t3_address.h"

#include <cstring>

#include "system/syserr.h"
#include "system/util_crc.h"

namespace {

T3_IdentityRecord g_ids;
T3_GroupMatchFn* g_group_match = nullptr;
T3_AddressCheckFn* g_hook = nullptr;

constexpr uint32_t kErrNullHook = 47;
constexpr uint32_t kErrWideAddress = 61;
constexpr uint32_t kAddressMask = 0xFFFFFFu;

// The hash of a configured identity matches; an identity left 0 is not one.
bool HashOf(uint32_t identity, uint8_t hash) {
    // Three zero bytes hash to 0 under this CRC, so without the test for 0 an unset identity would
    // match a received hash of 0.
    return identity != 0 && T3_AddressHash8(identity) == hash;
}
bool GroupHash(uint8_t hash) {
    if (HashOf(g_ids.primaryGroup, hash)) return true;
    for (uint32_t i = 0; i < g_ids.groupCount; ++i) {
        if (HashOf(g_ids.groupList[i], hash)) return true;
    }
    return false;
}

}  // namespace

extern "C" {

void T3_SetOwnIdentities(const T3_IdentityRecord* identities, T3_GroupMatchFn* groupMatch) {
    if (identities == nullptr) {
        std::memset(&g_ids, 0, sizeof g_ids);
    } else {
        g_ids = *identities;
        // The clamp keeps the loop in GroupHash inside groupList: a count of 40 is stored as 32.
        if (g_ids.groupCount > T3_GROUP_LIST_SIZE) g_ids.groupCount = T3_GROUP_LIST_SIZE;
    }
    // Replaced on each call, also when the identities are being cleared, so an earlier function
    // does not linger.
    g_group_match = groupMatch;
}

void T3_SetAddressCheckHook(T3_AddressCheckFn* hook) {
    if (hook == nullptr) SYSERR_Report(kErrNullHook, SYSERR_CALLER(), 0, 0);
    g_hook = hook;
}

uint8_t T3_CallAddressCheckHook(uint32_t address, uint32_t width, uint32_t kind, uint32_t* matched,
                                uint32_t targetFlag) {
    if (g_hook == nullptr) {
        if (matched != nullptr) *matched = 0;
        return 0;
    }
    return g_hook(address, width, kind, matched, targetFlag);
}

uint8_t T3_AddressCheck(uint32_t address, uint32_t /*width*/, uint32_t kind, uint32_t* matched,
                        uint32_t /*targetFlag*/) {
    // Tested before the identities and whatever the kind, so this bit is returned alone even when
    // acceptAll is set.
    if (address >= 0xFFFFF0u && address <= 0xFFFFFFu) {
        if (matched != nullptr) *matched = address;
        return T3_ADDR_SPECIAL;
    }
    uint8_t bits = 0;
    uint32_t hit = 0;
    // Address 0 is no radio's and no group's: an identity left 0 (a second
    // id or a primary group not configured) must not make it ours.
    const bool real = address != 0;
    if (real && (kind == T3_KIND_ANY || kind == T3_KIND_INDIVIDUAL)) {
        if (address == g_ids.ownId) {
            bits |= T3_ADDR_OWN;
            // When both ids are equal, the own id wins and the second id's bit stays clear.
            hit = address;
        } else if (address == g_ids.secondId) {
            bits |= T3_ADDR_SECOND_ID;
            hit = address;
        }
    }
    if (real && (kind == T3_KIND_ANY || kind == T3_KIND_GROUP)) {
        bool member = address == g_ids.primaryGroup;
        if (!member && g_group_match != nullptr) {
            // The callback gets its own copy: it cannot alter the stored list.
            uint32_t list[T3_GROUP_LIST_SIZE];
            std::memcpy(list, g_ids.groupList, sizeof list);
            member = g_group_match(address, list, g_ids.groupCount);
        }
        // With kind T3_KIND_ANY an address can be both own and group: bits 1 | 2 = 3.
        if (member) {
            bits |= T3_ADDR_GROUP;
            hit = address;
        }
    }
    // Added to the bits found so far and independent of kind; it covers address 0 too.
    if (g_ids.acceptAll != 0) {
        bits |= T3_ADDR_ACCEPT_ALL;
        hit = address;
    }
    if (matched != nullptr) *matched = hit;
    return bits;
}

uint8_t T3_AddressHash8(uint32_t address) {
    // The report does not end the hash: 0x01000005 is reported and then hashed as 0x000005.
    if (address > kAddressMask) SYSERR_Report(kErrWideAddress, SYSERR_CALLER(), address, 0);
    const uint8_t bytes[3] = {static_cast<uint8_t>(address >> 16), static_cast<uint8_t>(address >> 8),
                              static_cast<uint8_t>(address)};
    return UTIL_Crc8(bytes, 3, 0x07, 0, 0);
}

// Each hash is tested on its own, so A own with B group gives 1 | 16 = 17. Many 24-bit addresses
// share one 8-bit hash, so a match does not prove the address is ours.
uint8_t T3_CheckHashedAddresses(uint8_t hashA, uint8_t hashB) {
    uint8_t bits = 0;
    if (GroupHash(hashA)) bits |= T3_HASH_A_GROUP;
    if (GroupHash(hashB)) bits |= T3_HASH_B_GROUP;
    if (HashOf(g_ids.ownId, hashA)) bits |= T3_HASH_A_OWN;
    if (HashOf(g_ids.ownId, hashB)) bits |= T3_HASH_B_OWN;
    return bits;
}
}
