// The Tier III request entry points: the table of 29 operations through
// which the trunked application asks for calls, answers, cancels, talk,
// call options and transmit interrupts. Most operations queue a job on the
// Tier III job queue and do their work in the job's completion, when the
// queue gives the job its turn on the control channel. Everything runs in
// the "CP task"; while call control is stopped the job operations return
// without effect.
#pragma once

#include <cstdint>

struct T3_CallRequest;

// Copied lengths of the request records that only this module queues (the
// call requests' lengths are in t3_uplink.h).
inline constexpr uint16_t T3_REQLEN_WORD = 4;         // answer, cancel, transmit, call parameter
inline constexpr uint16_t T3_REQLEN_DATA_MESSAGE = 32;
inline constexpr uint16_t T3_REQLEN_OPTION_BITS = 2;
inline constexpr uint16_t T3_REQLEN_OPTION_BYTE = 1;  // call mode, option byte B
inline constexpr uint16_t T3_REQLEN_CORE_EVENT = 8;
inline constexpr uint16_t T3_REQLEN_ADDRESS_LIST = 64;

// Transmit request kinds (T3_TransmitRequest).
inline constexpr uint32_t T3_TX_TALK = 0;
inline constexpr uint32_t T3_TX_CALL_CONTROL = 2;
inline constexpr uint32_t T3_TX_CANCEL = 3;

// Messages of the transmit arbitration (to the "CP task").
inline constexpr uint16_t T3_MSG_TX_ARBITRATION = 0x102F;
inline constexpr uint16_t T3_MSG_TX_ARBITRATION_END = 0x1030;

// Fatal stops.
inline constexpr uint32_t T3_ERR_REQUEST_NO_RECORD = 1121;
inline constexpr uint32_t T3_ERR_OPTION_NO_ARGUMENT = 1122;
inline constexpr uint32_t T3_ERR_TRANSMIT_NO_KIND = 1123;

extern "C" {

// One request operation: the caller's request record; the answer is 0
// except where an operation gives a result (slot 27).
typedef uint32_t T3_RequestOp(const void* record);
inline constexpr uint32_t T3_REQUEST_OPS = 29;
struct T3_RequestOpTable {
    T3_RequestOp* op[T3_REQUEST_OPS];
};
extern const T3_RequestOpTable T3_RequestOps;

// Slot numbers.
enum : uint32_t {
    T3_REQ_VOICE = 0,
    T3_REQ_PACKET_DATA = 1,
    T3_REQ_ANSWER = 2,
    T3_REQ_CANCEL = 3,
    T3_REQ_DATA_MESSAGE = 4,
    T3_REQ_SHORT_DATA = 5,
    T3_REQ_SHORT_DATA_REPORT = 6,
    T3_REQ_POLL = 7,
    T3_REQ_STATUS = 8,
    T3_REQ_PRESET_STATUS = 9,
    T3_REQ_MAKER_SERVICE = 10,
    T3_REQ_DIVERSION = 11,
    T3_REQ_DIVERSION_CANCEL = 12,
    T3_REQ_CORE_EVENT = 13,
    T3_REQ_OPTION_BITS_A = 14,
    T3_REQ_CALL_MODE = 15,
    T3_REQ_OPTION_BYTE_B = 16,
    T3_REQ_CALL_PARAM = 17,
    T3_REQ_TRANSMIT = 18,
    T3_REQ_CANCEL_2 = 19,
    T3_REQ_TX_ARBITRATION = 20,
    T3_REQ_TX_ARBITRATION_END = 21,
    T3_REQ_OWN_ALIAS = 22,
    T3_REQ_LOCATION = 23,
    T3_REQ_REGISTRATION_SERVICE = 24,
    T3_REQ_TX_INTERRUPT = 25,
    T3_REQ_TX_INTERRUPT_PARAMS = 26,
    T3_REQ_LEVEL_CHECK = 27,
    T3_REQ_ADDRESS_LIST = 28,
};

// A procedure action of the outgoing procedures.
typedef bool T3_RequestAction(const T3_CallRequest* request);

// Completion of a call request: start the action when a call may start,
// else outcome 3 to the listeners. A missing record is a fatal stop.
void T3_OnRequestJob(const void* request, T3_RequestAction* action);
// The voice request's completion (the radio may be held by a conventional
// data exchange of the DMR services).
void T3_OnVoiceRequestJob(void* request);
// Whether a call may start now (tells the application when not).
bool T3_CanStartCall(void);
// The cancel job's completion, by call state.
void T3_OnCancelJob(void* unused);
// A transmit request (kind 0 talk, 2 on behalf of call control, others
// cancel); the answer goes back to the job queue. Null is a fatal stop.
uint32_t T3_TransmitRequest(const uint32_t* kind);
// The transmit-interrupt request (its argument record goes to the exchange).
void T3_RequestTransmitInterrupt(const void* request);
// Stores {permitted flag, kind byte}; the flag is cleared for special
// targets of the current call.
void T3_SetTransmitInterruptParams(const uint8_t* request2);

// The trunked application's call request block as it hands it to request
// slots 0 and 1 (60 bytes, big-endian image; the MPT1327 layer reads the
// same block): u32 request kind, u32 sub-kind, u32 address kind at 8; for
// address kind 1 the packed address {u32 format at 12, u32 value at 16};
// for the number kinds 3 and 5 the digit count (byte 23) and the digits two
// a byte, high nibble first, from 24; the u16 flags word at 52, the call
// option byte at 54 and the u32 priority flag at 56.
inline constexpr uint32_t T3_APP_BLOCK_BYTES = 60;
inline constexpr uint32_t T3_APP_BLOCK_ADDRESS_KIND_AT = 8;
inline constexpr uint32_t T3_APP_BLOCK_FORMAT_AT = 12;
inline constexpr uint32_t T3_APP_BLOCK_VALUE_AT = 16;
inline constexpr uint32_t T3_APP_BLOCK_DIGIT_COUNT_AT = 23;
inline constexpr uint32_t T3_APP_BLOCK_DIGITS_AT = 24;
inline constexpr uint32_t T3_APP_BLOCK_DIGITS_MAX = 2 * (T3_APP_BLOCK_BYTES - 8 - T3_APP_BLOCK_DIGITS_AT);
inline constexpr uint32_t T3_APP_BLOCK_FLAGS_AT = 52;

// Reads the application's call block into the request record the procedure
// actions read: the address kind, the unit address (its value, masked to 24
// bits, is the target) or the number's digits (at most 31), the flags word.
// Null gives null (the job's fatal stop stays the completion's).
const T3_CallRequest* T3_RequestFromAppBlock(const void* block60, T3_CallRequest* out);

// The application's other request blocks (big-endian images, each built by
// the trunked application's converter of its slot). Most begin with the
// call block's head: the 52-byte target block and the u16 flags word at 52.
// - data part (slots 5, 10, 23): u32 data kind, then the data bytes; for
//   the 184-byte part the u16 byte count at +180 and the u16 count of bits
//   used in the last byte at +182.
inline constexpr uint32_t T3_APP_DATA_PART_AT = 56;
inline constexpr uint32_t T3_APP_DATA_BYTES_MAX = 176;
inline constexpr uint32_t T3_APP_DATA_COUNT_AT = T3_APP_DATA_PART_AT + 4 + T3_APP_DATA_BYTES_MAX;
inline constexpr uint32_t T3_APP_DATA_USED_BITS_AT = T3_APP_DATA_COUNT_AT + 2;
// - slot 4, the data block of a terminal data call (32 bytes): the address
//   pair {u32 format, u32 value}, u32 mode at 8, u16 at 12, u8 at 14, the
//   8-byte header at 16, u16 length at 24, u32 data (heap copy) at 28.
inline constexpr uint32_t T3_APP_DATA_BLOCK_BYTES = 32;
// - slot 6, the second-address request (116 bytes): head, the second
//   address block at 56 {u32 valid, u32 format, u32 value}, two request
//   words at 108 and 112.
inline constexpr uint32_t T3_APP_SECOND_VALUE_AT = 64;
inline constexpr uint32_t T3_APP_SECOND_WORDS_AT = 108;
// - slot 7, the short status (16 bytes): the target's address pair {u32
//   format, u32 value}, the u32 type word at 8 (the sub-kind), u32 priority.
inline constexpr uint32_t T3_APP_SHORT_STATUS_VALUE_AT = 4;
inline constexpr uint32_t T3_APP_SHORT_STATUS_TYPE_AT = 8;
// - slot 8, the status (84 bytes): head, the status byte at 54, u32
//   priority at 56, two words, the 15-character status text at 68.
inline constexpr uint32_t T3_APP_STATUS_AT = 54;
// - slot 9, the periodic request (20 bytes): two request words (the second
//   the address), the u32 value at 8 (non-zero: the selected preset), u32
//   priority, u32 time word.
inline constexpr uint32_t T3_APP_PERIODIC_ADDRESS_AT = 4;
inline constexpr uint32_t T3_APP_PERIODIC_VALUE_AT = 8;
// - slot 10, the report request (244 bytes): the target block, the u32
//   word at 52 (the sub-kind), the data part at 56, u32 priority at 240.
inline constexpr uint32_t T3_APP_REPORT_WORD_AT = 52;
// - slot 11, the modification (76 bytes): u32 word at 0 (0: divert to the
//   target), the flags byte at 4, two words, the target block at 16 with
//   the flags word at 68.
inline constexpr uint32_t T3_APP_MODIFY_FLAGS_AT = 4;
inline constexpr uint32_t T3_APP_MODIFY_TARGET_AT = 16;
// - slot 23, the extended data request (228 bytes): head, the 168-byte
//   data part at 56 (u32 data kind, then the data), u32 word at 224.
inline constexpr uint32_t T3_APP_EXT_DATA_WORD_AT = 224;
// - slot 13, the answer (8 bytes): u32 new-call flag, u16 value at 4.
inline constexpr uint32_t T3_APP_ANSWER_VALUE_AT = 4;

// The request table the Tier III mode record hands the trunked
// application: T3_RequestOps with every slot whose argument is one of the
// application's request blocks reading it through its conversion (slots 0
// and 1 the call block, 4-11, 13 and 23); the slots of a single byte, a
// byte pair, a text or a word in the caller's own byte order (2, 12, 14-18,
// 20, 22, 26-28) and those without argument take the argument as it is, and
// slot 24 takes the trunking core's list-event bytes as they come.
extern const T3_RequestOpTable T3_AppRequestOps;
uint32_t T3_RequestAppVoiceCall(const void* block60);
uint32_t T3_RequestAppPacketDataCall(const void* block60);

// The operations named by the table that callers also reach directly.
uint32_t T3_RequestVoiceCall(const void* request60);
uint32_t T3_RequestPacketDataCall(const void* request60);
uint32_t T3_RequestCancel(const void* unused);
uint32_t T3_RequestDataMessage(const void* request32);
// The other job operations of the table, each with its request record as
// the slot receives it (answer 0).
uint32_t T3_RequestAnswer(const void* word4);
uint32_t T3_RequestShortData(const void* request248);
uint32_t T3_RequestShortDataReport(const void* request116);
uint32_t T3_RequestPoll(const void* request16);
uint32_t T3_RequestStatus(const void* request84);
uint32_t T3_RequestPresetStatus(const void* request20);
uint32_t T3_RequestMakerService(const void* request244);
uint32_t T3_RequestDiversion(const void* request76);
uint32_t T3_RequestDiversionCancel(const void* request1);
uint32_t T3_RequestSetOptionBitsA(const void* bytes2);
uint32_t T3_RequestSetCallMode(const void* byte1);
uint32_t T3_RequestSetOptionByteB(const void* byte1);
uint32_t T3_RequestSetCallParam(const void* word4);
uint32_t T3_RequestTransmit(const void* kind4);
uint32_t T3_RequestLocationData(const void* request232);
uint32_t T3_RequestRegistrationService(const void* request24);
// The transmit arbitration: message 0x102F (the request's first byte) and
// event 0x1030 to the "CP task".
uint32_t T3_PostTransmitArbitration(const void* request);
uint32_t T3_PostTransmitArbitrationEnd(const void* unused);
// The packet-data bearer's jobs: the data message (32 of the send
// request's 36 bytes are copied), the packet-data call, the cancel.
void T3_PdSendJob(const void* sendRequest36);
void T3_PdActivateJob(const void* callEvent60);
void T3_PdReleaseJob(void);

// ---- tests
// The packet-data jobs by number: 31 the data message, 29 the packet-data
// call, 10 the cancel.
inline constexpr uint32_t T3_PD_JOB_SEND = 31;
inline constexpr uint32_t T3_PD_JOB_ACTIVATE = 29;
inline constexpr uint32_t T3_PD_JOB_RELEASE = 10;
// Jobs 31, 29 and 10 asked for since the forget (the request table's view:
// while call control is stopped they are asked but not queued); the copied
// bytes of the last send request (32 of 36, the rest zeroed) or call event
// record (60 bytes) to out (null: not copied).
uint32_t T3_PdJobsForTest(uint32_t job, uint8_t* out);
// Forgets the packet-data listeners and consumer of call control, the
// request table's counts and the status reporting's records.
void T3_PdDoubleResetForTest(void);
// Requests asked of a job slot since the forget (also those refused while
// call control is stopped), and the bytes its job copies of the last one
// (up to size; the rest of out zeroed).
uint32_t T3_RequestJobsForTest(uint32_t slot, uint8_t* out, uint32_t size);
void T3_RequestsForgetForTest(void);
}
