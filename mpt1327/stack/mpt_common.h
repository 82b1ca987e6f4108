// The common state of the "MPT task": the counters, marks and flags that the
// dispatcher, the codeword decoder, the receive actions and the procedures
// share, and the decoded-message record. One instance, MPT_CommonState.
//
// A plain struct on purpose: the task, dispatcher and procedures add their
// fields here as they are built. All fields are 0 at start.
//
// The decoded-message record is a byte image (MPT_DECODED_BYTES): numbers of
// up to 8 bits take one byte, numbers of 9 to 16 bits two bytes with the most
// significant byte first, bit strings (width / 8 + 1) bytes right-aligned.
// Read and write it only through the MPT_Decoded* helpers, never as native
// integers: a 4-bit field extracted into a 16-bit place lands in its first
// byte, and the receive actions that need it move it into the low byte.
#pragma once

#include <cstdint>

#include "system/os_ptr32.h"
#include "system/util_bits.h"

struct OS_Timer;

inline constexpr uint32_t MPT_DECODED_BYTES = 128;
inline constexpr uint32_t MPT_KIND_NONE = 255;  // message kind of an unrecognised codeword
inline constexpr uint32_t MPT_SHORT_DATA_BYTES = 100;  // short-data reassembly buffer

struct MPT_Common {
    // Low word of the millisecond clock when the last codeword arrived.
    uint32_t lastCodewordTime;
    // Codewords received since the procedures started, and the count from
    // which (with the limit switch on) codewords other than a GTC are decoded
    // as the all-zero GTC substitute.
    uint16_t codewordCounter;
    uint16_t codewordCountLimit;
    uint8_t badAppended;           // appended data codewords that failed or were out of place
    uint8_t statusFlagsA;          // bit 0 system differs, bit 1 category refused, bit 2 channel differs
    uint8_t currentCodewordFlags;  // copy of the flags byte of the codeword message being handled
    uint8_t addressCheck;          // result bits of the last address comparison
    uint8_t slotCodewordCounter;   // control-channel codewords; even = first codeword of a slot
    uint8_t statusFlagsB;          // bit 1 slot countdown running, bit 2 system mismatch reported
    uint8_t messageReceived;       // 1 for every codeword handled, cleared by the message actions
    uint8_t ccProceduresEnabled;   // 1 while control-channel procedures are allowed
    uint8_t notStarted;            // 1 until the start message is handled, again after the stop
    uint8_t alohaFrameLength;      // slots in the current random-access frame (0 = none)
    uint8_t frameSlotCounter;      // slots counted in that frame
    uint8_t appendedExpected;      // data codewords still belonging to the current message
    uint8_t limitSwitch;           // non-zero: the codeword-count limit applies
    uint8_t appendedReceived;      // data codewords received for the current message
    uint8_t previousStatus;        // status copied when each message is dispatched
    // Bit 0: hunting (not on an acquired control channel; only the
    // control-channel system codewords are classified). Also written by the
    // acquisition machine in the "CP task": one byte, each bit change under
    // the scheduler lock. Bit 1: a registration is in progress.
    uint8_t status;
    // The common channel-mode byte. Bit 0: a data call runs on the traffic
    // channel (only the rows marked for data mode are classified there).
    uint8_t channelMode;
    // Receiver: bit 0 awaiting a sync word, bit 1 synchronised (set back to
    // 1 each time reception restarts).
    uint8_t receiveMode;
    uint8_t receiverArmed;  // 1 once the receiver has been re-armed

    // Marks the received-message actions leave for the procedures.
    uint8_t addressedMark;     // the message just received is addressed to this radio
    uint8_t frameAddressed;    // the ALOHA that opened the frame addressed this radio
    uint8_t randomAccessWait;  // slots from the ALOHA's wait field
    uint8_t accessMask;        // request categories the current ALOHA frame admits
    uint8_t frameFunction;     // function field of the last ALOHA (5 when the slot count restarts)
    uint8_t digitCount;        // digits held up to the first terminator
    uint8_t digitBuffer[16];   // one digit per nibble, first digit in the high nibble
    uint8_t callParameter;     // from BCAST CALL PARS (starts as the personality's default)
    uint8_t callBit37Clear;
    uint8_t callBit38Set;
    uint8_t ackFunction;     // function field of the last acknowledgement
    uint8_t ahyAnswerMark;   // cleared by every AHY
    uint8_t extendedCount;   // appended count of the last extended header
    uint8_t extendedMark;    // its bit M
    uint8_t shortDataMark;   // set while the radio's own short-data request runs

    // Procedure timers A and B (expiry: timer events 10 and 11), and the
    // personality value the procedure start keeps.
    OS_Ptr32<OS_Timer> procTimerA;
    OS_Ptr32<OS_Timer> procTimerB;
    uint8_t parameter92429;

    // The short-data reception state (received-message actions): added by
    // that module below this line.

    // The pending call request the GTC action reads: request flags (bit 9:
    // held after ACKV, waiting for a GTC), and the prefix and ident 1 sent.
    uint16_t requestFlags;
    uint8_t requestPrefix;
    uint16_t requestIdent1;
    uint16_t requestIdent2;

    // Random access: non-zero while the received system identity differs
    // from the wanted one (no request goes out), the normal-access flag
    // (requests of a normal category may be sent: the ALOHA action copies
    // the frame-addressed mark into it), and the mark of a slot in which the
    // radio has already transmitted.
    uint8_t systemMismatchBar;
    uint8_t normalAccess;
    uint8_t slotUsed;

    // The wanted system of the registration, set when one starts: its
    // identity code and the code's three personality-defined fields. The
    // first field is the area value.
    uint16_t wantedCode;
    uint16_t wantedArea;     // field 1
    uint16_t wantedField2;   // field 2 (the second area field)
    uint16_t wantedField3;   // field 3

    // The call in hand, shared by the call procedures. Call flags: bit 6
    // ident 1 was a group of the radio, bit 7 the all-call ident, bit 10
    // ident 2 was 8186, bit 13 emergency. Call option byte: from the
    // radio's own call request (bit 6 read by the incoming offer). Call-info
    // pending: the application is still owed the incoming call's
    // information. Traffic-channel flags: bit 3 data call as sender.
    uint16_t callFlags;
    uint8_t callOptions;
    uint8_t dataCallMark;
    uint8_t callInfoPending;
    uint8_t trafficFlags;

    // Short-data reception. State: 0 a new message, 2 first codeword of a
    // segment, 3..5 its second to fourth codeword. Flags: bit 0 more
    // segments announced, bit 1 reception running, bit 2 first segment
    // expected, bit 5 kept across messages, bit 6 aborted. Second flags
    // byte: bit 3 the segment carries a header. Result: 1 segment running
    // or repeated, 3 error.
    uint32_t shortDataState;
    uint8_t shortDataFlags;
    uint8_t shortDataFlags2;
    uint32_t shortDataResult;
    uint8_t shortDataSequence;  // sequence number of the segment being received
    uint8_t shortDataFormat;    // 3-bit header field
    uint8_t shortDataField6;    // 6-bit header field
    uint8_t shortDataBitA;      // 1-bit header field of the first codeword
    uint8_t shortDataBitB;      // 1-bit header field of the third codeword
    uint16_t shortDataTotalBits;
    // The reassembly: segment buffer to reassembly buffer; its destination
    // bit is the next free bit of the buffer.
    UTIL_CopyBitsJob shortDataJob;
    uint8_t shortDataBuffer[MPT_SHORT_DATA_BYTES];

    // The saved GTC of the control-channel procedures: the parties and the
    // channel of the call the radio goes to (read by the traffic-channel
    // procedure). GTC prefix and ident 1 are the called address, the caller
    // prefix and GTC ident 2 the caller; the address result is the GTC's
    // (2 after an inter-prefix pair).
    uint8_t gtcPrefix;
    uint8_t callerPrefix;
    uint16_t gtcIdent1;
    uint16_t gtcIdent2;
    uint16_t gtcChannel;
    uint8_t gtcAddressResult;
    uint8_t gtcDataBit;
    uint32_t lastHeadResult; // the result answered to the last individual HEAD

    // The outgoing request: its call kind (MPT_CALL_KIND_*, 0 none) and the
    // called ident (8191 for an all-call); the called prefix and the ident 1
    // actually sent are requestPrefix and requestIdent1 above.
    uint8_t callKind;
    uint16_t calledIdent;
    // ---- outgoing call start and requests: their further fields here
    // The request codeword as composed (the attempt's copy is sent). The
    // request's stored dialled digits: BCD, two per byte, the first digit in
    // the high nibble, after an odd last digit 0xF, the rest 0xFF; and their
    // count. The short PSTN number and its flags (bit 0 goes to bit 48 of
    // the request, bit 1 to bit 47). The diversion target sent as the
    // extended address of a diversion request (flag bit 8). The
    // acknowledgement mark (an ACKI with bit 44 clear was seen) and the
    // request-kind mark (the data request carried data kind 8), both
    // cleared at each request start.
    uint8_t requestCodeword[6];
    uint8_t requestDigits[16];
    uint8_t requestDigitCount;
    uint16_t requestShortNumber;
    uint8_t requestShortFlags;
    uint8_t diversionPrefix;
    uint16_t diversionIdent;
    uint8_t ackIntermediateMark;
    uint8_t dataKind8Mark;

    // The traffic channel: the pressel-on enable byte (MAINT pressel-on may
    // be sent) and the interrupted mark.
    uint8_t presselOnEnable;
    uint8_t interruptedMark;
    // ---- traffic channel: its further fields here

    // Standard data: data flags (bit 0 exchange open, bit 1 the radio sends,
    // bit 2 sending, bit 3 waiting to be sent, bit 4 waiting for an answer,
    // bit 5 receive window open, bit 6 damaged, bit 7 repeat seen, bit 8
    // DACKDN 0 received, bit 9 selective answers, bit 10 sender role), data
    // mode (bit 0 receiver, bit 1 group call, bit 3 second copy, bit 4 answer
    // deferred, bit 5 no answers) and the retry counter.
    uint16_t dataFlags;
    uint8_t dataMode;
    uint8_t dataRetries;
    // ---- standard data: its further fields here

    // ---- short data sending: its fields here

    // The decoded-message record; the message kind (32 bits) is its first
    // field. Offsets: MPT_DecodedField (mpt1327/stack/mpt_kinds.h).
    uint8_t decoded[MPT_DECODED_BYTES];
};

extern "C" {
extern MPT_Common MPT_CommonState;

// Decoded-record access (offsets within the record; a read or write past
// its end is a fatal stop).
uint8_t MPT_DecodedU8(uint32_t offset);
uint16_t MPT_DecodedU16(uint32_t offset);  // most significant byte first
uint32_t MPT_DecodedU32(uint32_t offset);  // most significant byte first
void MPT_SetDecodedU8(uint32_t offset, uint8_t value);
void MPT_SetDecodedU16(uint32_t offset, uint16_t value);
void MPT_SetDecodedU32(uint32_t offset, uint32_t value);
void MPT_ClearDecoded(void);

// The message kind of the last classified codeword (MPT_KIND_NONE when it was
// not recognised).
uint32_t MPT_GetMessageKind(void);
void MPT_SetMessageKind(uint32_t kind);
}

// The names the codeword classifier and the trunking core use for the status
// byte (bit 0 hunting) and the common channel-mode byte (bit 0 data mode):
// the bytes themselves, not copies.
inline uint8_t& MPT_CcFilterFlag = MPT_CommonState.status;
inline uint8_t& MPT_TcFilterFlag = MPT_CommonState.channelMode;
