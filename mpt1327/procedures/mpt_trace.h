// The MPT1327 codeword trace: one trunking trace line per codeword the stack
// receives or sends, "R " or "T ", the codeword in hexadecimal, " c" for a
// received codeword that failed its check bits, and the MPT1327 message name
// read from the category, type and function fields.
//
// A line is written only when console tracing and the codeword trace switch
// are on. With the hunt trace switch on as well, the frequent control-channel
// traffic is left out: plain ALOHAs ("ALH"), broadcasts ("BCAST ...") and the
// control-channel system codewords (data codewords ending 0xAA 0xAA).
//
// Any task: the line is built on the caller's stack and handed to the
// trunking trace writer.
#pragma once

#include <cstdint>

// Directions.
inline constexpr uint32_t MPT_TRACE_RECEIVED = 0;
inline constexpr uint32_t MPT_TRACE_SENT = 1;

// Longest name written for a received and for a sent codeword.
inline constexpr uint32_t MPT_TRACE_RX_NAME_MAX = 20;
inline constexpr uint32_t MPT_TRACE_TX_NAME_MAX = 30;

extern "C" {
// Writes at most one trace line for the codeword (count bytes, normally the
// 8 bytes of a whole codeword: 6 information bytes and the check bits).
// direction MPT_TRACE_SENT names it as sent, anything else as received;
// failed (received only) marks a codeword that did not pass its check bits.
void MPT_CodewordToText(const uint8_t* codeword, uint32_t count, uint32_t direction, uint32_t failed);
}
