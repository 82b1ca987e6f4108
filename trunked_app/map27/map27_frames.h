// MAP27 link frames: the frame check (CRC-16/USB), the stuffed wire form of
// LR, LA and LT frames, and the byte-by-byte receive machine that checks and
// unstuffs them. Pure functions over caller storage; the "MAP27 task" owns
// the receivers it feeds.
#pragma once

#include <cstdint>

inline constexpr uint8_t MAP27_SYN = 0x16;
inline constexpr uint8_t MAP27_DLE = 0x10;
inline constexpr uint8_t MAP27_STX = 0x02;
inline constexpr uint8_t MAP27_ETX = 0x03;

// Frame types.
inline constexpr uint8_t MAP27_TYPE_LR = 1;  // link request: N1, k, version
inline constexpr uint8_t MAP27_TYPE_LA = 2;  // link acknowledge: N(R), N(k), 0
inline constexpr uint8_t MAP27_TYPE_LT = 4;  // link transfer: N(S), AR, 0, data

// Largest LT data field (N1 = 127).
inline constexpr uint32_t MAP27_MAX_DATA = 2048;

// Wire bytes of a frame with `data_length` data bytes, at most (every
// header and data byte doubled).
inline constexpr uint32_t MAP27_FrameBytesMax(uint32_t data_length) { return 2 * data_length + 15; }

// Receive machine states 0..11 (SYN, DLE, STX, type, fields 1..3, LT data,
// DLE, ETX, check low, check high).
inline constexpr uint8_t MAP27_RX_STATES = 12;

// A receiver: state, DLE-pending flag, running check register, the header
// and the data of the frame being received.
struct MAP27_Receiver {
    uint8_t state;
    uint8_t dle_pending;
    uint16_t crc;  // running register (not yet complemented)
    uint8_t type;
    uint8_t field1;
    uint8_t field2;
    uint8_t field3;
    uint32_t length;  // data bytes stored
    uint8_t data[MAP27_MAX_DATA];
};
static_assert(sizeof(MAP27_Receiver) == 12 + MAP27_MAX_DATA);

// Error reports of the receive machine.
inline constexpr uint32_t MAP27_ERR_RX_TYPE_FIELD1 = 687;
inline constexpr uint32_t MAP27_ERR_RX_TYPE_FIELD2 = 713;
inline constexpr uint32_t MAP27_ERR_RX_TYPE_FIELD3 = 746;
inline constexpr uint32_t MAP27_ERR_RX_STATE = 853;

extern "C" {
// CRC-16/USB register update (reflected 0x8005) over `length` bytes; start
// from 0xFFFF and complement the result for the frame check.
uint16_t MAP27_CrcUpdate(uint16_t crc, const uint8_t* bytes, uint32_t length);

// Writes the stuffed frame {SYN DLE STX, header, data, DLE ETX, check low,
// check high} to out (room for MAP27_FrameBytesMax(length)); data is used
// for LT frames only. Returns the number of bytes written.
uint32_t MAP27_EncodeFrame(uint8_t type, uint8_t field1, uint8_t field2, uint8_t field3, const uint8_t* data,
                           uint32_t length, uint8_t* out);

// Back to state 0.
void MAP27_RxReset(MAP27_Receiver* rx);
// Feeds one byte; true when it completed a frame whose check matched (the
// header and data stay in rx until the next byte).
bool MAP27_RxByte(MAP27_Receiver* rx, uint8_t byte);
}
