// The outgoing call requests of the "MPT task" in the Outgoing call state:
// the request codeword composed from the application's request (RQS, RQE,
// RQT, RQQ, RQC; RQX to cancel), the answers to the system's ahoys (AHY,
// AHYQ, AHYX, AHYC, with SAMIS or short data when an AHYC asks for them),
// the acknowledgements by call kind, the request's timer events and the
// cancel. The codeword handling (MPT_OutgoingOnCodeword) is in
// mpt_out_answers.cpp, the rest in mpt_out_requests.cpp.
#pragma once

#include <cstdint>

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
