// The outgoing call requests of the "MPT task" in the Outgoing call state:
// the request codeword composed from the application's request (RQS, RQE,
// RQT, RQQ, RQC; RQX to cancel), the answers to the system's ahoys (AHY,
// AHYQ, AHYX, AHYC, with SAMIS or short data when an AHYC asks for them),
// the acknowledgements by call kind, the request's timer events and the
// cancel. The codeword handling (MPT_OutgoingOnCodeword) is in
// mpt_out_answers.cpp, the rest in mpt_out_requests.cpp.
#pragma once

#include <cstdint>

#include "mpt1327/procedures/mpt_cc_procedures.h"

struct OS_Message;

// Request flags (MPT_Common::requestFlags).
inline constexpr uint16_t MPT_REQ_OPEN = 0x0001;
inline constexpr uint16_t MPT_REQ_TRANSMITTED = 0x0002;
inline constexpr uint16_t MPT_REQ_EXTENDED = 0x0004;       // an extended address follows
inline constexpr uint16_t MPT_REQ_EXTENDED_SENT = 0x0008;
inline constexpr uint16_t MPT_REQ_CANCEL_WANTED = 0x0010;
inline constexpr uint16_t MPT_REQ_CANCEL_SENT = 0x0020;
inline constexpr uint16_t MPT_REQ_ACKNOWLEDGED = 0x0040;
inline constexpr uint16_t MPT_REQ_SHORT_PSTN = 0x0080;
inline constexpr uint16_t MPT_REQ_DIVERSION_TARGET = 0x0100;
inline constexpr uint16_t MPT_REQ_HELD = 0x0200;           // held after ACKV
inline constexpr uint16_t MPT_REQ_PRIORITY = 0x0400;
inline constexpr uint16_t MPT_REQ_DIVERSION_DATA = 0x0800;

// The application's request records (big-endian images, carried in the
// request messages from byte 8 on; offsets from the start of the record).
// Call 0x1031, data 0x1032, status 0x1033 and diversion 0x1037 share the
// address part; the status-to-system request 0x103D has its selector and
// the packed address only.
inline constexpr uint32_t MPT_REQ_FIRST_WORD_AT = 0;      // u32: diversion kind (0: with data); 0x103D: selector
inline constexpr uint32_t MPT_REQ_DIVERSION_TYPE_AT = 4;  // diversion type byte (0x1037)
inline constexpr uint32_t MPT_REQ_ADDRESS_KIND_AT = 8;    // u32: 1 individual, 3 PABX, 4 short PSTN, 5 PSTN
inline constexpr uint32_t MPT_REQ_ADDRESS_AT = 12;        // packed address: u32 format, u32 value
inline constexpr uint32_t MPT_REQ_SHORT_NUMBER_AT = 20;   // u16
inline constexpr uint32_t MPT_REQ_SHORT_FLAGS_AT = 22;    // bit 0 -> bit 48, bit 1 -> bit 47
inline constexpr uint32_t MPT_REQ_DIGIT_COUNT_AT = 23;    // up to 32
inline constexpr uint32_t MPT_REQ_DIGITS_AT = 24;         // 16 bytes BCD, first digit in the high nibble
inline constexpr uint32_t MPT_REQ_LEVEL_AT = 40;          // level byte (bit 44 of RQS/RQE)
inline constexpr uint32_t MPT_REQ_OPTION_WORD_AT = 52;    // u16 (the call flags of a call request)
inline constexpr uint32_t MPT_REQ_OPTION_BYTE_AT = 54;    // call option byte; the status number of 0x1033
inline constexpr uint32_t MPT_REQ_DATA_RECORD_AT = 56;    // 0x1032: the application data record image
inline constexpr uint32_t MPT_REQ_OWN_SIDE_AT = 56;       // 0x1037: packed own-side address
inline constexpr uint32_t MPT_REQ_DIGITS_MAX = 32;

// Address kinds of a request.
inline constexpr uint32_t MPT_ADDRESS_INDIVIDUAL = 1;
inline constexpr uint32_t MPT_ADDRESS_PABX = 3;
inline constexpr uint32_t MPT_ADDRESS_SHORT_PSTN = 4;
inline constexpr uint32_t MPT_ADDRESS_PSTN = 5;

// Idents a request sends in place of the called ident (with the gateway
// idents of mpt_cc_procedures.h).
inline constexpr uint16_t MPT_IDENT_DIVERSION = 8187;
inline constexpr uint16_t MPT_IDENT_ALL_CALL = 8191;

// Request codeword kinds.
inline constexpr uint32_t MPT_SEND_RQS = 32;
inline constexpr uint32_t MPT_SEND_RQX = 33;
inline constexpr uint32_t MPT_SEND_RQT = 34;
inline constexpr uint32_t MPT_SEND_RQE = 35;
inline constexpr uint32_t MPT_SEND_RQR = 36;
inline constexpr uint32_t MPT_SEND_RQQ = 37;
inline constexpr uint32_t MPT_SEND_RQC = 38;

// The category of the cancel (RQX) attempt.
inline constexpr uint8_t MPT_CATEGORY_CANCEL = 0x04;

extern "C" {
// Fills the request fields for the codeword kind (32..38) from the
// application's request message; returns the codeword kind.
uint32_t MPT_ComposeRequest(uint32_t kind, const OS_Message* msg);
void MPT_OutgoingOnCodeword(OS_Message* msg);
void MPT_OutgoingOnTimer(uint32_t event);
// Message 0x1035.
void MPT_CancelOutgoingRequest(OS_Message* msg);
void MPT_StartCallAnswerWait(void);
void MPT_RequestAccepted(void);
}
