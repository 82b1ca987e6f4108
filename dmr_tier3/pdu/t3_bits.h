// The bit-field engine of the Tier III control PDUs.
//
// PDU buffers are byte arrays, most significant bit first; bit positions are
// counted from 1 at the top bit of byte 0 (bit 8 is the low bit of byte 0,
// bit 9 the top bit of byte 1), as in ETSI TS 102 361-2 and -4. Every codec of
// the PDU layer packs and unpacks its fields through T3_PackBits and
// T3_UnpackBits.
//
// A field is either a number (mode T3_BITS_NUMBER) held in an integer of 1, 2
// or 4 bytes, read and written by value, or a byte array (any other mode)
// whose width is a multiple of 8. Bit work goes through a 24-byte work area:
// a field may span at most 24 buffer bytes, so a numeric field is at most 32
// bits and a byte-array field at most 24 bytes wide.
//
// Runs in the "CP task"; no state.
#pragma once

#include <cstdint>

extern "C" {

// Field modes.
enum : uint32_t {
    T3_BITS_BYTES = 0,   // a byte array (any mode other than 1)
    T3_BITS_NUMBER = 1,  // a number held in an integer of the given size
};

// Highest bit position a field may reach (a 60-byte buffer).
inline constexpr uint32_t T3_BITS_MAX_POSITION = 480;
// Size of the engine's work area: the most buffer bytes one field may span.
inline constexpr uint32_t T3_BITS_WORK_BYTES = 24;

// Error numbers of refused requests.
enum : uint32_t {
    T3_ERR_UNPACK_RANGE = 148,     // bad range, too wide a span or a null pointer
    T3_ERR_UNPACK_WIDE = 127,      // numeric field wider than 32 bits (value 0)
    T3_ERR_UNPACK_DST_SIZE = 135,  // destination size not 1, 2 or 4 (nothing stored)
    T3_ERR_PACK_RANGE = 315,       // bad range, too wide a span or a null pointer
};

// Writes the field [firstBit, firstBit + width) of `buffer` from `source`:
// mode 1 reads the number as a u8, u16 or u32 by `sourceSize` and keeps its
// low `width` bits; other modes copy ceil(width / 8) bytes of `source`, the
// field right-aligned in them (the first byte's top bits beyond the width are
// ignored). Bits outside the field are kept. A bad range, a span over the
// work area or a null pointer is reported (315) and writes nothing: false.
// A numeric source size other than 1, 2, 4 or a numeric width above 32 is a
// fatal stop (a wrong encoder).
bool T3_PackBits(const void* source, uint32_t sourceSize, uint8_t* buffer, uint16_t firstBit,
                 uint16_t width, uint32_t mode);

// Reads the field [firstBit, firstBit + width) of `buffer` into `destination`:
// mode 1 stores the number as a u8, u16 or u32 by `destinationSize`; other
// modes copy width / 8 bytes, the field's first bit at the top of byte 0.
// False, nothing written, on a bad range, a span over the work area or a null
// pointer (148) or a bad destination size (135); a numeric width above 32 is
// reported (127) and stores 0.
bool T3_UnpackBits(const uint8_t* buffer, void* destination, uint16_t firstBit, uint16_t width,
                   uint32_t mode, uint32_t destinationSize);

// Convenience forms for numbers up to 32 bits in a buffer of `size` bytes:
// reading past `size` reads zero, writing past it writes nothing.
uint32_t T3_GetBits(const uint8_t* buffer, uint32_t size, uint32_t firstBit, uint32_t width);
void T3_PutBits(uint8_t* buffer, uint32_t size, uint32_t firstBit, uint32_t width, uint32_t value);
}
