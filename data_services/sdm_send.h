// The message-send service: one short data message at a time on a channel
// of data-signalling type 1, built as a frame of 16-bit words and handed to
// the "CP task" as 0x180A through the request-slot service; it optionally
// waits for the delivery acknowledgement under a timer and reports the
// outcome to the sender's RDS_ResultCallbacks. On channels of system type 6
// the destination is a decimal unit number and the air side's confirmation
// is the acknowledgement. The receive side turns received message frames
// into the "s" text frame and keeps the address of the last address block.
// Everything runs in the "PERS task".
#pragma once

#include <cstdint>

#include "data_services/rds_requests.h"

// Service states.
inline constexpr uint32_t SDM_STATE_DISABLED = 0;
inline constexpr uint32_t SDM_STATE_IDLE = 1;
inline constexpr uint32_t SDM_STATE_SENDING = 3;
inline constexpr uint32_t SDM_STATE_WAITING = 4;

// Codes reported through the refused and failed slots.
inline constexpr uint32_t SDM_CODE_NOTHING = 1;
inline constexpr uint32_t SDM_CODE_BUSY = 2;
inline constexpr uint32_t SDM_CODE_ENDED = 3;
inline constexpr uint32_t SDM_CODE_AIR_FAILED = 5;
inline constexpr uint32_t SDM_CODE_NO_ANSWER = 6;
inline constexpr uint32_t SDM_CODE_AIR_FAILED_20000 = 7;

inline constexpr uint32_t SDM_FAIL_NOT_BUILDABLE = 0x40000;
inline constexpr uint32_t SDM_FAIL_FLAG_20000 = 0x20000;
inline constexpr uint32_t SDM_FAIL_NO_ANSWER = 0x200000;

inline constexpr uint32_t SDM_MAX_PAYLOAD = 128;
inline constexpr uint32_t SDM_SHORT_PAYLOAD = 32;
inline constexpr uint32_t SDM_FRAME_MAX_WORDS = 300;
inline constexpr uint32_t SDM_FRAME_OVERHEAD = 13;  // frame length = payload + 13
inline constexpr uint32_t SDM_ACK_FLOOR_MS = 2000;
inline constexpr uint8_t SDM_FRAME_MARK = 0x73;     // "s"
inline constexpr uint8_t SDM_KIND_TEXT = 0x44;      // "D"

inline constexpr uint16_t SDM_EVT_ACK_TIMEOUT = 0x1411;
inline constexpr uint16_t SDM_MSG_LINK_OPTIONS = 0x1819;
inline constexpr uint32_t SDM_VALUE_SEND = 8;    // request value of sends with a send mode
inline constexpr uint32_t SDM_VALUE_SERIAL = 3;  // of the serial command interface's sends
inline constexpr uint32_t SDM_VALUE_LINK = 10;   // of the link buffer's answer

// Configuration parameters of database 1.
inline constexpr uint32_t SDM_PARAM_OWN_ADDRESS = 0x010904;
inline constexpr uint32_t SDM_PARAM_ENABLED = 0x010907;
inline constexpr uint32_t SDM_PARAM_ACK_WAIT = 0x010909;
inline constexpr uint32_t SDM_PARAM_LINK_VALUE = 0x010912;
inline constexpr uint32_t SDM_PARAM_RECEIVE_HOLD = 0x010920;
inline constexpr uint32_t SDM_PARAM_ACK_OTHER = 0x010921;
inline constexpr uint32_t SDM_PARAM_ACK_TYPE6 = 0x01093B;
inline constexpr uint32_t SDM_PARAM_POST_RECEIVED = 0x01091F;
// The receive hold setting: the hold after a received frame is 100 ms x
// this 16-bit value (100 ms when 0).
inline constexpr uint32_t SDM_PARAM_HOLD_SETTING = 0x010908;
// The FFSK link's two flags: the first is handed over inverted.
inline constexpr uint32_t SDM_PARAM_LINK_FLAG_A = 0x010906;
inline constexpr uint32_t SDM_PARAM_LINK_FLAG_B = 0x010915;

// A send request (the caller keeps it; the service copies what it needs).
struct SDM_SendRequest {
    uint32_t zero;
    uint32_t length;         // payload bytes
    const uint8_t* payload;  // or null
    const char* address;     // 8 characters, or null
    uint32_t send_mode;      // 3 for a text send
    uint8_t kind;            // frame kind (0x44 text)
    uint8_t group;
    uint8_t ack_other;  // acknowledgement requested on other system types
    uint8_t ack_type6;  // acknowledgement requested on system type 6
};

// The caller's timing record.
struct SDM_Timing {
    uint16_t first_word;
    uint32_t timing_ms;  // time units = timing / 20
};

// The 40-byte payload of 0x180A as this service fills it (the FFSK link's
// image; FFSK_SEND_* offsets minus 16).
struct SDM_LinkPayload {
    uint32_t kind;        // 0
    uint16_t frame_word;  // bit 13, bits 1..8 the frame length
    uint32_t frame;       // 32-bit pointer of the native u16 frame buffer
    uint16_t time_ms;     // time units x 20
    uint16_t link_value;
    uint8_t always_one;
    uint32_t destination;  // system type 6: the decimal number
    uint8_t group;
    uint8_t ack_requested;
    uint8_t short_send_mode;
};

// What the last frame looked like (tests and the serial interface).
struct SDM_SendView {
    uint32_t state;
    uint8_t frame_in_flight;
    uint8_t ack_expected;
    uint8_t ack_timer_running;
    uint8_t mode_change_pending;
    uint16_t last_frame_length;
    uint32_t ack_timer_ms;  // the last acknowledgement timer started (0 none)
    uint32_t send_mode;
    uint32_t last_failure_flags;  // 0x40000: the last frame could not be built
};

// The 56-byte image of a whole send (request record, callbacks, timing)
// that call processing's data send router hands over: u32 0, u32 length,
// u32 payload pointer, u32 address pointer, u32 send mode at 16, kind,
// group, the two acknowledge bytes at 20..23, u32 callbacks pointer at 24,
// u16 timing first word at 28, u32 timing value at 30; the rest zero.
inline constexpr uint32_t SDM_SEND_IMAGE_BYTES = 56;

// A received "s" frame buffer: the text ("s", two hex digits, payload, NUL;
// at most 134 bytes), the 8 address characters, the expected fill, the
// current fill and the received kind (u16).
inline constexpr uint32_t SDM_RECEIVE_SLOT_BYTES = 146;
inline constexpr uint32_t SDM_RECEIVE_TEXT_MAX = 134;
inline constexpr uint32_t SDM_RECEIVE_SLOTS = 2;
struct SDM_SendImage {
    SDM_SendRequest request;
    const RDS_ResultCallbacks* callbacks;
    SDM_Timing timing;
};

// A send run as a data transaction of call processing (the sender's
// description; the payload is copied).
struct SDM_SendDescription {
    uint16_t channel;
    uint16_t word;
    uint8_t a;
    uint8_t b;
    uint16_t length;
    const uint8_t* payload;  // 8 address characters, then the payload
    uint32_t spare;
    uint32_t send_mode;  // 1..5
};

extern "C" {
// ---- codecs (shared with the FFSK link's reader)
void SDM_EncodeSendImage(const SDM_SendImage* image, uint8_t* out56);
void SDM_DecodeSendImage(const uint8_t* in56, SDM_SendImage* image);
// The router's entry: SDM_StartSend of the decoded image.
bool SDM_StartSendImage(const uint8_t* image56);
void SDM_EncodeLinkPayload(const SDM_LinkPayload* payload, uint8_t* out40);
void SDM_DecodeLinkPayload(const uint8_t* in40, SDM_LinkPayload* payload);
// Fills the frame words for a payload; returns the word count.
uint32_t SDM_FillFrame(uint16_t* words, uint8_t kind, uint8_t time_units, const char* address,
                       const uint8_t* payload, uint32_t length);
// The acknowledgement timer for a wait parameter (seconds) and time units:
// 1000 x wait + units, computed in 32 bits; 2000 + units when 1000 x wait
// is 100 or less.
uint32_t SDM_AckTimerMs(uint32_t wait_seconds, uint32_t time_units);

// ---- the service
// Refused (code 2) unless idle, (code 1) for a null request; true when
// the step ran.
bool SDM_StartSend(const SDM_SendRequest* request, const RDS_ResultCallbacks* callbacks, const SDM_Timing* timing);
// The serial command interface's "s" send: form non-zero = the text form
// (one hex digit of the frame type 0..2, two of the subtype, bit 0x10 the
// group flag; 8 address characters; the payload), form 0 = raw bytes (8
// address characters, then the payload). The result callbacks hear the
// outcome. False when refused: a frame in flight, a form or link mode that
// does not allow it, or a frame that cannot be built.
// Starts the send as a data transaction on the description's channel
// (kind 7, 5, 8, 9, 6 for send modes 1..5, 4 otherwise). When call
// processing makes it current it sends the payload as raw bytes (send mode
// 5 sets bit 3, modes 3 and 4 bit 2 of the first byte after the address;
// mode 1 goes as mode 2): accepted(1) when the frame is handed over, then
// the replies as for any frame; refused (2) while another send runs;
// failed (3) when call processing ends or drops the transaction.
bool SDM_StartSendTransaction(const SDM_SendDescription* description, const RDS_ResultCallbacks* callbacks);
bool SDM_SendFromSerialCommand(uint32_t form, uint32_t time_units, uint32_t count, const uint8_t* bytes,
                               const RDS_ResultCallbacks* callbacks);
// Reads the configuration, enables or disables the service, and posts the
// link options (0x1819) and the own address (the link's identity text) to
// the FFSK link.
void SDM_LoadConfig(void);
void SDM_SetEnabled(uint8_t flag);
uint32_t SDM_OnChannelDataOff(void);  // 0x0C13
uint32_t SDM_OnChannelDataOn(void);   // 0x0C14
void SDM_SetMode(uint32_t mode);
bool SDM_IsIdle(void);
bool SDM_IsEnabled(void);
bool SDM_GetFlag010921(void);
bool SDM_GetFlag01093B(void);
bool SDM_GetFlag010920(void);
// The own 8-character address and NUL.
const char* SDM_GetOwnAddress(void);
bool SDM_IsFrameInFlight(void);
bool SDM_IsAckExpected(void);
bool SDM_IsAckTimerRunning(void);
uint16_t SDM_GetLastFrameLength(void);
void SDM_SetLastFrameLength(uint16_t length);
// The service state word (0 disabled, 1 idle, 3 sending, 4 waiting).
uint32_t SDM_GetSendState(void);

// ---- replies and the acknowledgement
void SDM_OnFrameFailed(uint32_t flags);
void SDM_OnFrameSent(void);
void SDM_OnAckReceived(void);
void SDM_OnAckTimeout(void);  // 0x1411
void SDM_ResetToIdle(void);

// ---- the link's own buffer (the receive hold's answer)
void SDM_SendLinkBuffer(uint32_t byte_count, uint16_t first_word);
void SDM_PostEvent(uint16_t number);

// ---- receive side (called by the FFSK link)
// words: the received words (first word high byte 0x73); false when not
// accepted.
bool SDM_FormatReceivedFrame(uint32_t word_count, const uint16_t* words, uint8_t* buffer, uint8_t continuation,
                             uint32_t receive_class);
void SDM_AcceptAddressBlock(const uint8_t* block, uint32_t block_length, char* destination, uint32_t size);
void SDM_OnReceived(uint32_t value, uint16_t answer_word, uint32_t receive_class, uint32_t kind);
const char* SDM_GetKeptAddress(void);

// ---- the link state and the two receive slots (the serial command
// interface's 'a', 's', 'q1' and 'c1')
// True while the service is idle (state word 1): a new send may start.
bool SDM_IsLinkFree(void);
// Stops the acknowledgement wait when its timer runs (the sender hears
// "ended" with 0), returns a waiting service to idle, and releases the
// second receive slot.
void SDM_CancelWait(void);
// Releases (clears) the first receive slot.
void SDM_ReleaseFirstSlot(void);
// Receive slot 0 (first) or 1 (second): a 146-byte received "s" frame
// buffer (SDM_FormatReceivedFrame's layout); null for another index.
uint8_t* SDM_GetReceiveSlot(uint32_t index);
// The slot's current fill (the length byte beside its text).
uint8_t SDM_GetReceiveSlotFill(const uint8_t* slot);

// ---- tests
const SDM_SendView* SDM_GetSendView(void);
// The last 0x180A payload and frame handed over (valid while in flight).
const uint16_t* SDM_GetLastFrame(uint32_t* word_count);
// Back to the state before any configuration (timers forgotten, not
// deleted): run at the start of the "PERS task", before SDM_LoadConfig,
// and by tests.
// The configured enabled flag, as a configuration load sets it.
void SDM_SetConfiguredEnabledForTest(uint8_t flag);
void SDM_ResetSendService(void);
}
