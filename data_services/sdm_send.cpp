// The message-send service (see the header).
#include "data_services/sdm_send.h"

#include <cstdio>
#include <cstring>

#include "callproc/context/cp_context.h"
#include "callproc/context/cp_data_tx.h"
#include "data_services/rds_emergency.h"
#include "data_services/rds_hold.h"
#include "data_services/rds_text_job.h"
#include "maintenance/sci_link.h"
#include "maintenance/sci_services.h"
#include "pers/pers_host.h"
#include "signalling/ffsk/ffsk_link.h"
#include "signalling/ffsk/ffsk_msg.h"
#include "storage/db_image.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_ptr32.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "system/util_text.h"

namespace {

// On this system type the outcome of an acknowledged send arrives with the request slot's reply,
// so no acknowledgement timer is started. On other types the timer and SDM_OnAckReceived decide
// it.
constexpr uint16_t kSystemTypeDmr = 6;
constexpr uint32_t kAddressTimerMs = 1200;
constexpr uint32_t kErrAddressSize = 709;
constexpr uint32_t kReceiveBytes = SDM_RECEIVE_SLOT_BYTES;
constexpr uint32_t kReceiveTextMax = SDM_RECEIVE_TEXT_MAX;  // "s", two digits, payload, NUL
// The fields behind the slot's text follow one another without gaps: 8 address characters, the
// expected length, the fill count and a 16-bit kind word. Each offset is derived from the one
// before, so widening a field moves those after it.
constexpr uint32_t kReceiveAddress = kReceiveTextMax;
constexpr uint32_t kReceiveExpected = kReceiveAddress + 8;
constexpr uint32_t kReceiveFill = kReceiveExpected + 1;
constexpr uint32_t kReceiveKind = kReceiveFill + 1;
// Limits the frame length byte of a received frame unless its receive class is 2, and sizes the
// word array for address blocks: 46 bytes are 23 words.
constexpr uint32_t kMaxBlockBytes = 46;
constexpr DB_ParamId kParamLinkPrefix = 0x01091C;
constexpr DB_ParamId kParamLinkSync2 = 0x01091D;
constexpr uint32_t kErrCommandType = 124;
constexpr uint32_t kErrCommandSubtype = 140;
constexpr uint32_t kCommandHead = 11;  // type digit, two subtype digits, 8 address characters

// The pending text send (only for sends started by SDM_StartSend).
struct Pending {
    // Units of 20 ms. The low byte goes into the frame and the product into a 16-bit delay, so
    // 3276 units (65520 ms) is the largest value that does not wrap.
    uint32_t time_units;
    uint32_t length;
    uint8_t payload[SDM_MAX_PAYLOAD + 1];
    uint8_t has_payload;
    // Exactly 8 characters with no NUL behind them; code that needs a string must copy them into a
    // longer buffer first.
    char address[8];
    uint8_t has_address;
    uint32_t send_mode;
    uint8_t kind;
    uint8_t group;
    // Two acknowledgement choices travel with the request because the system type is looked up
    // only when the frame is built: ack_type6 is used on type 6, ack_other elsewhere.
    uint8_t ack_other;
    uint8_t ack_type6;
};

// The settings SDM_LoadConfig reads from the database. ack_wait is in seconds and hold_setting in
// steps of 100 ms.
struct Config {
    uint8_t enabled;
    uint8_t ack_type6;
    uint8_t receive_hold;
    uint8_t ack_other;
    uint8_t post_received;
    uint16_t ack_wait;
    uint16_t hold_setting;
    char own_address[9];
};

// The state of the one send the service handles at a time, together with the receive slots. A send
// goes from idle to sending, then either back to idle or through waiting when an acknowledgement
// is awaited.
struct State {
    uint32_t state;
    uint32_t send_mode;
    uint16_t first_word;
    uint32_t timing_ms;
    // Borrowed from the sender and kept after SDM_ResetToIdle, so the table must stay valid for as
    // long as replies can still arrive.
    const RDS_ResultCallbacks* callbacks;
    Pending pending;
    uint8_t has_pending;
    uint8_t tx_payload[SDM_FRAME_MAX_WORDS];  // a transaction's payload copy
    uint32_t tx_length;
    uint8_t has_tx_payload;
    // Set when a frame is built and cleared by the sent or failed reply. SDM_ResetToIdle leaves it
    // alone, so the service can be idle while a posted frame is still out.
    uint8_t frame_in_flight;
    uint8_t ack_expected;
    uint8_t ack_timer_running;
    // Set when the service is enabled during a send; until SDM_ResetToIdle clears it, SDM_SetMode
    // and serial sends leave mode unchanged.
    uint8_t mode_change_pending;
    uint16_t last_frame_length;
    uint32_t ack_timer_ms;
    uint32_t mode;
    uint8_t last_kind;
    // The link request carries the address of this array, not its words, so the contents must not
    // change while the frame is in flight.
    uint16_t frame[SDM_FRAME_MAX_WORDS];
    uint32_t frame_words;
    uint16_t link_buffer[2];
    char kept_address[9];
    uint32_t last_failure_flags;
    uint8_t receive_slots[SDM_RECEIVE_SLOTS][kReceiveBytes];
};

State g{};
Config g_cfg{};
// Both timers are created on first use and then reused.
OS_Timer* g_ack_timer = nullptr;
OS_Timer* g_address_timer = nullptr;
SDM_SendView g_view{};

const RDS_ResultCallbacks* Cb() { return g.callbacks; }
// Both the table and its slots may be null, so a sender can leave out the notices it does not
// want.
void Failed(uint32_t code) {
    if (Cb() != nullptr && Cb()->failed != nullptr) Cb()->failed(code);
}
void Sent(uint32_t value) {
    if (Cb() != nullptr && Cb()->sent != nullptr) Cb()->sent(value);
}
void Ended(uint32_t value) {
    // Reporting ended resumes the link's receive first.
    SCI_ResumeLinkReceive();
    if (Cb() != nullptr && Cb()->ended != nullptr) Cb()->ended(value);
}

// The serial command interface's event 0x1D: 0 no acknowledgement, 1
// acknowledged, 2 no answer.
constexpr uint8_t kSciEventAck = 0x1D;
void RaiseAckEvent(uint32_t value) {
    const SCI_EventFrame frame{kSciEventAck, value, SCI_ABSENT};
    SCI_PostEventFrame(&frame);
}

// A parameter that does not exist reads as 0. The value is returned whole, so this also serves for
// numbers such as the acknowledgement wait.
uint32_t ReadFlag(DB_ParamId id) {
    return DB_ParamExists(nullptr, id, 0) ? DB_ReadParam(nullptr, id, 0, 0, 0, 0, 0) : 0;
}

// Stops the timer only; ack_timer_running is a separate flag that this leaves as it is.
void StopAckTimer() {
    if (g_ack_timer != nullptr) OS_TimerStop(g_ack_timer);
}

// The replies of the request slot.
void ReplyAccepted(uint8_t, uint32_t) {}
void ReplyFailed(uint8_t, uint32_t, uint32_t flags) { SDM_OnFrameFailed(flags); }
void ReplySent(uint8_t, uint32_t) { SDM_OnFrameSent(); }
void ReplyReleased(uint8_t, uint32_t) {}
// The second and fourth slots share ReplyFailed, so both kinds of failure end in SDM_OnFrameFailed
// and are told apart there by their flags.
constexpr RDS_SlotReplies kReplies{ReplyAccepted, ReplyFailed, ReplySent, ReplyFailed, ReplyReleased};

void ClearKeptAddress(void) { g.kept_address[0] = '\0'; }

// Build and send: non-zero on success.
bool BuildAndSend(const Pending& p, bool long_allowed) {
    // A frame that cannot be built is noted with flags 0x40000 and reported
    // once, by the step (code 1): a second report through the failure
    // reply would give the sender two outcomes for one send.
    if (p.length > SDM_MAX_PAYLOAD || (p.length > SDM_SHORT_PAYLOAD && !long_allowed) || p.has_address == 0) {
        g.last_failure_flags = SDM_FAIL_NOT_BUILDABLE;
        return false;
    }
    // Set before the request is posted, so that the reply which clears it cannot come first.
    g.frame_in_flight = 1;
    g.last_failure_flags = 0;
    const uint32_t frame_length = p.length + SDM_FRAME_OVERHEAD;
    g.frame_words = SDM_FillFrame(g.frame, p.kind, static_cast<uint8_t>(p.time_units), p.address,
                                  p.has_payload != 0 ? p.payload : nullptr, p.length);
    SCI_NoteFrameLength(static_cast<uint16_t>(frame_length), 1);

    SDM_LinkPayload lp{};
    // The frame length sits one bit up beside the codeword flag: a 5-byte payload gives a length
    // of 18 (0x12), which enters the word as 0x24.
    lp.frame_word = static_cast<uint16_t>(FFSK_FLAG_CODEWORDS | (frame_length & 0xFFu) << 1);
    lp.frame = OS_PtrToU32(g.frame);
    lp.time_ms = static_cast<uint16_t>(p.time_units * 20u);
    lp.link_value = FMSG_GetTxValueB();
    lp.always_one = 1;
    lp.short_send_mode = p.send_mode == 1 || p.send_mode == 2 ? 1 : 0;
    uint8_t ack = p.ack_other;
    bool timer = true;
    if (CP_GetContextSystemType() == kSystemTypeDmr) {
        uint32_t number = 0;
        char digits[9] = {};
        // The ninth, zeroed character ends the string for the number parser, since p.address has
        // no NUL.
        std::memcpy(digits, p.address, 8);
        const bool numeric = UTIL_ParseDecimalN(8, digits, &number);
        // On DMR an individual send needs a decimal address. Only a group send may carry other
        // text, and it then goes out with destination 0.
        if (!numeric && p.group == 0) {
            // No request has been posted on this path, so no reply would ever clear the flag; left
            // set, it would block later sends as busy.
            g.frame_in_flight = 0;
            g.last_failure_flags = SDM_FAIL_NOT_BUILDABLE;
            return false;
        }
        if (!numeric) number = 0;
        ack = p.ack_type6;
        lp.destination = number;
        // Destination 0 is treated as a group even when the caller did not ask for one.
        // \"00001234\" with group 0 stays individual with destination 1234 and keeps its
        // acknowledgement request; a group send drops it.
        if (number == 0 || p.group != 0) {
            lp.group = 1;
            ack = 0;
        }
        if (number == 0xFFFFFF) ack = 0;
        // The slot's sent or failed reply already tells whether the frame was acknowledged here,
        // so a timer would only add a second outcome.
        timer = false;
    } else if (std::memchr(p.address, '*', 8) != nullptr) {
        // An address with a \"*\" in any position can match several radios, so no single
        // acknowledgement is requested or waited for.
        ack = 0;
        timer = false;
    }
    lp.ack_requested = ack;
    // Kept for the reply handlers, which receive only flags and must know whether a failure means
    // a missing acknowledgement.
    g.ack_expected = ack;
    uint8_t image[RDS_SHORT_DATA_PAYLOAD_BYTES];
    SDM_EncodeLinkPayload(&lp, image);
    RDS_PostShortData180A(0, &kReplies, 0, image, p.send_mode != 0 ? SDM_VALUE_SEND : SDM_VALUE_SERIAL,
                          RDS_IsEmergencyActive() ? 1 : 0);
    g.last_frame_length = static_cast<uint16_t>(frame_length);
    // The wait runs from the posting of the request, not from the end of the transmission, so the
    // configured time must also cover the time on air. The timer depends on the address and system
    // type, not on ack.
    if (timer) {
        g.ack_timer_ms = SDM_AckTimerMs(g_cfg.ack_wait, p.time_units);
        if (g_ack_timer == nullptr) g_ack_timer = OS_TimerCreateEventForTask(SDM_EVT_ACK_TIMEOUT, OS_TASK_PERS);
        OS_TimerStart(g_ack_timer, g.ack_timer_ms);
        g.ack_timer_running = 1;
    }
    return true;
}

// Declared ahead because Step sends transaction bytes through it, while its definition needs the
// helpers further down.
bool SendRaw(uint32_t time_units, uint32_t count, const uint8_t* bytes, uint32_t send_mode);

// Picks what to send: a transaction's copied bytes come first, then a pending text send. With
// neither, or when the build fails, it reports a failure and returns the service to idle, so
// callers need no clean-up of their own.
void Step() {
    g.state = SDM_STATE_SENDING;
    if (g.has_tx_payload != 0 && g.tx_length != 0) {
        // A frame still out owns g.frame; building another now would overwrite words the link may
        // still be reading.
        if (g.frame_in_flight != 0) {
            Failed(SDM_CODE_BUSY);
            SDM_ResetToIdle();
            return;
        }
        if (!SendRaw(g.timing_ms / 20, g.tx_length, g.tx_payload, g.send_mode)) {
            Failed(SDM_CODE_BUSY);
            SDM_ResetToIdle();
            return;
        }
        // Only transaction sends hear accepted; a pending text send goes on to its sent or failed
        // notice without it.
        if (Cb() != nullptr && Cb()->accepted != nullptr) Cb()->accepted(1);
        return;
    }
    if (g.has_pending != 0) {
        // The request is copied and its flag cleared before the build, so the same text cannot be
        // sent a second time by a later step.
        const Pending p = g.pending;
        g.has_pending = 0;
        const bool long_allowed = p.length > SDM_SHORT_PAYLOAD || p.kind != 0;
        if (!BuildAndSend(p, long_allowed)) {
            Failed(SDM_CODE_NOTHING);
            SDM_ResetToIdle();
        }
        return;
    }
    Failed(SDM_CODE_NOTHING);
    SDM_ResetToIdle();
}

// The first payload byte asks for an answer: 1 byte with bit 7 clear, or
// 9 bytes with bit 7 clear and bit 3 set.
bool AsksForAnswer(const uint8_t* payload, uint32_t length) {
    // For one byte, 0x05 asks for an answer and 0x85 does not. For nine bytes the first must also
    // have bit 3: 0x09 asks, 0x01 does not. The caller makes sure there is at least one byte.
    if (length == 1) return (payload[0] & 0x80u) == 0;
    if (length == 9) return (payload[0] & 0x80u) == 0 && (payload[0] & 0x08u) != 0;
    return false;
}

// Steps 3-5 of a serial-interface send: the state, the acknowledge bytes,
// build and send. False when the frame could not be built.
bool SendPrepared(Pending& p, bool awaited, bool long_allowed) {
    // Send mode 0 comes straight from the serial interface without passing through Step, so the
    // sending state has to be entered here.
    if (p.send_mode == 0) {
        if (g.mode_change_pending == 0) g.mode = 0;
        g.state = SDM_STATE_SENDING;
    }
    // A payload that asks for an answer is answered by data from the other side, so no separate
    // acknowledgement is requested.
    if (awaited) {
        p.ack_other = p.ack_type6 = 0;
    } else if (p.send_mode == 1 || p.send_mode == 2) {
        p.ack_other = p.ack_type6 = PERS_ReadFlag14515() ? 1 : 0;
    } else {
        p.ack_other = g_cfg.ack_other;
        p.ack_type6 = g_cfg.ack_type6;
    }
    if (BuildAndSend(p, long_allowed)) return true;
    // Other send modes are reset by Step, which also reports the failure; mode 0 has only this
    // place to get back to idle.
    if (p.send_mode == 0) SDM_ResetToIdle();
    return false;
}

// Raw bytes: 8 address characters, then the payload (fewer than 8 bytes
// have no address and the build fails).
bool SendRaw(uint32_t time_units, uint32_t count, const uint8_t* bytes, uint32_t send_mode) {
    Pending p{};
    // Zero units would give no start delay, so the least is one unit, 20 ms. Transactions rely on
    // this because their timing_ms is 0.
    p.time_units = time_units != 0 ? time_units : 1;
    p.send_mode = send_mode;
    const uint8_t* payload = bytes;
    uint32_t length = count;
    // Twelve bytes give 8 address characters and 4 payload bytes. With seven, has_address stays 0
    // and BuildAndSend refuses the frame.
    if (count >= 8) {
        std::memcpy(p.address, bytes, 8);
        p.has_address = 1;
        payload += 8;
        length -= 8;
    }
    if (length > SDM_MAX_PAYLOAD) length = SDM_MAX_PAYLOAD + 1;  // refused by the build
    p.length = length;
    p.has_payload = length != 0 ? 1 : 0;
    // An overlong payload is not copied at all, which keeps the copy inside p.payload; the length
    // of one above the maximum then makes the build fail.
    std::memcpy(p.payload, payload, length <= SDM_MAX_PAYLOAD ? length : 0);
    const uint32_t link_mode = FMSG_GetLinkMode();
    bool awaited = false;
    if (length != 0 && AsksForAnswer(payload, length)) {
        if (link_mode == 0) return false;
        awaited = true;
        // The kind byte holds the type in its upper three bits and the subtype in the lower five:
        // 0x21 is type 1, subtype 1. This choice stands for serial sends only, since the branches
        // below replace it for other send modes.
        p.kind = link_mode == 2 || link_mode == 3 ? 0x21 : 0x00;
    }
    // 3 or 17 bytes with bit 7 set would wait when the "PERS task" expects
    // a reply; nothing in this radio expects one, so they are not awaited.
    if (send_mode == 0) {
        // In link mode 1 the serial interface may send raw bytes only when they ask for an answer.
        if (!awaited && link_mode == 1) return false;
        if (!awaited) p.kind = link_mode == 2 || link_mode == 4 ? 0x42 : 0x00;
    } else if (awaited) {
        // Reuses the kind of the frame last passed to SDM_FormatReceivedFrame; enabling the
        // service sets it back to 0.
        p.kind = g.last_kind;
    } else {
        p.kind = link_mode == 2 || link_mode == 3 ? 0x21 : 0x00;
    }
    // Raw sends are held to the short payload limit, unlike the text form, which may use the full
    // one.
    return SendPrepared(p, awaited, false);
}

// Gives -1 for a character that is no digit, so callers can tell it from a real 0.
int HexDigit(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The "s" command's text form: type digit, two subtype digits, 8 address
// characters, the payload.
bool SendCommandFrame(uint32_t time_units, uint32_t count, const uint8_t* text, uint32_t send_mode) {
    // This check also keeps count - kCommandHead from wrapping below zero further down.
    if (count < kCommandHead) return false;
    int type = HexDigit(text[0]);
    // A bad type digit is reported and then taken as 0 rather than refused, and the subtype digits
    // are handled the same way.
    if (type < 0) {
        SYSERR_Report(kErrCommandType, SYSERR_HERE(), text[0], 0);
        type = 0;
    }
    int high = HexDigit(text[1]);
    int low = HexDigit(text[2]);
    if (high < 0 || low < 0) {
        SYSERR_Report(kErrCommandSubtype, SYSERR_HERE(), text[1], text[2]);
        if (high < 0) high = 0;
        if (low < 0) low = 0;
    }
    uint32_t subtype = static_cast<uint32_t>(high * 16 + low);
    const bool group = (subtype & 0x10u) != 0;
    // The group bit is taken out before the range check and never reaches the kind byte; it
    // travels in p.group. The head \"212\" gives type 2 and 0x12, thus group with subtype 2, and
    // the kind 2 * 32 + 2 = 0x42.
    subtype &= ~0x10u;
    // Accepts types 0 to 2 and subtypes 0 to 6; subtypes 1 and 6 cannot be sent to a group.
    if (type > 2 || subtype > 6 || (group && (subtype == 1 || subtype == 6))) return false;
    Pending p{};
    p.time_units = time_units;
    p.send_mode = send_mode;
    std::memcpy(p.address, text + 3, 8);
    p.has_address = 1;
    p.group = group ? 1 : 0;
    p.length = count - kCommandHead;
    if (p.length > SDM_MAX_PAYLOAD) return false;
    p.has_payload = p.length != 0 ? 1 : 0;
    std::memcpy(p.payload, text + kCommandHead, p.length);
    bool awaited = false;
    if (p.length != 0 && AsksForAnswer(p.payload, p.length)) {
        if (FMSG_GetLinkMode() == 0) return false;
        awaited = true;
    }
    p.kind = static_cast<uint8_t>(type * 32 + subtype);
    return SendPrepared(p, awaited, true);
}

// ---- sends as data transactions of call processing

// The job a transaction owns (28 bytes on the heap).
struct TransactionJob {
    const RDS_ResultCallbacks* callbacks;
    uint16_t channel;
    uint16_t word;
    uint8_t a;
    uint8_t b;
    uint16_t length;
    // The job's own heap copy, freed by FreeJobPayload.
    uint8_t* payload;
    uint32_t spare;
    uint32_t send_mode;
};

// Uses the job's own callbacks rather than g.callbacks, because the service may be working for
// another sender when this job ends or is dropped.
void JobReport(const TransactionJob* job, uint32_t code) {
    if (job != nullptr && job->callbacks != nullptr && job->callbacks->failed != nullptr) job->callbacks->failed(code);
}

void TransactionStart(void* extra, uint32_t) {
    const auto* job = static_cast<const TransactionJob*>(extra);
    if (job == nullptr) return;
    // The context may become current while a serial or text send is still running; that send is
    // left alone and this one hears refused.
    if (g.state != SDM_STATE_IDLE || g.has_tx_payload != 0) {
        if (job->callbacks != nullptr && job->callbacks->refused != nullptr) job->callbacks->refused(SDM_CODE_BUSY);
        return;
    }
    g.callbacks = job->callbacks;
    g.first_word = 0;
    g.timing_ms = 0;
    g.has_pending = 0;
    // Mode 1 runs as mode 2 from here on, while the tests below still look at the job's original
    // mode.
    g.send_mode = job->send_mode == 1 ? 2 : job->send_mode;
    // Bytes beyond the size of tx_payload are cut off.
    g.tx_length = job->length < sizeof g.tx_payload ? job->length : sizeof g.tx_payload;
    if (job->payload != nullptr) std::memcpy(g.tx_payload, job->payload, g.tx_length);
    g.has_tx_payload = 1;
    // Payload byte 9, the first after the address, marks the send mode.
    if (g.tx_length > 8) {
        // Bit 3 is the one AsksForAnswer tests in a 9-byte payload: 17 bytes in mode 5 with 0x01
        // after the address become 0x09, so the send counts as one that asks for an answer.
        if (job->send_mode == 5) g.tx_payload[8] |= 0x08u;
        if (job->send_mode == 3 || job->send_mode == 4) g.tx_payload[8] |= 0x04u;
    }
    Step();
}

void TransactionEnded(uint32_t, uint32_t, void* extra, uint32_t) {
    JobReport(static_cast<const TransactionJob*>(extra), SDM_CODE_ENDED);
}

void TransactionDropped(uint32_t, uint32_t, void* extra) {
    JobReport(static_cast<const TransactionJob*>(extra), SDM_CODE_ENDED);
}

uint32_t FreeJobPayload(void* extra) {
    auto* job = static_cast<TransactionJob*>(extra);
    if (job != nullptr && job->payload != nullptr) {
        OS_Free(job->payload);
        // Cleared so that a second call finds nothing to free.
        job->payload = nullptr;
    }
    return 1;  // the manager frees the job
}

constexpr CP_DataTransactionCallbacks kTransactionCallbacks{
    TransactionStart, TransactionEnded, nullptr, nullptr, TransactionDropped, FreeJobPayload, nullptr, nullptr};

// The context type decides how call processing ranks the send; a mode without its own case gets
// type 4.
uint32_t TransactionKind(uint32_t send_mode) {
    switch (send_mode) {
        case 1: return 7;
        case 2: return 5;
        case 3: return 8;
        case 4: return 9;
        case 5: return 6;
        default: return 4;
    }
}

}  // namespace

extern "C" {

bool SDM_StartSendTransaction(const SDM_SendDescription* d, const RDS_ResultCallbacks* callbacks) {
    // The description and its payload are copied into the job, so the caller may reuse both after
    // the call. The job goes to the context manager, and the later outcome comes through the
    // callbacks.
    if (d == nullptr) return false;
    auto* job = static_cast<TransactionJob*>(OS_Malloc(sizeof(TransactionJob)));
    *job = TransactionJob{callbacks, d->channel, d->word, d->a, d->b, d->length, nullptr, d->spare, d->send_mode};
    if (d->length != 0 && d->payload != nullptr) {
        job->payload = static_cast<uint8_t*>(OS_Malloc(d->length));
        std::memcpy(job->payload, d->payload, d->length);
    }
    return CP_StartDataTransaction(d->channel, TransactionKind(d->send_mode), 4, 5, job, &kTransactionCallbacks);
}

// ---- codecs

void SDM_EncodeLinkPayload(const SDM_LinkPayload* p, uint8_t* out) {
    // Clears the bytes that no field below covers, so the request holds no leftovers from the
    // caller's stack.
    std::memset(out, 0, RDS_SHORT_DATA_PAYLOAD_BYTES);
    constexpr uint32_t o = RDS_CP_HEADER_BYTES;  // the link's offsets count from the message start
    be::Put32(out + FFSK_SEND_REFUSE - o, p->kind);
    be::Put16(out + FFSK_SEND_FLAGS - o, p->frame_word);
    be::Put32(out + FFSK_SEND_WORDS - o, p->frame);
    be::Put16(out + FFSK_SEND_DELAY - o, p->time_ms);
    be::Put16(out + FFSK_SEND_HANG - o, p->link_value);
    out[FFSK_SEND_CHECK - o] = p->always_one;
    // These last offsets count from the start of the payload, so the header size is not subtracted
    // as it is for the link's own fields.
    be::Put32(out + 24, p->destination);
    out[28] = p->group;
    out[29] = p->ack_requested;
    out[36] = p->short_send_mode;
}

// The inverse of SDM_EncodeLinkPayload; a field added or moved in one must change in the other.
void SDM_DecodeLinkPayload(const uint8_t* in, SDM_LinkPayload* p) {
    constexpr uint32_t o = RDS_CP_HEADER_BYTES;
    *p = SDM_LinkPayload{};
    p->kind = be::Get32(in + FFSK_SEND_REFUSE - o);
    p->frame_word = be::Get16(in + FFSK_SEND_FLAGS - o);
    p->frame = be::Get32(in + FFSK_SEND_WORDS - o);
    p->time_ms = be::Get16(in + FFSK_SEND_DELAY - o);
    p->link_value = be::Get16(in + FFSK_SEND_HANG - o);
    p->always_one = in[FFSK_SEND_CHECK - o];
    p->destination = be::Get32(in + 24);
    p->group = in[28];
    p->ack_requested = in[29];
    p->short_send_mode = in[36];
}

uint32_t SDM_FillFrame(uint16_t* w, uint8_t kind, uint8_t time_units, const char* address, const uint8_t* payload,
                       uint32_t length) {
    // A missing address or payload, and positions past the payload's end, read as zero, so odd
    // tails are padded.
    auto a = [&](uint32_t i) -> uint16_t { return address != nullptr ? static_cast<uint8_t>(address[i]) : 0; };
    auto b = [&](uint32_t i) -> uint16_t { return payload != nullptr && i < length ? payload[i] : 0; };
    w[0] = static_cast<uint16_t>(SDM_FRAME_MARK << 8 | kind);
    w[1] = static_cast<uint16_t>(((length + SDM_FRAME_OVERHEAD) & 0xFFu) << 8);
    w[2] = static_cast<uint16_t>(time_units << 8 | a(0));
    w[3] = static_cast<uint16_t>(a(1) << 8 | a(2));
    w[4] = static_cast<uint16_t>(a(3) << 8 | a(4));
    w[5] = static_cast<uint16_t>(a(5) << 8 | a(6));
    // The 13 bytes ahead of the payload end in the middle of a word, so payload byte 0 shares word
    // 6 with the last address character.
    w[6] = static_cast<uint16_t>(a(7) << 8 | b(0));
    uint32_t n = 7;
    // Payload bytes 1 and up go two to a word. Four bytes fill words 7 and 8, the latter with a
    // zero low byte, and the result is 9; w needs room for 7 + length / 2 words.
    for (uint32_t i = 1; i < length; i += 2) w[n++] = static_cast<uint16_t>(b(i) << 8 | b(i + 1));
    return n;
}

uint32_t SDM_AckTimerMs(uint32_t wait_seconds, uint32_t time_units) {
    // 32 bits: a wait of 66 s or more no longer wraps under a second.
    const uint32_t wait_ms = 1000u * wait_seconds;
    // A wait of 3 s with 5 time units gives 3005 ms. As the wait is in whole seconds, the floor
    // applies only to a setting of 0.
    return (wait_ms <= 100 ? SDM_ACK_FLOOR_MS : wait_ms) + time_units;
}

// A packed big-endian layout with pointers as 32-bit values. timing_ms lies at offset 30, which is
// not a multiple of 4, so the fields are written bytewise rather than through a struct.
void SDM_EncodeSendImage(const SDM_SendImage* im, uint8_t* out) {
    std::memset(out, 0, SDM_SEND_IMAGE_BYTES);
    be::Put32(out, im->request.zero);
    be::Put32(out + 4, im->request.length);
    be::Put32(out + 8, OS_PtrToU32(im->request.payload));
    be::Put32(out + 12, OS_PtrToU32(im->request.address));
    be::Put32(out + 16, im->request.send_mode);
    out[20] = im->request.kind;
    out[21] = im->request.group;
    out[22] = im->request.ack_other;
    out[23] = im->request.ack_type6;
    be::Put32(out + 24, OS_PtrToU32(im->callbacks));
    be::Put16(out + 28, im->timing.first_word);
    be::Put32(out + 30, im->timing.timing_ms);
}

void SDM_DecodeSendImage(const uint8_t* in, SDM_SendImage* im) {
    im->request.zero = be::Get32(in);
    im->request.length = be::Get32(in + 4);
    // The decoded pointers still refer to the sender's memory; nothing they point to is copied
    // here.
    im->request.payload = OS_U32ToPtr<const uint8_t>(be::Get32(in + 8));
    im->request.address = OS_U32ToPtr<const char>(be::Get32(in + 12));
    im->request.send_mode = be::Get32(in + 16);
    im->request.kind = in[20];
    im->request.group = in[21];
    im->request.ack_other = in[22];
    im->request.ack_type6 = in[23];
    im->callbacks = OS_U32ToPtr<const RDS_ResultCallbacks>(be::Get32(in + 24));
    im->timing.first_word = be::Get16(in + 28);
    im->timing.timing_ms = be::Get32(in + 30);
}

bool SDM_StartSendImage(const uint8_t* image56) {
    SDM_SendImage im{};
    SDM_DecodeSendImage(image56, &im);
    return SDM_StartSend(&im.request, im.callbacks, &im.timing);
}

// ---- the service

bool SDM_StartSend(const SDM_SendRequest* request, const RDS_ResultCallbacks* callbacks, const SDM_Timing* timing) {
    // The disabled state is refused with the busy code as well, since only idle lets a send in.
    if (g.state != SDM_STATE_IDLE) {
        if (callbacks != nullptr && callbacks->refused != nullptr) callbacks->refused(SDM_CODE_BUSY);
        return false;
    }
    if (request == nullptr) {
        if (callbacks != nullptr && callbacks->refused != nullptr) callbacks->refused(SDM_CODE_NOTHING);
        return false;
    }
    g.first_word = timing != nullptr ? timing->first_word : 0;
    g.timing_ms = timing != nullptr ? timing->timing_ms : 0;
    Pending& p = g.pending;
    p = Pending{};
    p.has_address = request->address != nullptr ? 1 : 0;
    if (p.has_address != 0) std::memcpy(p.address, request->address, 8);
    // The length is stored unclamped while the copy below is limited, so an overlong text is
    // refused by the build instead of being cut short.
    p.length = request->length;
    if (request->payload != nullptr) {
        p.has_payload = 1;
        std::memcpy(p.payload, request->payload, p.length < sizeof p.payload ? p.length : sizeof p.payload);
    }
    // Rounds down to whole units: 150 ms gives 7 units, or 140 ms.
    p.time_units = g.timing_ms / 20;
    p.send_mode = 3;
    p.kind = request->kind;
    p.group = request->group;
    p.ack_other = request->ack_other;
    p.ack_type6 = request->ack_type6;
    g.has_pending = 1;
    g.send_mode = 3;
    g.callbacks = callbacks;
    Step();
    // True means only that the request was taken up; a failed build has by then been reported
    // through the failed callback.
    return true;
}

bool SDM_SendFromSerialCommand(uint32_t form, uint32_t time_units, uint32_t count, const uint8_t* bytes,
                               const RDS_ResultCallbacks* callbacks) {
    // On this path a false result is the only notice of refusal; no callback is called for a
    // command that could not be sent.
    if (g.frame_in_flight != 0 || bytes == nullptr) return false;
    g.callbacks = callbacks;
    g.send_mode = 0;
    return form != 0 ? SendCommandFrame(time_units, count, bytes, 0) : SendRaw(time_units, count, bytes, 0);
}

void SDM_LoadConfig(void) {
    // Reading on without a loaded database would make all settings look absent and so zero.
    if (!DB_IsLoaded(1)) SYSERR_Fatal(0, 1, SYSERR_HERE());
    g_cfg.enabled = ReadFlag(SDM_PARAM_ENABLED) != 0 ? 1 : 0;
    g_cfg.ack_type6 = ReadFlag(SDM_PARAM_ACK_TYPE6) != 0 ? 1 : 0;
    g_cfg.receive_hold = ReadFlag(SDM_PARAM_RECEIVE_HOLD) != 0 ? 1 : 0;
    g_cfg.ack_other = ReadFlag(SDM_PARAM_ACK_OTHER) != 0 ? 1 : 0;
    g_cfg.post_received = ReadFlag(SDM_PARAM_POST_RECEIVED) != 0 ? 1 : 0;
    g_cfg.ack_wait = static_cast<uint16_t>(ReadFlag(SDM_PARAM_ACK_WAIT));
    g_cfg.hold_setting = static_cast<uint16_t>(ReadFlag(SDM_PARAM_HOLD_SETTING));
    // The text replaces zeros from the left, so a stored \"1234\" of four bytes becomes
    // \"12340000\". Zero bytes in it also leave the \"0\" in place.
    std::memset(g_cfg.own_address, '0', 8);
    g_cfg.own_address[8] = '\0';
    if (DB_ParamExists(nullptr, SDM_PARAM_OWN_ADDRESS, 0)) {
        uint8_t text[8] = {};
        const uint32_t n = DB_ReadBytes(nullptr, SDM_PARAM_OWN_ADDRESS, 0, 8, 0, text, 0);
        for (uint32_t i = 0; i < n && i < 8; ++i) {
            if (text[i] != 0) g_cfg.own_address[i] = static_cast<char>(text[i]);
        }
    }
    SDM_SetEnabled(g_cfg.enabled);
    // The FFSK link's options (identity prefix, second sync word) and the
    // own address as its identity text.
    FFSK_PostOptions(ReadFlag(kParamLinkPrefix) != 0 ? 1 : 0, ReadFlag(kParamLinkSync2) != 0 ? 1 : 0);
    FFSK_PostPrefixText(g_cfg.own_address);
    // The first flag is posted inverted: a missing or zero parameter posts 1.
    FFSK_PostLinkFlags(ReadFlag(SDM_PARAM_LINK_FLAG_A) != 0 ? 0 : 1, ReadFlag(SDM_PARAM_LINK_FLAG_B) != 0 ? 1 : 0);
}

void SDM_SetEnabled(uint8_t flag) {
    if (flag != 0) {
        if (g_ack_timer == nullptr) g_ack_timer = OS_TimerCreateEventForTask(SDM_EVT_ACK_TIMEOUT, OS_TASK_PERS);
        // A send in progress keeps its state, so its reply or timeout can still finish it;
        // resetting to idle here would let a second send start over it.
        if (g.state == SDM_STATE_SENDING || g.state == SDM_STATE_WAITING) {
            g.mode_change_pending = 1;
        } else {
            g.state = SDM_STATE_IDLE;
            g.mode = 0;
        }
        g.last_kind = 0;
    } else {
        // Only the state: the configured flag stays, so the channel's data
        // on (0x0C14) finds the service enabled and brings it back.
        StopAckTimer();
        g.ack_timer_running = 0;
        g.state = SDM_STATE_DISABLED;
    }
}

uint32_t SDM_OnChannelDataOff(void) {
    // With the service switched off in the configuration, channel changes do not touch it. The
    // return value is the same either way.
    if (!SDM_IsEnabled()) return 0;
    SDM_SetEnabled(0);
    return 0;
}

uint32_t SDM_OnChannelDataOn(void) {
    if (!SDM_IsEnabled()) return 1;
    SDM_SetEnabled(1);
    return 1;
}

void SDM_SetMode(uint32_t mode) {
    if (g.mode_change_pending == 0) g.mode = mode;
}
bool SDM_IsIdle(void) { return g.state == SDM_STATE_IDLE; }
bool SDM_IsEnabled(void) { return g_cfg.enabled != 0; }
bool SDM_GetFlag010921(void) { return g_cfg.ack_other != 0; }
bool SDM_GetFlag01093B(void) { return g_cfg.ack_type6 != 0; }
bool SDM_GetFlag010920(void) { return g_cfg.receive_hold != 0; }
const char* SDM_GetOwnAddress(void) {
    // Before the configuration is loaded the text is empty; the nine bytes copied include the NUL.
    if (g_cfg.own_address[0] == '\0') std::memcpy(g_cfg.own_address, "00000000", 9);
    return g_cfg.own_address;
}
bool SDM_IsFrameInFlight(void) { return g.frame_in_flight != 0; }
bool SDM_IsAckExpected(void) { return g.ack_expected != 0; }
bool SDM_IsAckTimerRunning(void) { return g.ack_timer_running != 0; }
uint16_t SDM_GetLastFrameLength(void) { return g.last_frame_length; }
void SDM_SetLastFrameLength(uint16_t length) { g.last_frame_length = length; }
uint32_t SDM_GetSendState(void) { return g.state; }

// ---- replies

void SDM_OnFrameFailed(uint32_t flags) {
    if ((flags & SDM_FAIL_NO_ANSWER) != 0) {
        g.ack_timer_running = 0;
        // Read before the callback runs, because the sender's code may change the service's state.
        const bool serial = g.send_mode == 0;
        Failed(SDM_CODE_NO_ANSWER);
        if (serial) RaiseAckEvent(2);
    } else if (g.ack_expected == 0 || CP_GetContextSystemType() != kSystemTypeDmr) {
        Failed((flags & SDM_FAIL_FLAG_20000) != 0 ? SDM_CODE_AIR_FAILED_20000 : SDM_CODE_AIR_FAILED);
    } else {
        // On DMR with an acknowledgement expected, a failure means the frame went unacknowledged,
        // so the sender hears ended with 0 instead of a failure code.
        Ended(0);
        RaiseAckEvent(0);
    }
    if (g.state == SDM_STATE_SENDING) SDM_ResetToIdle();
    // Every failure gives the link its receive back, not only the one
    // reported as ended.
    SCI_ResumeLinkReceive();
    // Cleared last, so a serial send attempted from within the failure callback is still turned
    // away.
    g.frame_in_flight = 0;
}

void SDM_OnFrameSent(void) {
    if (g.state == SDM_STATE_SENDING) {
        // Either a running timer or an expected acknowledgement keeps the send open; the value
        // passed to Sent tells the sender that an ended notice is still to come.
        const bool awaited = g.ack_timer_running != 0 || g.ack_expected != 0;
        Sent(awaited ? 1 : 0);
        if (awaited) {
            g.state = SDM_STATE_WAITING;
        } else {
            SDM_ResetToIdle();
        }
    }
    // While the timer runs the receive is left alone here; it is resumed when Ended reports the
    // outcome.
    if (g.ack_timer_running == 0) SCI_ResumeLinkReceive();
    g.frame_in_flight = 0;
    // On DMR the sent reply itself is the acknowledgement. The state was just set to waiting
    // above, which SDM_OnAckReceived needs in order to report ended with 1 and go idle.
    if (g.ack_expected != 0 && CP_GetContextSystemType() == kSystemTypeDmr) {
        SDM_OnAckReceived();
        RaiseAckEvent(1);
        g.ack_timer_running = 0;
    }
}

void SDM_OnAckReceived(void) {
    // An acknowledgement that comes late or unasked is ignored, so a sender gets no second ended
    // notice from it.
    if (g.state != SDM_STATE_WAITING) return;
    StopAckTimer();
    g.ack_timer_running = 0;
    // The report comes before the reset, so a new SDM_StartSend from inside the callback is
    // refused as busy.
    Ended(1);
    SDM_ResetToIdle();
}

void SDM_OnAckTimeout(void) {
    // A timeout event already queued when the timer was stopped finds the flag clear and reports
    // nothing.
    if (g.ack_timer_running != 0) {
        Ended(0);
        g.ack_timer_running = 0;
        RaiseAckEvent(0);
    }
    SDM_ResetToIdle();
}

// Drops the transaction bytes and the send mode and stops the timer. The in-flight flag and the
// callbacks stay, as a reply may still be due.
void SDM_ResetToIdle(void) {
    g.has_tx_payload = 0;
    g.tx_length = 0;
    g.state = SDM_STATE_IDLE;
    g.mode_change_pending = 0;
    StopAckTimer();
    g.send_mode = 0;
}

// ---- events

void SDM_PostEvent(uint16_t number) {
    const OS_Message m{8, number, OS_MSG_KIND_QUEUED};
    OS_PostMessage(OS_TASK_PERS, &m);
}

// ---- receive side

bool SDM_FormatReceivedFrame(uint32_t word_count, const uint16_t* words, uint8_t* buffer, uint8_t continuation,
                             uint32_t receive_class) {
    if (word_count < 2 || words == nullptr || buffer == nullptr) return false;
    const uint32_t length = words[1] >> 8;  // the frame length byte
    if (length > kMaxBlockBytes && receive_class != 2) return false;
    const uint8_t kind = static_cast<uint8_t>(words[0]);
    const uint8_t type = kind >> 5;
    const uint8_t subtype = kind & 0x1F;
    g.last_kind = kind;
    // A first block must hold the 7 head words and more than length + 2 bytes. For a length of 18,
    // ten words (20 bytes) are refused and eleven pass, which is the frame's nine words plus the
    // two trailing ones.
    if (continuation == 0 && (word_count * 2 < 7 * 2 || word_count * 2 <= length + 2)) return false;
    uint8_t& expected = buffer[kReceiveExpected];
    uint8_t& fill = buffer[kReceiveFill];
    if (type == 5) {
        // A type 5 block only adds to a frame already begun; a cleared slot expects 0 bytes and
        // refuses it.
        if (expected == 0) return false;
        for (uint32_t i = 2; i < word_count && fill < expected && fill < kReceiveTextMax - 1; ++i) {
            buffer[fill++] = static_cast<uint8_t>(words[i] >> 8);
            // Tested again between the two halves of a word, since a frame may end on the high
            // byte and the low one is then padding.
            if (fill < expected) buffer[fill++] = static_cast<uint8_t>(words[i]);
        }
    } else {
        if ((words[1] & 0xFF) != 0) return false;
        if (length < 8) return false;
        // The address characters lie in words 2..6: a shorter first block
        // (possible where the caller marks it a continuation) has none.
        if (word_count < 7) return false;
        // Lengths of 8 to 12 are taken as address plus payload only, so 10 gives 2 bytes; from 13
        // up the whole head is counted, so 18 gives 5.
        const uint32_t payload = length <= 12 ? length - 8 : length - SDM_FRAME_OVERHEAD;
        const uint32_t max = type == 4 ? SDM_MAX_PAYLOAD : (receive_class == 2 ? SDM_MAX_PAYLOAD : SDM_SHORT_PAYLOAD);
        if (payload > max) return false;
        std::memset(buffer, 0, kReceiveBytes);
        std::snprintf(reinterpret_cast<char*>(buffer), 4, "s%02X", static_cast<unsigned>(payload));
        for (uint32_t i = 0; i < 8; ++i) {
            // Undoes the layout of SDM_FillFrame: character 0 is the low byte of word 2, character
            // 1 the high byte of word 3, character 2 its low byte.
            const uint16_t w = words[2 + (i + 1) / 2];
            buffer[kReceiveAddress + i] = static_cast<uint8_t>(i % 2 == 0 ? w : w >> 8);
        }
        // Both counts include the three characters \"s\" and the two length digits, so a payload
        // of 5 expects 8.
        expected = static_cast<uint8_t>(payload + 3);
        fill = 3;
        // Packs type and subtype anew without the group bit: kind 0x42, type 2 and subtype 2,
        // becomes 0x1200.
        be::Put16(buffer + kReceiveKind, static_cast<uint16_t>(type << 11 | (subtype & 7u) << 8));
        // Payload byte 1 is word 6's low byte, then two per word.
        for (uint32_t i = 0; i < payload && fill < kReceiveTextMax - 1; ++i) {
            const uint32_t pos = 13 + i;  // byte index in the word stream
            const uint32_t wi = pos / 2;
            // When the block ends early the fill stays below the expected count, and later type 5
            // blocks complete it.
            if (wi >= word_count) break;
            buffer[fill++] = static_cast<uint8_t>(pos % 2 == 0 ? words[wi] >> 8 : words[wi]);
        }
    }
    if (fill > expected) {
        std::memset(buffer, 0, kReceiveBytes);
        return false;
    }
    // The result is true for an incomplete frame as well; only a full one gets its NUL and is
    // noted as received.
    if (fill == expected) {
        buffer[fill] = '\0';
        RDS_NoteReceivedFrame();
    }
    return true;
}

void SDM_AcceptAddressBlock(const uint8_t* block, uint32_t block_length, char* destination, uint32_t size) {
    if (size <= 8) {
        SYSERR_Report(kErrAddressSize, SYSERR_HERE(), size, 0);
        return;
    }
    // At least one data word and the check word are needed, and an odd byte count cannot be split
    // into words.
    if (block == nullptr || block_length < 4 || block_length > kMaxBlockBytes || block_length % 2 != 0) return;
    // The block: data words, then its check word.
    uint16_t words[kMaxBlockBytes / 2];
    const uint32_t n = block_length / 2;
    for (uint32_t i = 0; i < n; ++i) words[i] = be::Get16(block + 2 * i);
    if (FFSK_CheckWord(words, static_cast<uint16_t>(n - 1)) != words[n - 1]) return;
    // The check word is not part of the address: a block of 6 bytes yields 4 characters, and
    // longer blocks stop at 8.
    const uint32_t chars = (n - 1) * 2 < 8 ? (n - 1) * 2 : 8;
    std::memcpy(destination, block, chars);
    destination[chars] = '\0';
    std::memcpy(g.kept_address, destination, chars + 1);
    if (g_address_timer == nullptr) g_address_timer = OS_TimerCreate(ClearKeptAddress);
    // A new block starts the time again, so the kept address lasts 1200 ms from the latest block
    // before ClearKeptAddress empties it.
    OS_TimerStart(g_address_timer, kAddressTimerMs);
}

const char* SDM_GetKeptAddress(void) { return g.kept_address; }

void SDM_OnReceived(uint32_t value, uint16_t answer_word, uint32_t receive_class, uint32_t /*kind*/) {
    // Receive class 2 starts no hold; the received frame is still posted.
    // The link's own handling of the frame (its receive and reply steps)
    // has no effect in this radio and is not called.
    if (receive_class != 2 && g_cfg.receive_hold != 0 && value == 0) {
        // The answer word is set first, so it is in place when the hold begins.
        RDS_SetAnswerWord(answer_word);
        const uint32_t ms = 100u * uint32_t{g_cfg.hold_setting};
        // A setting of 5 holds for 500 ms; 0 still gives 100 ms, so a hold has a length even
        // without a setting.
        RDS_StartHold(ms != 0 ? ms : 100);
    }
    if (g_cfg.post_received != 0) {
        uint8_t m[RDS_DATA_RESULT_BYTES] = {};
        const RDS_DataResult r{4, 2, OS_GetLocalNodeId(), OS_GetLocalSubAddress(), value != 0 ? 3u : 2u,
                               RDS_RESULT_RECEIVED, 0};
        RDS_EncodeDataResult(&r, m);
        OS_PostMessage(OS_TASK_PERS, reinterpret_cast<const OS_Message*>(m));
    }
}

// ---- the link state and the receive slots

bool SDM_IsLinkFree(void) { return g.state == SDM_STATE_IDLE; }

void SDM_CancelWait(void) {
    if (g.ack_timer_running != 0) {
        StopAckTimer();
        g.ack_timer_running = 0;
        Ended(0);
    }
    // A wait whose timer is gone would hold the service for ever: without
    // an acknowledgement nothing else returns it to idle.
    if (g.state == SDM_STATE_WAITING) SDM_ResetToIdle();
    std::memset(g.receive_slots[1], 0, kReceiveBytes);
}

void SDM_ReleaseFirstSlot(void) { std::memset(g.receive_slots[0], 0, kReceiveBytes); }

uint8_t* SDM_GetReceiveSlot(uint32_t index) { return index < SDM_RECEIVE_SLOTS ? g.receive_slots[index] : nullptr; }

// The count includes the three head characters, so a value above 3 means the slot holds payload.
uint8_t SDM_GetReceiveSlotFill(const uint8_t* slot) { return slot != nullptr ? slot[kReceiveFill] : 0; }

// ---- tests

const SDM_SendView* SDM_GetSendView(void) {
    // Filled by position, so the order must match SDM_SendView. The returned pointer leads to one
    // shared snapshot that the next call overwrites.
    g_view = SDM_SendView{g.state,          g.frame_in_flight,   g.ack_expected, g.ack_timer_running,
                          g.mode_change_pending, g.last_frame_length, g.ack_timer_ms, g.send_mode,
                          g.last_failure_flags};
    return &g_view;
}

const uint16_t* SDM_GetLastFrame(uint32_t* word_count) {
    if (word_count != nullptr) *word_count = g.frame_words;
    return g.frame;
}

// Forgets the timers rather than deleting them: a test's earlier boot may
// have made them.
void SDM_SetConfiguredEnabledForTest(uint8_t flag) { g_cfg.enabled = flag != 0 ? 1 : 0; }

void SDM_ResetSendService(void) {
    g_ack_timer = nullptr;
    g_address_timer = nullptr;
    g = State{};
    g_cfg = Config{};
}

}  // extern "C"

// ---- the link's own buffer (the receive hold's answer)

namespace {
void AnswerAccepted(uint8_t, uint32_t) {}
void AnswerFailed(uint8_t, uint32_t, uint32_t) { RDS_HoldAnswerReply(); }
void AnswerSent(uint8_t, uint32_t) { RDS_HoldAnswerReply(); }
void AnswerReleased(uint8_t, uint32_t) {}
// Sent and failed both end in RDS_HoldAnswerReply, so the hold learns that its answer is finished
// but not how.
constexpr RDS_SlotReplies kAnswerReplies{AnswerAccepted, AnswerFailed, AnswerSent, AnswerFailed, AnswerReleased};
}  // namespace

extern "C" void SDM_SendLinkBuffer(uint32_t byte_count, uint16_t first_word) {
    uint16_t* buffer = FMSG_GetBuffer();
    if (buffer == nullptr) return;
    // Only word 0 is written here; further words counted by byte_count must already be in the
    // buffer.
    buffer[0] = first_word;
    SDM_LinkPayload lp{};
    lp.frame_word = static_cast<uint16_t>(FFSK_FLAG_CODEWORDS | (byte_count & 0xFFu) << 1);
    lp.frame = OS_PtrToU32(buffer);
    lp.time_ms = FMSG_GetTxValueA();
    lp.link_value = FMSG_GetTxValueB();
    // The acknowledgement fields stay zero and the service's own state is not touched, so an
    // answer can go out without looking like a send of its own.
    lp.always_one = 1;
    uint8_t image[RDS_SHORT_DATA_PAYLOAD_BYTES];
    SDM_EncodeLinkPayload(&lp, image);
    RDS_PostShortData180A(0, &kAnswerReplies, 0, image, SDM_VALUE_LINK, 0);
}
