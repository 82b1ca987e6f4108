// Masked comparison of MPT1327 addresses, the address check against the own
// address and the group list, and the callable-ident test.
#include "mpt1327/stack/mpt_address_match.h"

#include <cstdlib>

#include "system/syserr.h"
#include "trunking/core/trk_network.h"
#include "trunking/core/trk_options.h"

namespace {

struct Mask {
    uint16_t prefix;
    uint16_t ident;
};

// Entry n compares the low n bits of prefix:ident: up to 13 bits of the
// ident, the rest from the low bits of the prefix.
constexpr Mask MaskFor(uint32_t n) {
    const uint32_t ident_bits = n < 13 ? n : 13;
    const uint32_t prefix_bits = n > 13 ? n - 13 : 0;
    return {static_cast<uint16_t>((1u << prefix_bits) - 1u), static_cast<uint16_t>((1u << ident_bits) - 1u)};
}

constexpr Mask kMasks[MPT_ADDRESS_BITS + 1] = {
    MaskFor(0),  MaskFor(1),  MaskFor(2),  MaskFor(3),  MaskFor(4),  MaskFor(5),  MaskFor(6),
    MaskFor(7),  MaskFor(8),  MaskFor(9),  MaskFor(10), MaskFor(11), MaskFor(12), MaskFor(13),
    MaskFor(14), MaskFor(15), MaskFor(16), MaskFor(17), MaskFor(18), MaskFor(19), MaskFor(20),
};
static_assert(kMasks[13].prefix == 0 && kMasks[13].ident == 0x1FFF);
static_assert(kMasks[20].prefix == 0x7F && kMasks[20].ident == 0x1FFF);

int Order(uint16_t a, uint16_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

// Whether the ident is listed, searched over n bits with the given prefix.
bool IsListed(const TRK_AddressEntry* list, uint8_t count, uint16_t prefix, uint16_t ident, uint32_t n) {
    const MPT_AddressKey key{prefix, ident, n};
    return std::bsearch(&key, list, count, sizeof(TRK_AddressEntry), MPT_CompareListEntry) != nullptr;
}

}  // namespace

int MPT_CompareAddress(uint16_t prefix_a, uint16_t ident_a, uint16_t prefix_b, uint16_t ident_b, uint32_t n) {
    if (n > MPT_ADDRESS_BITS) {
        SYSERR_Report(MPT_ERR_ADDRESS_WIDTH, SYSERR_CALLER(), n, 0);
        n = MPT_ADDRESS_BITS;
    }
    const Mask& m = kMasks[n];
    const int by_prefix = Order(prefix_a & m.prefix, prefix_b & m.prefix);
    if (by_prefix != 0) return by_prefix;
    return Order(ident_a & m.ident, ident_b & m.ident);
}

int MPT_CompareListEntry(const void* key, const void* entry) {
    const auto* k = static_cast<const MPT_AddressKey*>(key);
    const auto* e = static_cast<const TRK_AddressEntry*>(entry);
    const TRK_AddressParts a = TRK_UnpackAddress(e->address);
    return MPT_CompareAddress(k->prefix, k->ident, a.high, a.low, k->n);
}

uint8_t MPT_IsOwnAddress(const MPT_AddressKey* key, uint32_t n) {
    const TRK_AddressParts own = TRK_UnpackAddress(TRK_GetOwnAddress());
    return MPT_CompareAddress(key->prefix, key->ident, own.high, own.low, n) == 0 ? 1 : 0;
}

uint8_t MPT_CheckAddress(uint16_t prefix, uint16_t ident1, uint16_t ident2, uint32_t n) {
    uint8_t result = 0;
    // Idents still to be looked for in the group list.
    bool search1 = false;
    bool search2 = false;

    if (ident1 != MPT_NO_IDENT) {
        const MPT_AddressKey key{prefix, ident1, n};
        if (ident1 == MPT_ALL_CALL_IDENT) {
            result |= MPT_ADDR_IDENT1_ALL;
        } else if (MPT_IsOwnAddress(&key, n) != 0) {
            result |= MPT_ADDR_IDENT1_OWN;
        } else {
            search1 = true;
        }
    }
    if (ident2 != MPT_NO_IDENT) {
        const MPT_AddressKey key{prefix, ident2, n};
        if (ident2 == MPT_ALL_CALL_IDENT) {
            result |= MPT_ADDR_IDENT2_ALL;
        } else if (MPT_IsOwnAddress(&key, n) != 0) {
            result |= MPT_ADDR_IDENT2_OWN;
        } else {
            search2 = true;
        }
    }

    uint8_t count = 0;
    const TRK_AddressEntry* list = TRK_GetAddressList(&count);
    if (list == nullptr || count == 0) return result;

    if (search1 && IsListed(list, count, prefix, ident1, n)) result |= MPT_ADDR_IDENT1_LISTED;
    if (search2 && IsListed(list, count, prefix, ident2, n)) result |= MPT_ADDR_IDENT2_LISTED;
    return result;
}

uint8_t MPT_IsAddressedToRadio(TRK_AddressParts address, uint32_t n) {
    const auto prefix = static_cast<uint16_t>(address.high & 0xFF);
    return MPT_CheckAddress(prefix, address.low, MPT_NO_IDENT, n) != 0 ? 1 : 0;
}

uint8_t MPT_IsCallableIdent(uint16_t ident) {
    if (ident < 8103) return 1;
    if (ident >= 8121 && ident <= 8135) return 1;
    return ident == 8186 || ident == 8188 || ident == 8189 ? 1 : 0;
}
