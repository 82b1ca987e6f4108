// The DMR Tier III side of the trunked application's stack contract (see the
// header): start-up and stop, the options record and its operation tables,
// the status-message codec and the packet-data link client.
#include "dmr/services/dmr_t3_app.h"

#include <algorithm>
#include <cstring>

#include "dmr/packet_data/dmr_bearer.h"
#include "dmr/packet_data/dmr_link.h"
#include "dmr/packet_data/dmr_pd_service.h"
#include "dmr/voice/dmr_privacy.h"
#include "dmr_tier3/procedures/t3_jobs.h"
#include "dmr_tier3/procedures/t3_ops.h"
#include "dmr_tier3/procedures/t3_site_params.h"
#include "dmr_tier3/pdu/t3_position.h"
#include "dmr_tier3/procedures/t3_call_control.h"
#include "dmr_tier3/procedures/t3_requests.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_ptr32.h"
#include "system/os_task.h"
#include "system/syserr.h"
#include "trunked_app/trkapp_binding.h"
#include "trunked_app/trkapp_options.h"
#include "trunking/core/trk_acq.h"
#include "trunking/core/trk_network.h"
#include "trunking/core/trk_ops.h"

namespace {

constexpr uint8_t kServiceKindTier3 = 2;
// Passed as the second argument of DMR_PrivacyPostInit on both start paths.
constexpr uint16_t kNoChannel = 0xFFFF;
constexpr uint32_t kStartNetworkByte = 4;  // the trunking network (selection id)
constexpr uint32_t kStartProtocolWord = 8;

// ---------------------------------------------------------------- codec

constexpr uint8_t kHeaderFlagA = 0x80;
// The header byte holds flag A in bit 7, the type in bits 6 to 4 and flag B in bit 0. A list with
// both flags set is 0x80 | 0x40 | 0x01 = 0xC1. Bits 3 to 1 are sent as zero and not looked at on
// decoding.
constexpr uint8_t kHeaderFlagB = 0x01;
constexpr uint8_t kTypeList = 4;    // 100
constexpr uint8_t kTypeHeader = 6;  // 110: header only or an address list
constexpr uint8_t kTypeText = 7;    // 111
constexpr uint32_t kTextWideBit = 0x08;  // in the fourth byte of the address word
constexpr uint32_t kTextHead = 5;        // header and the address word
// The most text bytes a status message carries: what the decoder accepts
// (41), and for 16-bit text the even count below it.
constexpr uint32_t kMaxNarrowText = 41;
constexpr uint32_t kMaxWideText = 40;
constexpr uint8_t kMarker = 255;

// The text's length up to its terminator (16-bit text: a zero character at
// an even offset), or limit + 1 when none comes within the limit.
uint32_t TextLength(const uint8_t* text, bool wide, uint32_t limit) {
    // Both loops include limit itself, so a text of exactly limit bytes is accepted if its
    // terminator follows at once. With the limits 40 and 41 the last byte read is text[41] in
    // either case. Two zero bytes that straddle a character boundary, as in 01 00 00 02, do not
    // end a wide text.
    if (wide) {
        for (uint32_t i = 0; i <= limit; i += 2) {
            if (text[i] == 0 && text[i + 1] == 0) return i;
        }
    } else {
        for (uint32_t i = 0; i <= limit; ++i) {
            if (text[i] == 0) return i;
        }
    }
    return limit + 1;
}

// Marks the message itself as failed, because OpDecode copies the message out even when the result
// is 0. The 0 is returned so that the decoder can leave with a single statement.
uint8_t DecodeFailed(T3_StatusMessage* message) {
    message->kind = T3_STATUS_KIND_FAILED;
    return 0;
}

// ---------------------------------------------------------------- tables

// Table B in the application's slot types.
uint32_t OpAnswerFour(const void*) { return 4; }
uint32_t OpClassifyPoll(const void*, uint32_t, uint32_t) { return 4; }
// Operations the application never asks of Tier III.
[[noreturn]] void Never(uint32_t slot) { SYSERR_Fatal(0, slot, SYSERR_HERE()); }
// The number given to Never is the operation's position in T3_AppOps, counted from 0, so the fatal
// error tells which entry was called. Moving an entry in the table means changing its number here.
void OpNeverAddress2(const void*, uint8_t*) { Never(2); }
void OpNeverAddress3(const void*, uint8_t*) { Never(3); }
void OpNeverEncode(const void*, void*, uint32_t, uint32_t) { Never(4); }
// No value is returned because Never does not come back.
uint32_t OpNeverBuffer(const void*, const void*, void**, uint32_t, uint32_t) { Never(5); }
uint32_t OpRadioStatus(const void* record) {
    if (record != nullptr) T3_PostRadioStatus(record);
    return 0;
}

// Table C on the application's blocks: the 184-byte status PDU as a
// big-endian image (its word, the payload, its length, its byte).
constexpr uint32_t kPduLengthAt = 180;
// In the image the word takes bytes 0 to 3, the payload starts at 4, the length takes 180 and 181,
// and this byte is followed by one unused byte at 183.
constexpr uint32_t kPduByteAt = 182;

// Goes field by field because the word and the length are big-endian in the image; a plain copy of
// the structure would swap their bytes on a little-endian processor. The length is taken as it
// comes, and T3_StatusDecode checks it against the payload size.
T3_StatusPdu PduOfImage(const uint8_t* image) {
    T3_StatusPdu pdu{};
    pdu.eight = be::Get32(image);
    std::memcpy(pdu.payload, image + 4, sizeof pdu.payload);
    pdu.length = be::Get16(image + kPduLengthAt);
    pdu.eightB = image[kPduByteAt];
    return pdu;
}

void ImageOfPdu(const T3_StatusPdu& pdu, uint8_t* image) {
    // Clears the bytes that no field covers, so nothing left over in the caller's buffer goes out
    // with the image.
    std::memset(image, 0, sizeof(T3_StatusPdu));
    be::Put32(image, pdu.eight);
    std::memcpy(image + 4, pdu.payload, sizeof pdu.payload);
    be::Put16(image + kPduLengthAt, pdu.length);
    image[kPduByteAt] = pdu.eightB;
}

// The image arrives as a 32-bit number standing for its address. Zero is passed on as a null PDU,
// so the decoder reports the error and returns 0, and out396 is left untouched.
uint32_t OpDecode(uint32_t image, uint8_t* out396) {
    if (image == 0) return T3_StatusDecode(nullptr, nullptr);
    const T3_StatusPdu pdu = PduOfImage(OS_U32ToPtr<const uint8_t>(image));
    T3_StatusMessage message;
    const uint8_t done = T3_StatusDecode(&pdu, &message);
    // Copied whether or not decoding worked: after a failure the caller finds
    // T3_STATUS_KIND_FAILED in the kind.
    std::memcpy(out396, &message, sizeof message);
    return done;
}

uint32_t OpEncode(const void* record, uint8_t* out184) {
    if (record == nullptr) return T3_StatusEncode(nullptr, nullptr);
    T3_StatusMessage message;
    // Working on a local copy means the record's address needs no particular alignment.
    std::memcpy(&message, record, sizeof message);
    T3_StatusPdu pdu{};
    const uint8_t done = T3_StatusEncode(&message, &pdu);
    // Unlike OpDecode, a failure here leaves the caller's buffer as it was.
    if (done != 0) ImageOfPdu(pdu, out184);
    return done;
}

void OpSend(const void* block) {
    if (block == nullptr) return;
    const T3_StatusPdu pdu = PduOfImage(static_cast<const uint8_t*>(block));
    T3_PostStatusPdu(&pdu);
}

uint32_t OpListCapacity(uint32_t) { return T3_ListCapacity(); }

// The Tier III jobs the packet-data channel service drives.
const DMR_PdT3Callbacks kPdJobs{T3_PdSendJob, T3_PdActivateJob, T3_PdReleaseJob};

// The options record with its constant defaults; the start sets the rest.
TRKAPP_OptionsRecord DefaultOptions() {
    TRKAPP_OptionsRecord r{};
    r.capabilities = 0x05FF;
    r.statusFree = 1;
    r.callSetupAllowed = 1;
    r.maxDataBits = 0x170;
    r.maxTextSize = 0x170;
    r.maxStatus = 0x7F;
    r.callOptionMask = 0x1E;
    r.restrictions = 4;
    r.requestOps = &T3_AppRequestOps;  // slots 0 and 1 take the application's call block
    r.statusReportOps = &T3_AppOps;
    r.reportDataOps = &T3_StatusOps;
    r.stop = &T3_AppStop;
    return r;
}

// Bits 0, 4 and 5 of the flags each get a field of their own, and the remaining bits are folded
// into netOptionOther. Flags of 0x8010 give B4 = 1, B0 = 0, B5 = 0 and Other = 1; flags of 0x31
// set the three named fields and leave Other at 0.
TRKAPP_OptionsRecord FilledOptions(uint32_t flags) {
    constexpr uint32_t kNamedBits = 1u << 0 | 1u << 4 | 1u << 5;
    TRKAPP_OptionsRecord r = DefaultOptions();
    r.capabilities |= 1u << 4;
    r.netOptionB4 = (flags >> 4) & 1;
    r.netOptionB0 = flags & 1;
    r.netOptionB5 = (flags >> 5) & 1;
    r.netOptionOther = (flags & ~kNamedBits) != 0 ? 1 : 0;
    r.statusFree = TRK_IsNetFlag98831Set();
    r.netFlag88 = TRK_IsNetField93952Set();
    r.netFlag89 = TRK_IsNetField93959Set();
    // The getter tells whether the field is clear, so its answer is inverted: a clear field
    // forbids call setup.
    r.callSetupAllowed = TRK_IsNetField98827Clear() != 0 ? 0 : 1;
    r.reservedStatusA = T3_GetLowestStatusByte();
    r.reservedStatusB = T3_GetHighestStatusByte();
    return r;
}

// ---------------------------------------------------------------- link client

struct LinkClient {
    // LINK_NO_SLOT means the client is closed; T3_LinkRequest then only records the wish.
    uint8_t slot = LINK_NO_SLOT;
    // The latest wish, kept apart from the state so that it can change while an operation is still
    // running.
    uint8_t wanted = 0;
    // Set from the call of LINK_Up or LINK_Down until its callback; it keeps a second operation
    // from starting meanwhile.
    uint8_t busy = 0;
    uint32_t state = T3_LINK_UNKNOWN;
};
LinkClient g_link{};

// The link reports "not available" when the bearer is disabled by its
// configuration: asking again could only fail again.
constexpr uint32_t kLinkNotAvailable = 1;

const LINK_ClientCallbacks kLinkCallbacks{T3_LinkOnUpResult, T3_LinkOnDownDone, T3_LinkOnReset,
                                          T3_LinkOnResetB};

void RunStart(void* payload) { T3_AppStart(static_cast<const uint8_t*>(payload)); }

}  // namespace

extern "C" {

const TRKAPP_StatusReportOps T3_AppOps{&OpClassifyPoll, &OpAnswerFour,  &OpNeverAddress2, &OpNeverAddress3,
                                       &OpNeverEncode,  &OpNeverBuffer, &OpRadioStatus};
const TRKAPP_ReportDataOps T3_StatusOps{&OpDecode, &OpEncode, &OpSend, &OpListCapacity, 1};

// Runs T3_AppStart in the "CP task". The block is copied into the message before it is sent, so
// the caller's buffer is needed only until this returns.
void T3_AppPostStart(const uint8_t* startBlock) {
    void* payload = OS_AllocCallMsg(OS_TASK_CP, &RunStart, T3_START_BLOCK_BYTES);
    std::memcpy(payload, startBlock, T3_START_BLOCK_BYTES);
    OS_SendCallMsg(OS_TASK_CP);
}

void T3_AppStart(const uint8_t* startBlock) {
    uint8_t block[T3_START_BLOCK_BYTES];
    std::memcpy(block, startBlock, sizeof block);
    const uint8_t network = block[kStartNetworkByte];
    const uint32_t protocol = be::Get32(block + kStartProtocolWord);
    const uint32_t flags = TRK_GetNetOptionFlags();

    // This path returns before the link is opened and the options record posted; those belong to a
    // Tier III start.
    if (protocol == T3_PROTOCOL_MPT1327) {
        // Tier III only keeps its site parameters and periodic timer beside
        // the MPT1327 stack.
        T3_LoadSiteParameters(network);
        T3_StartPeriodicTimer();
        DMR_PrivacyPostInit(1, kNoChannel);
        return;
    }

    TRK_SetServiceKind(kServiceKindTier3);
    T3_LoadSiteParameters(network);
    // With acquisition already running only a new registration is asked for, and the status report
    // state and the MS procedures are left alone. Otherwise both are set up afresh.
    if (TRK_IsAcqNotStopped()) {
        TRK_AcqRequireRegistration();
    } else {
        // Only bits 5 and 15 are handed on: flags of 0x8031 arrive as 0x8020.
        T3_ResetStatusReportState(flags & (1u << 5 | 1u << 15));
        T3_StartMsProcedures(block);
    }
    T3_StartCallControl(block);

    const TRKAPP_OptionsRecord options = FilledOptions(flags);
    T3_LinkOpen();
    DMR_BearerPostForgetClient();
    DMR_PdSvcPostInit(&kPdJobs);
    DMR_PrivacyPostInit(0, kNoChannel);
    TRKAPP_PostOptionsRecord(&options);
}

// The application reaches this through the stop entry of its options record. The link is closed
// first; T3_AppStopDone goes along as the stop job's completion and tells the application that the
// options are finished.
void T3_AppStop(uint32_t kind) {
    T3_LinkClose();
    T3_SubmitStopJob(kind, T3_AppStopDone);
}

void T3_AppStopDone(void) { TRKAPP_PostOptionsFinished(); }

uint8_t T3_ListCapacity(void) { return TRK_GetNetField95016() != 0 ? 7 : 15; }

// ---------------------------------------------------------------- codec

uint8_t T3_StatusEncode(const T3_StatusMessage* message, T3_StatusPdu* pdu) {
    if (message == nullptr) {
        SYSERR_Report(117, SYSERR_HERE(), 0, 0);
        return 0;
    }
    if (pdu == nullptr) {
        SYSERR_Report(118, SYSERR_HERE(), 0, 0);
        return 0;
    }
    // Cleared before the kind is checked, so a refused message leaves a length of 0, which
    // T3_StatusDecode does not accept either.
    std::memset(pdu, 0, sizeof *pdu);
    pdu->eight = 8;
    pdu->eightB = 8;

    uint8_t header;
    switch (message->kind) {
        case T3_STATUS_KIND_LIST:
            header = kTypeList << 4;
            break;
        case T3_STATUS_KIND_HEADER:
        // Both kinds share one type on the air. A header-only message therefore decodes as
        // T3_STATUS_KIND_LIST2 with a count of 0, not as T3_STATUS_KIND_HEADER.
        case T3_STATUS_KIND_LIST2:
            header = kTypeHeader << 4;
            break;
        case T3_STATUS_KIND_TEXT:
            header = kTypeText << 4;
            break;
        default:
            SYSERR_Report(96, SYSERR_HERE(), message->kind, 0);
            return 0;
    }
    if (message->flagA != 0) header |= kHeaderFlagA;
    if (message->flagB != 0) header |= kHeaderFlagB;
    uint8_t* out = pdu->payload;
    out[0] = header;

    switch (message->kind) {
        case T3_STATUS_KIND_HEADER:
            pdu->length = 1;
            return 1;
        case T3_STATUS_KIND_LIST:
        case T3_STATUS_KIND_LIST2: {
            // A longer list is cut to the first T3_STATUS_SENT_ADDRESSES entries without an error,
            // and the result is still 1.
            const uint32_t n = std::min<uint32_t>(message->list.count, T3_STATUS_SENT_ADDRESSES);
            for (uint32_t i = 0; i < n; ++i) {
                const uint32_t a = message->list.entries[i].address;
                // Each address takes three bytes, highest first: 0x012345 goes out as 01 23 45.
                // Bits above the 24th are dropped. Two addresses make a length of 1 + 3 * 2 = 7.
                out[1 + 3 * i] = static_cast<uint8_t>(a >> 16);
                out[2 + 3 * i] = static_cast<uint8_t>(a >> 8);
                out[3 + 3 * i] = static_cast<uint8_t>(a);
            }
            pdu->length = static_cast<uint16_t>(1 + 3 * n);
            return 1;
        }
        // Only text gets here, since the first switch has already refused unknown kinds.
        default: {
            const bool wide = message->text.wide != 0;
            const uint32_t limit = wide ? kMaxWideText : kMaxNarrowText;
            const uint32_t n = TextLength(message->text.text, wide, limit);
            if (n > limit) {
                SYSERR_Report(200, SYSERR_HERE(), n, 0);
                return 0;
            }
            // The address sits in bits 27 to 4, and the low four bits hold the wide flag. Address
            // 0x012345 with 16-bit text gives 0x00123450 | 0x08 = 0x00123458.
            be::Put32(out + 1, (message->text.address & 0xFFFFFF) << 4 | (wide ? kTextWideBit : 0));
            // The terminator is not sent; the receiver works out the text size from the PDU
            // length. Ten text bytes make a length of 15.
            std::memcpy(out + kTextHead, message->text.text, n);
            pdu->length = static_cast<uint16_t>(kTextHead + n);
            return 1;
        }
    }
}

uint8_t T3_StatusDecode(const T3_StatusPdu* pdu, T3_StatusMessage* message) {
    if (pdu == nullptr) {
        SYSERR_Report(313, SYSERR_HERE(), 0, 0);
        return 0;
    }
    if (message == nullptr) {
        SYSERR_Report(314, SYSERR_HERE(), 0, 0);
        return 0;
    }
    std::memset(message, 0, sizeof *message);
    const uint8_t* in = pdu->payload;
    const uint32_t length = pdu->length;
    // A length beyond the payload (or without the header) is no message.
    if (length == 0 || length > T3_STATUS_PAYLOAD_BYTES) return DecodeFailed(message);
    message->flagA = (in[0] & kHeaderFlagA) != 0 ? 1 : 0;
    message->flagB = (in[0] & kHeaderFlagB) != 0 ? 1 : 0;

    // The mask removes flag A, which the shift leaves in bit 3: 0xC1 >> 4 is 12, and 12 & 7 is 4,
    // a list.
    const uint8_t type = (in[0] >> 4) & 7;
    if (type == kTypeList || type == kTypeHeader) {
        // What follows the header must be whole three-byte addresses: length 7 holds two, while
        // length 8 leaves a remainder and fails.
        if ((length - 1) % 3 != 0) return DecodeFailed(message);
        const uint32_t n = (length - 1) / 3;
        // The message holds 32 addresses.
        if (n > T3_STATUS_MAX_ADDRESSES) return DecodeFailed(message);
        message->kind = type == kTypeList ? T3_STATUS_KIND_LIST : T3_STATUS_KIND_LIST2;
        const uint32_t format = n != 0 ? TRK_GetAddressFormat() : 0;
        message->list.count = static_cast<uint8_t>(n);
        for (uint32_t i = 0; i < n; ++i) {
            T3_StatusEntry& e = message->list.entries[i];
            e.format = format;
            e.address = static_cast<uint32_t>(in[1 + 3 * i]) << 16 | static_cast<uint32_t>(in[2 + 3 * i]) << 8 |
                        in[3 + 3 * i];
            e.marker = kMarker;
        }
        return 1;
    }
    if (type != kTypeText) {
        // Only an unknown type is reported as a system error; a malformed length just fails the
        // message.
        SYSERR_Report(266, SYSERR_HERE(), in[0], 0);
        return DecodeFailed(message);
    }
    if (length < kTextHead) return DecodeFailed(message);
    const uint32_t n = length - kTextHead;
    const uint32_t word = be::Get32(in + 1);
    const bool wide = (word & kTextWideBit) != 0;
    // An odd byte count cannot be 16-bit text, so the shared limit of 41 amounts to 40 for wide
    // text. Length 46 gives n = 41, accepted as narrow text and refused as wide; length 45 gives
    // 40 and passes as both.
    if ((wide && n % 2 != 0) || n > kMaxNarrowText) return DecodeFailed(message);
    message->kind = T3_STATUS_KIND_TEXT;
    message->text.format = TRK_GetAddressFormat();
    message->text.address = (word >> 4) & 0xFFFFFF;
    message->text.marker = kMarker;
    message->text.wide = wide ? 1 : 0;
    std::memcpy(message->text.text, in + kTextHead, n);  // the terminator is the cleared bytes
    return 1;
}

// ---------------------------------------------------------------- link client

void T3_LinkRequest(uint8_t wanted) {
    // Stored before the checks, so a wish made during a running operation is not lost: the
    // callback that ends the operation compares it with the outcome.
    g_link.wanted = wanted;
    if (g_link.slot == LINK_NO_SLOT || g_link.busy != 0) return;
    if (wanted != 0) {
        if (g_link.state == T3_LINK_UP) return;
        // State and busy are set before LINK_Up, so a callback arriving within that call would
        // find them in place and its own changes would not be overwritten.
        g_link.state = T3_LINK_GOING_UP;
        g_link.busy = 1;
        LINK_Up(g_link.slot);
    } else {
        if (g_link.state == T3_LINK_DOWN) return;
        // Counted as down from the request on; T3_LinkOnDownDone only clears busy. Until then busy
        // holds back a new LINK_Up.
        g_link.state = T3_LINK_DOWN;
        g_link.busy = 1;
        LINK_Down(g_link.slot);
    }
}

void T3_LinkOpen(void) {
    // A repeated start keeps the slot it already has instead of opening a second one.
    if (g_link.slot == LINK_NO_SLOT) g_link.slot = LINK_Open(LINK_TYPE_DMR_BEARER, &kLinkCallbacks, 1);
}

void T3_LinkClose(void) {
    if (g_link.slot == LINK_NO_SLOT) return;
    // Must come while the slot is still set, or T3_LinkRequest would return without taking the
    // link down. It also clears the wish.
    T3_LinkRequest(0);
    LINK_Close(g_link.slot);
    g_link.slot = LINK_NO_SLOT;
}

void T3_LinkOnUpResult(uint8_t slot, uint32_t failed, uint32_t) {
    if (slot != g_link.slot) {
        SYSERR_Report(62, SYSERR_HERE(), slot, g_link.slot);
        return;
    }
    // Recorded even when no request of this client is outstanding, so the state follows the link's
    // own report.
    g_link.state = failed != 0 ? T3_LINK_DOWN : T3_LINK_UP;
    if (g_link.busy == 0) return;
    g_link.busy = 0;
    if (g_link.wanted != 0 && failed == 0) return;
    // A link that is not available stays down until the next wish: retrying
    // at once would spin the "CP task" for good.
    if (g_link.wanted != 0 && failed == kLinkNotAvailable) return;
    // Gets here when the wish turned to down meanwhile or the attempt failed for another reason.
    // With wanted 0 and success the link is taken down again; with wanted 0 and a failure the
    // state is already down and nothing is called; with wanted 1 and failed 2 LINK_Up is tried
    // again.
    T3_LinkRequest(g_link.wanted);
}

void T3_LinkOnDownDone(uint8_t slot) {
    if (slot != g_link.slot || g_link.busy == 0) return;
    g_link.busy = 0;
    // Serves a wish for the link that was raised while it was being taken down.
    if (g_link.wanted != 0) T3_LinkRequest(1);
}

void T3_LinkOnReset(uint8_t slot) {
    if (slot != g_link.slot) SYSERR_Report(108, SYSERR_HERE(), slot, g_link.slot);
    // Unknown equals neither up nor down, so the next request is not skipped as already fulfilled,
    // whichever way it goes. No request is made from here.
    g_link.state = T3_LINK_UNKNOWN;
}

// Does the same as T3_LinkOnReset but reports a foreign slot under its own error number.
void T3_LinkOnResetB(uint8_t slot) {
    if (slot != g_link.slot) SYSERR_Report(114, SYSERR_HERE(), slot, g_link.slot);
    g_link.state = T3_LINK_UNKNOWN;
}

uint8_t T3_LinkSlotForTest(void) { return g_link.slot; }
uint32_t T3_LinkStateForTest(void) { return g_link.state; }
uint8_t T3_LinkBusyForTest(void) { return g_link.busy; }
// Only forgets the client's record; the link service is not told to close a slot.
void T3_AppResetForTest(void) { g_link = LinkClient{}; }
}
