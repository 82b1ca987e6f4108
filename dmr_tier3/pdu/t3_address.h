// The address check that the PDU decoders run on the addresses they read.
// The conventional DMR services store the radio's identities and install
// T3_AddressCheck as the hook when a channel is activated (on a Tier III site
// the procedure core installs its own check instead); without a hook every
// check answers 0. The 8-bit address hashes of the short LC are checked
// against the same identities.
#pragma once

#include <cstdint>

extern "C" {

// Result bits of an address check.
enum : uint8_t {
    T3_ADDR_OWN = 1,         // the own individual id
    T3_ADDR_GROUP = 2,       // the primary group or a listed group
    T3_ADDR_ACCEPT_ALL = 4,  // every address accepted
    T3_ADDR_SPECIAL = 16,    // 0xFFFFF0..0xFFFFFF (alone)
    T3_ADDR_SECOND_ID = 32,  // the second individual id
};

// Kinds of address to look for.
enum : uint32_t { T3_KIND_ANY = 0, T3_KIND_INDIVIDUAL = 1, T3_KIND_GROUP = 2 };

inline constexpr uint32_t T3_GROUP_LIST_SIZE = 32;

// The radio's identities (copied in whole).
struct T3_IdentityRecord {
    uint32_t ownId;
    uint32_t primaryGroup;
    uint32_t groupList[T3_GROUP_LIST_SIZE];
    uint8_t groupCount;  // 0..32
    uint8_t acceptAll;   // non-zero: every address matches
    uint32_t secondId;
};

// (address, group list copy, count) -> true for a member.
typedef bool T3_GroupMatchFn(uint32_t address, const uint32_t* list, uint8_t count);
// (address, width, kind, matched address out or null, target flag) -> bits.
typedef uint8_t T3_AddressCheckFn(uint32_t address, uint32_t width, uint32_t kind,
                                  uint32_t* matched, uint32_t targetFlag);

// Stores the identities and the group-match function (null: only the
// primary group matches as a group).
void T3_SetOwnIdentities(const T3_IdentityRecord* identities, T3_GroupMatchFn* groupMatch);
// Installs the hook; null is reported and stored all the same.
void T3_SetAddressCheckHook(T3_AddressCheckFn* hook);
// Runs the installed hook; 0 (and no matched address) without one.
uint8_t T3_CallAddressCheckHook(uint32_t address, uint32_t width, uint32_t kind,
                                uint32_t* matched, uint32_t targetFlag);
// The check against the stored identities.
uint8_t T3_AddressCheck(uint32_t address, uint32_t width, uint32_t kind, uint32_t* matched,
                        uint32_t targetFlag);

// Result bits of a hashed-address check.
enum : uint8_t {
    T3_HASH_A_OWN = 1,     // hash a is the own id's
    T3_HASH_A_GROUP = 2,   // hash a is the primary or a listed group's
    T3_HASH_B_OWN = 8,     // hash b is the own id's
    T3_HASH_B_GROUP = 16,  // hash b is the primary or a listed group's
};

// The 8-bit hash of a 24-bit address: CRC-8, generator x^8 + x^2 + x + 1,
// initial value 0, no final inversion, over the three address bytes, most
// significant first. A wider address is reported; its low 24 bits count.
uint8_t T3_AddressHash8(uint32_t address);
// Checks two received hashes against the hashes of the stored identities
// (identities left 0 are not configured and match nothing).
uint8_t T3_CheckHashedAddresses(uint8_t hashA, uint8_t hashB);
}
