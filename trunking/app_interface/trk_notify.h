// The upper edge of the trunking core.
//
// Notifications: the trunking layers tell the trunked application what
// happened. Each packs its arguments into a fixed record (a big-endian
// image, the gaps between the fields zeroed) and hands it to a poster of
// the application, which copies it into a call-message for the "PERS task";
// the caller may reuse its arguments at once. They run in the caller's task
// (the "MPT task", the "CP task" or the "PERS task").
//
// Settings from the application: each posts a call-message to the "CP task",
// which owns the core's state.
//
// Screen support: dialled text to a trunked address and back, synchronous in
// the screens' task, touching no trunking state.
#pragma once

#include <cstdint>

#include "mpt1327/stack/trk_address.h"

struct TRK_AddressEntry;

// Carried unchanged: the call descriptor, the call block, the data block
// (its first word the data kind), as the trunking layers built them.
inline constexpr uint32_t TRK_CALL_DESCRIPTOR_BYTES = 52;
inline constexpr uint32_t TRK_CALL_BLOCK_BYTES = 178;
inline constexpr uint32_t TRK_DATA_BLOCK_BYTES = 184;
// An address pair in a record: u32 format, u32 packed address.
inline constexpr uint32_t TRK_ADDRESS_PAIR_BYTES = 8;
// The text field of the text-message record.
inline constexpr uint32_t TRK_TEXT_FIELD_BYTES = 32;
// The coding of 16-bit texts.
inline constexpr uint32_t TRK_TEXT_CODING_16BIT = 5;
// The report type of the status-report block.
inline constexpr uint32_t TRK_STATUS_REPORT_TYPE = 7;
inline constexpr uint32_t TRK_SITE_PARAMS_BYTES = 16;
inline constexpr uint32_t TRK_EXCLUDE_RECORD_BYTES = 40;
inline constexpr uint32_t TRK_REQUEST_ID5_BYTES = 28;
inline constexpr uint32_t TRK_ADDRESS_LIST88_BYTES = 88;
inline constexpr uint32_t TRK_ADDRESS_LIST448_BYTES = 448;

// Reports.
inline constexpr uint32_t TRK_ERR_FORMAT_SIZE = 59;  // formatting into no room

// Results of TRK_ParseDialledAddress.
inline constexpr uint8_t TRK_DIAL_PARSED = 0;
inline constexpr uint8_t TRK_DIAL_INCOMPLETE = 1;
inline constexpr uint8_t TRK_DIAL_NOT_ADDRESS = 2;

// A dialled address as the screens hold it (an in-memory record, never
// stored or sent).
struct TRK_DialledAddress {
    uint8_t format;  // handed to the formatters (0 after parsing)
    uint8_t spare1;
    uint16_t prefix;
    uint16_t ident;
    uint8_t spare6;
    uint8_t group_flag;  // the parser's flag bits 5 and 4 both set
    uint32_t call_kind;  // 1: flag bits 1-3 are 1..3; 2: they are 4; else 0
    uint16_t first_value;
    uint8_t second_value;
    uint8_t flag5;  // the parser's flag bit 5
    uint8_t valid;  // 1 after a successful parse
    uint8_t spare17[3];
};
static_assert(sizeof(TRK_DialledAddress) == 20);

extern "C" {
// ---- notifications to the application
// Service event code 0..22.
void TRK_NotifyServiceEvent(uint32_t code);
void TRK_NotifyIncomingCall(uint8_t kind, uint8_t value, const uint8_t* descriptor, const TRK_PackedAddress* pair,
                            uint16_t a, uint8_t b, uint8_t c);
// A mode request: 0 is sent only while option byte D bit 0 is clear (and
// sets it, and tells call processing 1), 1 only while it is set (and clears
// it, and tells call processing 0); 2 and above always, changing nothing.
void TRK_NotifyModeRequest(uint32_t request);
// The second mode request: 0 only while bit 3 is clear (and sets it), 1 only
// while it is set (and clears it); other requests are never sent.
void TRK_NotifyModeRequest8(uint32_t request);
// A received text of length bytes (null: none); 16-bit characters with
// coding 5. At most 31 bytes (30 with 16-bit characters) are carried, up to
// the first zero character, and followed by a zero character.
void TRK_NotifyTextMessage(const uint8_t* text, uint32_t length, const TRK_PackedAddress* pair, uint16_t value,
                           uint32_t coding);
void TRK_NotifyCallStatus(uint32_t status, const TRK_PackedAddress* pair);
void TRK_NotifyCallInfo(uint32_t kind, uint32_t value, const uint8_t* call_block, uint16_t a,
                        const TRK_PackedAddress* pair);
void TRK_NotifyAddressPairs(uint16_t a, uint32_t b, const TRK_PackedAddress* pair_a,
                            const TRK_PackedAddress* pair_b);
void TRK_NotifyListEvent(uint16_t kind, const uint8_t* descriptor, uint8_t value);
void TRK_NotifyDataMessage(const uint8_t* descriptor, uint16_t value, const uint8_t* data_block, uint32_t flag);
void TRK_NotifyCallerAddress(const TRK_PackedAddress* pair, uint8_t flags, uint8_t value);
void TRK_NotifyAddressEvent(const TRK_PackedAddress* pair, uint32_t value);
void TRK_NotifyTimingParams(uint8_t first_count, uint8_t second_count, uint8_t flag);
void TRK_NotifyStunRequest(uint32_t state);
// Four u32 words (a big-endian image), each a parameter or 0xFFFF.
void TRK_NotifySiteParams(const uint8_t* record);
void TRK_NotifyStatusReportData(const uint8_t* descriptor, const uint8_t* data_block);
void TRK_NotifyAck(const TRK_PackedAddress* pair, uint32_t value, uint8_t b);
// Call progress code 0..11.
void TRK_NotifyCallProgress(uint32_t code);
void TRK_NotifyPeerEvent(uint8_t flag, const TRK_PackedAddress* pair, uint16_t value);
// A network bearer's group list: count entries (at most 16 taken) of 28
// bytes {u32 group id, 22-character name, u8 selected}.
void TRK_NotifyTalkgroupList(const uint8_t* entries, uint32_t count);
// 40 bytes passed on unchanged (the last word's upper half the channel).
void TRK_NotifyExcludeRecord(const uint8_t* record);

// ---- direct posts to the "PERS task"
// The registration result byte, to the application's registration handler;
// nothing when the last hunt was a resume hunt (procedure 2).
void TRK_NotifyRegistered(uint8_t result);
void TRK_PostCallEndToApp(void);
// The 28-byte record {u32 value, 20 bytes, u32 completion callback}.
void TRK_PostRequestId5(const uint8_t* record);
void TRK_NotifyAddressList88(const uint8_t* record);
// The same record posted as a fixed entry of the application's list.
void TRK_PostFixedEntry(const uint8_t* record88);
// 16 entries of 28 bytes.
void TRK_NotifyAddressList448(const uint8_t* record);
// The default result of operations that have nothing to report: 0.
uint8_t TRK_EmptyResult(void);

// ---- settings from the application (run in the "CP task")
// Loads the network's record; the persisted current state is read the first
// time; a trace switch word never set becomes the network's option flags;
// the paced signalling is set up; the mode override is cleared.
void TRK_PostSelectNetwork(uint8_t index);
void TRK_PostSetTraceSwitch(uint32_t word);
// off non-zero: console tracing off; otherwise on, with the trace length
// limit.
void TRK_PostConsoleTrace(uint32_t off, uint32_t limit);
// A heap array of count entries becomes the application's address list (its
// ownership passes with the post); the previous one is freed.
void TRK_PostAddressList(TRK_AddressEntry* entries, uint32_t count);
void TRK_PostAppOptionByte(uint8_t value);
void TRK_PostCallRequestOption(uint8_t value);

// ---- screen support
// TRK_DIAL_PARSED, TRK_DIAL_INCOMPLETE (the parser answered 2 or 3) or
// TRK_DIAL_NOT_ADDRESS; the record is zeroed first.
uint8_t TRK_ParseDialledAddress(const char* text, TRK_DialledAddress* record);
// The call kind and the two flags from the parser's flag word.
void TRK_DecodeAddressFlags(TRK_DialledAddress* record, uint16_t flags);
// Kinds 2 and 3 of a valid record give text (numeric or dial form); any
// other leaves out empty. A size of 0 is reported and touches nothing.
void TRK_FormatDialledAddress(const TRK_DialledAddress* record, uint32_t kind, bool numeric, char* out,
                              uint8_t size);
void TRK_FormatCallAddress(uint16_t a, uint16_t b, uint32_t flags, char* out, uint8_t size);
bool TRK_IsSelectionIdValid(uint32_t id);
// The link state a network command sets: 0 stunned, 1 revived, 2 killed;
// the application's stun request (TRK_NotifyStunRequest) takes the same
// values.
void TRK_NotifyLinkState(uint32_t state);
}
