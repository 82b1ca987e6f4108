// System kinds and the radio's own trunked address: which radio system a
// channel belongs to (the resources choose address schemes and call
// classes by it), the own trunked address in numeric and text form, and a
// cached index base for callers that map list indices onto a configured
// range. Any task; reads the configuration, caches the own address.
#pragma once

#include <cstdint>

// System kinds.
inline constexpr uint32_t API_KIND_CONV_LINKED_2 = 1;
inline constexpr uint32_t API_KIND_CONV_LINKED_1 = 2;
inline constexpr uint32_t API_KIND_CONV_LINKED_5 = 3;
inline constexpr uint32_t API_KIND_CONV_LINKED_6 = 4;
inline constexpr uint32_t API_KIND_TRUNKED_TYPE_5 = 5;
inline constexpr uint32_t API_KIND_TRUNKED_TYPE_0 = 6;
inline constexpr uint32_t API_KIND_TRUNKED_TYPE_1 = 7;
inline constexpr uint32_t API_KIND_TRUNKED_TYPE_6 = 8;
inline constexpr uint32_t API_KIND_TRUNKED_TYPE_2 = 10;
inline constexpr uint32_t API_KIND_UNKNOWN = 11;

inline constexpr uint16_t API_CHANNEL_TRUNKED = 0xFFFE;
inline constexpr uint16_t API_CHANNEL_INVALID = 0xFFFD;
inline constexpr uint32_t API_ERR_INVALID_CHANNEL = 2320;

extern "C" {
// 0xFFFD is reported (2320) and gives 11; 0xFFFE the current trunked
// network's kind; any other channel its conventional kind.
uint32_t API_GetSystemKind(uint16_t channel);
// 5, 6, 7, 8, 10 or 11.
uint32_t API_GetTrunkedSystemKind(void);
// The protocol value of the current selection: its trunked system kind.
uint32_t API_GetProtocolKind(void);
// Computed once (database 1 must be loaded, else a fatal stop).
uint32_t API_GetOwnTrunkedAddress(void);
// Empties out; for channel 0xFFFE writes the own trunked address ("%u").
void API_FormatOwnTrunkedAddress(char* out, uint32_t size, uint16_t channel);
void API_SetIndexBase(uint16_t base, uint16_t value);
// base + index - 1; 0xFFFF when the base is 0xFFFF or the index is 0.
uint16_t API_MapIndex(uint16_t index);

// ---- tests: forgets the cached address and the index base.
void API_KindsResetForTest(void);
}
