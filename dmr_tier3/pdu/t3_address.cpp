#include "dmr_tier3/pdu/t3_address.h"

#include <cstring>

#include "system/syserr.h"

namespace {

T3_IdentityRecord g_ids;
T3_GroupMatchFn* g_group_match = nullptr;
T3_AddressCheckFn* g_hook = nullptr;

constexpr uint32_t kErrNullHook = 47;

}  // namespace

extern "C" {

void T3_SetOwnIdentities(const T3_IdentityRecord* identities, T3_GroupMatchFn* groupMatch) {
    if (identities == nullptr) {
        std::memset(&g_ids, 0, sizeof g_ids);
    } else {
        g_ids = *identities;
        if (g_ids.groupCount > T3_GROUP_LIST_SIZE) g_ids.groupCount = T3_GROUP_LIST_SIZE;
    }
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
        if (member) {
            bits |= T3_ADDR_GROUP;
            hit = address;
        }
    }
    if (g_ids.acceptAll != 0) {
        bits |= T3_ADDR_ACCEPT_ALL;
        hit = address;
    }
    if (matched != nullptr) *matched = hit;
    return bits;
}
}
