// MPT1327 address matching: a received message's prefix and idents against
// the radio's own address and the application's group list, over the low n
// bits of the 20-bit address prefix:ident (n = 20 compares the whole
// address; the ALOHA's M field asks for fewer), and which idents a call may
// be addressed to.
//
// Mask width n (0..20): the low min(n, 13) bits of the ident and, for n
// above 13, the low n - 13 bits of the prefix take part. n = 0 makes every
// two addresses equal. A width above 20 is reported (error 503) and taken as
// 20. An ident of 0xFFFF (MPT_NO_IDENT) is absent.
//
// The own address is the trunking network record's (TRK_GetOwnAddress), the
// group list the trunking core's (TRK_GetAddressList, 20-byte entries sorted
// by address); both are unpacked with TRK_UnpackAddress into prefix (high
// part) and ident (low part). The list is searched by halving: below 20 bits
// an entry is found only when the list is in order over the masked bits too
// (the 20-bit checks of the receive actions always are). Any task; no state
// of its own.
#pragma once

#include <cstdint>

#include "mpt1327/stack/trk_address.h"

inline constexpr uint16_t MPT_NO_IDENT = 0xFFFF;
inline constexpr uint16_t MPT_ALL_CALL_IDENT = 8191;
inline constexpr uint32_t MPT_ADDRESS_BITS = 20;          // widest mask: prefix and ident
inline constexpr uint32_t MPT_ERR_ADDRESS_WIDTH = 503;    // mask width above 20

// The address-check result bits (MPT_Common's addressCheck keeps the bits
// each receive action wants).
inline constexpr uint8_t MPT_ADDR_IDENT1_OWN = 1u << 0;
inline constexpr uint8_t MPT_ADDR_IDENT1_LISTED = 1u << 1;
inline constexpr uint8_t MPT_ADDR_IDENT1_ALL = 1u << 2;   // ident 1 is 8191
inline constexpr uint8_t MPT_ADDR_IDENT2_OWN = 1u << 3;
inline constexpr uint8_t MPT_ADDR_IDENT2_LISTED = 1u << 4;
inline constexpr uint8_t MPT_ADDR_IDENT2_ALL = 1u << 5;   // ident 2 is 8191

// The key of a list search: the address looked for and the mask width.
struct MPT_AddressKey {
    uint16_t prefix;
    uint16_t ident;
    uint32_t n;
};

extern "C" {
// -1, 0 or 1 as address a is below, equal to or above address b over n
// bits: the masked prefixes first, then the masked idents, unsigned.
int MPT_CompareAddress(uint16_t prefix_a, uint16_t ident_a, uint16_t prefix_b, uint16_t ident_b, uint32_t n);
// The comparison of the list search (bsearch form): key is an
// MPT_AddressKey, entry a TRK_AddressEntry whose packed address is
// unpacked first.
int MPT_CompareListEntry(const void* key, const void* entry);
// 1 when the key's prefix and ident equal the own address over n bits
// (the key's own width is not used).
uint8_t MPT_IsOwnAddress(const MPT_AddressKey* key, uint32_t n);
// The address-check result bits (MPT_ADDR_*) for a message's prefix and
// two idents (MPT_NO_IDENT: absent). 8191 and the own address are taken
// first; an ident matched by either is not searched in the group list.
uint8_t MPT_CheckAddress(uint16_t prefix, uint16_t ident1, uint16_t ident2, uint32_t n);
// 1 when an unpacked address (low byte of the high part as prefix, the low
// part as ident) is the own address, the all-call ident or listed, over n
// bits.
uint8_t MPT_IsAddressedToRadio(TRK_AddressParts address, uint32_t n);
// 1 when a call may be addressed to the ident: below 8103, 8121..8135,
// 8186, 8188 and 8189; 0 for every other (8103..8120, 8136..8185, 8187,
// 8190, 8191 and above).
uint8_t MPT_IsCallableIdent(uint16_t ident);
}
