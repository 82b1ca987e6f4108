// Audio clients 0..3 of the audio routing as the two-path audio module uses
// them: their DSP parameter blocks (sent when the client is active, or when
// the routing activates it), their start messages, and single fields of the
// path-A configuration for call processing and the MPT1327 layer.
// Runs in the caller's task: the "CP task" for call processing, the
// "IO_HI task" for the routing's activation callbacks. Not locked.
//
//   client | parameters      | computed value | start
//   0      | DSP 42, 6 bytes | -              | DSP 46
//   1      | DSP 43, 8 bytes | DSP 49         | DSP 47
//   2      | DSP 44, 12 bytes| -              | DSP 48
//   3      | DSP 45, 12 bytes| DSP 49         | -
#pragma once

#include <cstdint>

inline constexpr uint32_t PERS_CLIENT0_RECORD_BYTES = 7;  // {u32 x, u16 y, u8 z}, big-endian
inline constexpr uint32_t PERS_CLIENT0_BLOCK_BYTES = 6;
inline constexpr uint32_t PERS_CLIENT1_BLOCK_BYTES = 8;
inline constexpr uint32_t PERS_CLIENT2_BLOCK_BYTES = 12;
inline constexpr uint32_t PERS_CLIENT3_BLOCK_BYTES = 12;
// Byte offsets of values A (u16) and B (u8) in the path-A configuration.
inline constexpr uint32_t PERS_PATHA_VALUE_A_OFFSET = 16;
inline constexpr uint32_t PERS_PATHA_VALUE_B_OFFSET = 18;

extern "C" {
uint8_t PERS_AudioAGetValueB(void);
uint16_t PERS_AudioAGetValueA(void);
void PERS_AudioAGetConfig(uint8_t* out);  // PERS_AUDIO_PATH_CONFIG_BYTES
void PERS_AudioAStartIfMode1(void);
// Client 0's record {u32 x, u16 y, u8 z} becomes the block {y, x & 0xFFFF, z}.
void PERS_AudioClient0Set(const void* record);
void PERS_AudioClient1Set(const void* block8);
void PERS_AudioClient2Set(const void* block12);
void PERS_AudioClient3Set(const void* block12);
// Apply routines, also the routing's activation callbacks of clients 0..3.
void PERS_AudioClient0Apply(void);
void PERS_AudioClient1Apply(void);
void PERS_AudioClient2Apply(void);
void PERS_AudioClient3Apply(void);
// Start messages; the client must be active, else a fatal stop.
void PERS_AudioClient0Start(void);
void PERS_AudioClient2Start(void);
uint32_t PERS_AudioPassThrough(uint32_t value);
// ((17530 - v) << 15) / 17530 in 32-bit signed arithmetic, truncated to u16.
uint16_t PERS_AudioClientComputed(uint16_t v);
void PERS_AudioClientsResetForTest(void);
}
