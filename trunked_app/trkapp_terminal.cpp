// The data-terminal application protocol: state, the radio-to-terminal
// messages and the entry points of the protocol layers. The receive side
// (the terminal-to-radio table and its handlers) is trkapp_terminal_in.cpp.
#include "trunked_app/trkapp_terminal.h"

#include <cstring>

#include "dmr_tier3/procedures/t3_location_answers.h"
#include "location/zones/loc_zones.h"
#include "signalling/stun/sig_stun.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_ptr32.h"
#include "system/os_task.h"
#include "system/os_time.h"
#include "system/syserr.h"
#include "trunked_app/map27/map27_task.h"
#include "trunked_app/standin_trkapp_terminal_links.h"
#include "trunked_app/trkapp_alerts.h"
#include "trunked_app/trkapp_binding.h"
#include "trunked_app/trkapp_config_access.h"
#include "trunked_app/trkapp_events.h"
#include "trunked_app/trkapp_handles.h"
#include "trunked_app/trkapp_lists.h"
#include "trunked_app/trkapp_netcache.h"
#include "trunked_app/trkapp_options.h"
#include "trunked_app/trkapp_posts.h"
#include "trunked_app/trkapp_requests.h"
#include "trunked_app/trkapp_terminal_parts.h"
#include "trunking/app_interface/trk_requests.h"
#include "trunking/core/trk_trace.h"

namespace {

using namespace trkterm;

constexpr uint32_t kErrLinkEvent0 = 925;
constexpr uint32_t kErrLinkEvent1 = 929;
constexpr uint32_t kErrLinkEvent2 = 934;
constexpr uint32_t kErrLinkEventOther = 942;
constexpr uint32_t kErrAddressEvent = 1847;
constexpr uint32_t kErrCallKind = 1942;
constexpr uint32_t kErrCallStatus = 2068;
constexpr uint32_t kErrClearClass = 2225;
constexpr uint32_t kErrTooLong = 2902;
constexpr uint32_t kErrCountZero = 2761;
// Chosen numbers: a received data kind without a terminal coding, and the
// two fatal stops (a descriptor without data, a provider without slot 4).
constexpr uint32_t kErrNoCoding = 2762;
constexpr uint32_t kFatalNoData = 2763;
constexpr uint32_t kFatalNoSlot4 = 2764;

// Size of the buffer for a stored caller message, also used for the messages built in
// ClearEventStep and TRKAPP_SendTerminalSetupOutcome. The longest of those is 4 bytes of type and
// address, 16 bytes of held address and a closing code, 21 bytes, so it fits in 37. Raising the
// 16-byte limit in TRKAPP_HoldCalledAddress means checking this size again.
constexpr uint32_t kHeldCallerMax = 37;
constexpr uint32_t kKeptSent = 32;
constexpr uint32_t kKeptBytes = 256;

// One sent block as kept for the tests. length is the stored length, so a block longer than 256
// bytes shows up here as 256.
struct Kept {
    uint16_t number;
    uint16_t length;
    uint8_t bytes[kKeptBytes];
};

// The protocol's whole state, without a lock of its own. enabled follows the configuration and
// linkUp the link layer, and the two change independently. In blockState, bit 0 marks a data block
// handed on and not yet answered, and bit 1 a block on further data; either one makes
// TRKAPP_SendDataBlock refuse. Bit 0x20 of dataFlags marks a data call. held is a heap buffer
// owned here, and held and heldLength change together.
struct State {
    uint8_t enabled;
    uint8_t linkUp;
    uint16_t maxBlock;
    uint8_t statusBits;
    uint8_t dataFlags;
    uint8_t callAttributes;
    uint8_t blockState;
    uint8_t pauseMark;
    uint8_t busyChannel;
    uint8_t* held;
    uint32_t heldLength;
    uint8_t heldCaller[kHeldCallerMax];
    uint32_t heldCallerLength;
    TRK_PendingRequest* client;
    TRKAPP_TerminalLocationHandler* location;
};
State g{};

// kept is a ring indexed by count modulo 32, while count itself goes on rising. last holds the
// first 64 bytes of the newest data block, so trace lines sent in between don't displace it.
struct TestKeep {
    uint32_t count;
    Kept kept[kKeptSent];
    uint8_t last[64];
    uint32_t lastLength;
};
TestKeep t{};

const TRKAPP_OptionsRecord& Options() { return *TRKAPP_GetOptionsRecord(); }
bool HasCap4() { return (Options().capabilities & 0x10) != 0; }

// Runs for data and trace blocks alike, but only MAP27_MSG_DATA updates last. Both copies are cut
// to their buffers, 256 and 64 bytes.
void Keep(uint16_t number, const uint8_t* bytes, uint32_t length) {
    Kept& k = t.kept[t.count % kKeptSent];
    k.number = number;
    k.length = static_cast<uint16_t>(length < kKeptBytes ? length : kKeptBytes);
    std::memcpy(k.bytes, bytes, k.length);
    ++t.count;
    if (number == MAP27_MSG_DATA) {
        t.lastLength = length < sizeof t.last ? length : sizeof t.last;
        std::memcpy(t.last, bytes, t.lastLength);
    }
}

// Hands one block to the "MAP27 task"; the buffer goes with the message.
void Emit(uint16_t number, const uint8_t* bytes, uint32_t length) {
    // Cuts data to the block size the link gave; 0 means no limit is known. Trace blocks are not
    // cut. This comes before Keep, so the tests see the length that really goes out.
    if (number == MAP27_MSG_DATA && g.maxBlock != 0 && length > g.maxBlock) length = g.maxBlock;
    Keep(number, bytes, length);
    // An empty block still gets a one-byte buffer, so the message carries a real allocation with
    // length 0. Neither buffer nor message is freed here, and the caller keeps its own bytes,
    // which may therefore be on the stack.
    auto* buffer = static_cast<uint8_t*>(OS_Malloc(length != 0 ? length : 1));
    if (length != 0) std::memcpy(buffer, bytes, length);
    auto* m = static_cast<MAP27_BlockMessage*>(OS_Malloc(sizeof(MAP27_BlockMessage)));
    m->header = OS_Message{sizeof(MAP27_BlockMessage), number, OS_MSG_KIND_HEAP_BUILT};
    m->block = buffer;
    m->length = length;
    OS_ForwardMessage(OS_TASK_MAP27, number, &m->header);
}

void FreeHeld() {
    if (g.held != nullptr) OS_Free(g.held);
    g.held = nullptr;
    g.heldLength = 0;
}

// Three zero bytes and the held called address, or the short form and 0.
uint32_t PutAddressOrHeld(uint8_t* out, TRK_PackedAddress address) {
    // A held address replaces the one passed in. With up to 16 held bytes the result is as long as
    // 19 bytes, otherwise it is 4, so callers need room for the longer form and must go on from
    // the returned length.
    if (g.held != nullptr) {
        out[0] = out[1] = out[2] = 0;
        std::memcpy(out + 3, g.held, g.heldLength);
        return 3 + g.heldLength;
    }
    TRKAPP_TerminalShortForm(address, out);
    out[3] = 0;
    return 4;
}

// Address pairs in records are two big-endian words, the format first and the value after it.
TRK_PackedAddress PairAt(const uint8_t* record) { return TRK_PackedAddress{be::Get32(record), be::Get32(record + 4)}; }

void Send(const uint8_t* bytes, uint32_t length) { TRKAPP_SendToTerminal(bytes, length); }

void Send2(uint8_t type, uint8_t code) {
    const uint8_t m[2] = {type, code};
    Send(m, sizeof m);
}

// "address, 0, code" messages.
void SendAddressed(uint8_t type, TRK_PackedAddress address, uint8_t code) {
    uint8_t m[6] = {type};
    TRKAPP_TerminalShortForm(address, m + 1);
    m[4] = 0;
    m[5] = code;
    Send(m, sizeof m);
}

// ---- traces

void TraceAnnounce(bool received) {
    // Calls Emit directly instead of TRKAPP_SendToTerminal. That function announces each block
    // through this one, so going through it would recurse. It also means the line is queued
    // whether or not the link is up.
    if (Options().netOptionB4 == 0) return;
    char line[40];
    char* p = TRK_FormatTracePrefix(line);
    std::memcpy(p, received ? "^DR " : "vRD ", 4);
    p = TRK_FormatTimeStamp(p + 4, OS_GetTimeMs());
    p = TRK_FormatTraceEndOfLine(p);
    Emit(MAP27_MSG_TRUNK_BLOCK, reinterpret_cast<const uint8_t*>(line), static_cast<uint32_t>(p - line));
}

// Limit for label and text together; the line prefix and the end of line come on top of it in the
// 100-byte line buffer.
constexpr uint32_t kTraceBudget = 67;

void TraceText(const char* label, const char* text, uint32_t textLength) {
    char line[100];
    char* p = TRK_FormatTraceLine(line);
    const uint32_t labelLength = static_cast<uint32_t>(std::strlen(label));
    std::memcpy(p, label, labelLength);
    p += labelLength;
    // The label must not be longer than 67 characters, or this unsigned subtraction wraps and the
    // text is no longer cut. With the 11 characters of "DTE->Radio " there is room for 56 more,
    // which is 28 received bytes in hex.
    uint32_t room = kTraceBudget - labelLength;
    if (textLength > room) textLength = room;
    std::memcpy(p, text, textLength);
    p = TRK_FormatTraceEndOfLine(p + textLength);
    TRK_WriteTraceLine(line, static_cast<uint32_t>(p - line));
}

// ---- location report sender (the Tier III service calls it)

void SendLocationReportStep(void* payload) {
    // The payload is laid out by TRKAPP_SendTerminalLocationReport: the area in two bytes, high
    // byte first, then the radius. Its fourth byte is not sent.
    const auto* p = static_cast<const uint8_t*>(payload);
    const uint8_t m[4] = {0x0A, p[0], p[1], p[2]};
    Send(m, sizeof m);
}

// ---- request client of the protocol

void ClientResult(uint32_t result) {
    // Of the request results only "told to wait" reaches the terminal, as an error reply; other
    // results are dropped here.
    if (result == TRK_REQUEST_TOLD_TO_WAIT) TRKAPP_SendErrorReply(TRKAPP_TERM_NOT_NOW);
}

// ---- posted steps

void HeldCallerReleaseStep(void*) {
    // Sends the message that TRKAPP_OnTerminalCallerAddress stored. The length is cleared first,
    // so a second release sends nothing. If the link is down at this moment the message is lost,
    // since it is not stored again.
    if (g.heldCallerLength == 0) return;
    const uint32_t n = g.heldCallerLength;
    g.heldCallerLength = 0;
    Send(g.heldCaller, n);
}

// Builds one clear message from a class and a reason. The class gives the low four bits of the
// type and the reason gives the high four bits and the last byte. Class 32 with reason 1 gives
// 0xE0 | 7 = 0xE7 and code 8; class 2 with reason 0 gives 0xC0 and code 0.
void ClearEventStep(void* payload) {
    const auto* r = static_cast<const uint8_t*>(payload);
    const uint16_t cls = be::Get16(r);
    const uint32_t reason = be::Get32(r + 4);
    uint8_t low;
    switch (cls) {
        case 32: low = 7; break;
        case 1: case 16: case 128: case 2048: low = 4; break;
        case 2: case 4: case 8: case 4096: low = 0; break;
        // These two classes are known but have no message, so they end quietly instead of being
        // reported as an unknown class.
        case 64: case 1024: return;
        default: SYSERR_Report(kErrClearClass, SYSERR_HERE(), cls, reason); return;
    }
    struct Row {
        uint8_t high;
        uint8_t code;
    };
    static constexpr Row kRows[12] = {{0xC0, 0}, {0xE0, 8},  {0xD0, 1},  {0, 0},    {0xD0, 2}, {0xD0, 10},
                                      {0xE0, 3}, {0xE0, 11}, {0xE0, 4},  {0xE0, 12}, {0xD0, 5}, {0xE0, 7}};
    // Reason 3 is an empty row kept so that the reason can index the table directly. It and
    // reasons from 12 up send nothing and are not reported.
    if (reason >= 12 || reason == 3) return;
    uint8_t m[kHeldCallerMax] = {static_cast<uint8_t>(kRows[reason].high | low)};
    // The record holds only the address value, at byte 20; the format is the radio's current one.
    // With a called address held, that address goes out instead and the code moves back to follow
    // it.
    const uint32_t n = 1 + PutAddressOrHeld(m + 1, TRK_PackedAddress{TRKAPP_GetAddressFormat(), be::Get32(r + 20)});
    m[n] = kRows[reason].code;
    Send(m, n + 1);
}

void GroupEventStep(void* payload) { SendAddressed(0xE0, PairAt(static_cast<const uint8_t*>(payload)), 0x0D); }

void PostedBytesStep(void* payload) {
    const auto* p = static_cast<const uint8_t*>(payload);
    TRKAPP_HandleTerminalBytes(OS_U32ToPtr<uint8_t>(be::Get32(p)), be::Get32(p + 4));
}

void ListPositionStep(void*) { trkterm::SendListPosition(); }

// ---- data blocks for the terminal

void SendBlockToTerminal(const uint8_t* d) {
    // The descriptor d carries the address at 0, mode at 8, options at 14, the data pointer as a
    // 32-bit value at 24 and the length at 28. The data stays with the caller,
    // TRKAPP_OnTerminalDataBlock, which frees it after this returns.
    const uint8_t* data = OS_U32ToPtr<const uint8_t>(be::Get32(d + 24));
    const uint16_t length = be::Get16(d + 28);
    const TRK_PackedAddress address{be::Get32(d), be::Get32(d + 4)};
    // With this protocol the block goes out as 0xA3 and the bare data; address, mode and options
    // are neither checked nor sent.
    if (TRKAPP_GetStoredProtocol() == TRKAPP_PROTOCOL_MPT1327) {
        auto* m = static_cast<uint8_t*>(OS_Malloc(length + 1u));
        m[0] = 0xA3;
        std::memcpy(m + 1, data, length);
        Send(m, length + 1u);
        OS_Free(m);
        return;
    }
    const uint32_t mode = be::Get32(d + 8);
    const uint8_t options = d[14];
    const uint8_t count = d[22] & 0x0F;
    // The count range of mode 1 is 1..8; a larger count is as malformed as
    // a mode or option outside the known ones.
    if (mode > 2 || (options & 3) == 3 || (mode == 1 && count > 8)) {
        TRKAPP_SendErrorReply(TRKAPP_TERM_BAD_LENGTH);
        return;
    }
    // Ten bytes cover the longest header, that of mode 2; modes 0 and 1 use eight. A new header
    // field needs this number raised.
    auto* m = static_cast<uint8_t*>(OS_Malloc(length + 10u));
    uint32_t n = 0;
    m[n++] = 0xA2;
    TRKAPP_TerminalShortForm(address, m + n);
    n += 3;
    m[n++] = static_cast<uint8_t>(mode);
    m[n++] = static_cast<uint8_t>(options & 7);
    if (mode == 0) {
        m[n++] = 0;
        m[n++] = 0;
    } else if (mode == 1) {
        m[n++] = d[18] & 0x3F;
        // The terminal gets the count less one, so 1..8 becomes 0..7. A count of 0 would wrap to
        // 255; it is reported and sent as 0 instead.
        if (count == 0) SYSERR_Report(kErrCountZero, SYSERR_HERE(), count, 0);
        m[n++] = count == 0 ? 0 : static_cast<uint8_t>(count - 1);
    } else {
        // Packs two 3-bit fields into one byte: d[16] = 3 and d[17] = 5 give 0x35.
        m[n++] = static_cast<uint8_t>(((d[16] << 4) & 0x70) | (d[17] & 7));
        m[n++] = 0;
        m[n++] = 0;
        m[n++] = d[21];
    }
    // A mode 2 message is its ten header bytes alone; the data is left out even when the length is
    // not zero.
    if (mode != 2) {
        std::memcpy(m + n, data, length);
        n += length;
    }
    Send(m, n);
    OS_Free(m);
}

}  // namespace

// ---- parts shared with the receive side

namespace trkterm {

bool IsEnabled() { return g.enabled != 0; }
uint8_t DataFlags() { return g.dataFlags; }
// Touches only bit 0x20. Unlike TRKAPP_EndTerminalDataCall, switching it off here tells the
// terminal nothing and leaves blockState as it was.
void SetDataCallFlag(bool on) { g.dataFlags = static_cast<uint8_t>(on ? g.dataFlags | 0x20 : g.dataFlags & ~0x20); }
TRKAPP_TerminalLocationHandler* LocationHandler() { return g.location; }
// Announces the block first, then writes its bytes as hex if the text trace is on. Two option
// fields control the two lines, so either can appear alone. The loop stops at 66 digits, a whole
// number of bytes, and TraceText then cuts that to its own room.
void TraceReceived(const uint8_t* bytes, uint32_t length) {
    TraceAnnounce(true);
    if (Options().netOptionOther == 0) return;
    char hex[kTraceBudget];
    static constexpr char kDigits[] = "0123456789ABCDEF";
    uint32_t n = 0;
    for (uint32_t i = 0; i < length && n + 2 <= sizeof hex; ++i) {
        hex[n++] = kDigits[bytes[i] >> 4];
        hex[n++] = kDigits[bytes[i] & 0x0F];
    }
    TraceText("DTE->Radio ", hex, n);
}

void SendOwnA6(uint8_t code) {
    uint8_t m[5] = {0xA6};
    TRKAPP_TerminalShortForm(OwnAddress(), m + 1);
    m[4] = code;
    Send(m, sizeof m);
}

TRK_PackedAddress OwnAddress() {
    const TRKAPP_Address own = TRKAPP_GetOwnAddress();
    return TRK_PackAddress(TRK_AddressParts{own.format, own.prefix, own.ident});
}

void SendListPosition() {
    uint8_t m[6] = {0x07, 0x01};
    uint16_t a = 0;
    uint16_t b = 0;
    uint32_t n = 2;
    // Without a position the message is just 07 01. Otherwise the two 16-bit positions follow,
    // high byte first, making six bytes.
    if (TRKAPP_ListGetEntryPositions(&a, &b)) {
        be::Put16(m + 2, a);
        be::Put16(m + 4, b);
        n = 6;
    }
    Send(m, n);
}

}  // namespace trkterm

extern "C" {

// ---- sending

void TRKAPP_SendToTerminal(const uint8_t* bytes, uint32_t length) {
    // The gate for data to the terminal: with the link down the message is dropped without a trace
    // line or an error, so senders need not check first. The trace line is queued ahead of the
    // block it announces.
    if (g.linkUp == 0) return;
    TraceAnnounce(false);
    Emit(MAP27_MSG_DATA, bytes, length);
}

void TRKAPP_SendErrorReply(uint8_t reason) { Send2(0xB4, reason); }
void TRKAPP_AnswerTerminalRequest(uint32_t reason) { TRKAPP_SendErrorReply(static_cast<uint8_t>(reason)); }
void TRKAPP_AnswerTerminalFailure(uint32_t reason) { TRKAPP_SendErrorReply(static_cast<uint8_t>(reason)); }

// One byte holds either seconds or minutes. Values 10..254 are seconds, with shorter limits raised
// to 10. Values 1..9 stand for 5 to 13 minutes: 300 s gives 300 / 60 - 4 = 1 and 780 s gives 9.
// The range 255..299 s is rounded up to 5 minutes. Zero and anything above 780 s give 0xFF.
uint8_t TRKAPP_EncodeTerminalCallLimit(uint32_t seconds) {
    if (seconds == 0) return 0xFF;
    if (seconds <= 10) return 10;
    if (seconds <= 254) return static_cast<uint8_t>(seconds);
    if (seconds <= 299) return 1;
    if (seconds <= 780) return static_cast<uint8_t>(seconds / 60 - 4);
    return 0xFF;
}

void TRKAPP_SendTerminalStatus(void) {
    if (g.linkUp == 0) return;
    // The channel byte is filled only while status bit 2 is set, and it counts from 0; it is also
    // 0 when there is no channel to give.
    const uint8_t channel = (g.statusBits & 4) != 0 && g.busyChannel != 0 ? static_cast<uint8_t>(g.busyChannel - 1) : 0;
    const uint8_t m[4] = {0xB2, g.statusBits, channel, TRKAPP_EncodeTerminalCallLimit(TRKAPP_GetCfg01730F())};
    Send(m, sizeof m);
}

// Sends the status only when a bit really changes, so callers may repeat the same value freely.
// The new bits are stored even with the link down; only the message is then missing. Bits above 7
// are ignored.
void TRKAPP_SetTerminalStatusBit(uint32_t bit, uint8_t on) {
    if (bit > 7) return;
    const uint8_t mask = static_cast<uint8_t>(1u << bit);
    const uint8_t bits = static_cast<uint8_t>(on != 0 ? g.statusBits | mask : g.statusBits & ~mask);
    if (bits == g.statusBits) return;
    g.statusBits = bits;
    TRKAPP_SendTerminalStatus();
}

void TRKAPP_ClearTerminalStatusBit(uint32_t bit) { TRKAPP_SetTerminalStatusBit(bit, 0); }

void TRKAPP_SetTerminalCallActive(uint32_t phase) {
    // Phases 1 to 4 count as an active call; 0 and anything above 4 clear the bit.
    TRKAPP_SetTerminalStatusBit(TRKAPP_TERM_STATUS_CALL_ACTIVE, phase >= 1 && phase <= 4 ? 1 : 0);
}

void TRKAPP_SendTerminalEvent(uint16_t session, uint8_t code) { TRKAPP_SendSessionReply(session, code); }

void TRKAPP_SendTerminalAck(TRK_PackedAddress address, uint8_t code) { SendAddressed(0x80, address, code); }

void TRKAPP_DebugText(const char* text) {
    if (Options().netOptionOther == 0) return;
    TraceText("Debug ", text, static_cast<uint32_t>(std::strlen(text)));
}

void TRKAPP_EchoDialText(const char* text) { TRKAPP_DebugText(text); }

// ---- protocol state

void TRKAPP_EnableTerminal(void) { g.enabled = 1; }
// Clears only the enable flag. linkUp stays, so TRKAPP_SendToTerminal goes on sending until the
// link layer reports the link down.
void TRKAPP_StopTerminalLink(void) { g.enabled = 0; }
void TRKAPP_SetTerminalEnabled(uint8_t on) { g.enabled = on != 0 ? 1 : 0; }
bool TRKAPP_IsTerminalEnabled(void) { return g.enabled != 0; }
bool TRKAPP_IsTerminalLinkUp(void) { return g.linkUp != 0; }
bool TRKAPP_IsTerminalDataCall(void) { return (g.dataFlags & 0x20) != 0; }

// The data call flag is dropped in any case, but blockState is reset only with capability bit
// 0x10. There a block still waiting for its answer is first answered with E1 10, so this must come
// before blockState is cleared.
void TRKAPP_EndTerminalDataCall(void) {
    g.dataFlags = static_cast<uint8_t>(g.dataFlags & ~0x20);
    if (!HasCap4()) return;
    if ((g.blockState & 1) != 0) Send2(0xE1, 0x10);
    g.blockState = 0;
}

bool TRKAPP_IsTerminalDataCallWithCap4(void) { return TRKAPP_IsTerminalDataCall() && HasCap4(); }
// Holds until blockState is reset as a whole; TRKAPP_OnTerminalAlertKind clears only bit 0 and so
// does not lift this block.
void TRKAPP_BlockTerminalData(void) { g.blockState |= 2; }

void TRKAPP_ClearTerminalPending(void) {
    // Written directly instead of through TRKAPP_SetTerminalStatusBit, so the terminal gets no
    // status message about the cleared bits. blockState and a stored caller message are left
    // alone.
    g.statusBits = 0;
    g.dataFlags = 0;
    FreeHeld();
}

void TRKAPP_StartTerminalProtocol(void) {
    if (TRKAPP_GetCfg010923() == 0) {
        g.enabled = 0;
        return;
    }
    g.enabled = 1;
    if (LOC_GetLocationMode() == 2) T3_PostLocationSender(&TRKAPP_SendTerminalLocationReport);
    // The link layer's mode: 0..2, anything else 0.
    uint32_t mode = TRKAPP_GetCfg010926();
    if (mode > 2) mode = 0;
    auto* m = static_cast<MAP27_ModeMessage*>(OS_Malloc(sizeof(MAP27_ModeMessage)));
    m->header = OS_Message{sizeof(MAP27_ModeMessage), MAP27_MSG_MODE, OS_MSG_KIND_HEAP_BUILT};
    m->mode = mode;
    OS_ForwardMessage(OS_TASK_MAP27, MAP27_MSG_MODE, &m->header);
    // The protocol may be started again; the request client of the first start is then kept
    // instead of a second one being created.
    if (g.client == nullptr) g.client = TRK_CreateRequest(&ClientResult);
}

void TRKAPP_TerminalShutdownStep(void) {
    if (TRKAPP_GetCfg010923() != 0 && g.client != nullptr) TRK_CancelRequest(&g.client);
}

// ---- messages from the "MAP27 task"

void TRKAPP_HandleTerminalMessage(OS_Message* msg) {
    // Drops a message too short to hold the block pointer and its length, which are read below.
    if (msg->length < sizeof(MAP27_BlockMessage)) return;
    auto* m = reinterpret_cast<MAP27_BlockMessage*>(msg);
    TRKAPP_HandleTerminalBytes(m->block.get(), m->length);
}

void TRKAPP_SetTerminalLinkMode(uint8_t mode, uint16_t maxBlock) {
    // Any mode other than 0 counts as up for sending, though TRKAPP_SendTerminalTextFrom wants
    // exactly 1 for text. The trunking side gets the opposite sense: 1 for a link that is down.
    g.linkUp = mode;
    g.maxBlock = maxBlock;
    TRK_SetTerminalLinkState(mode == 0 ? 1 : 0, maxBlock);
}

void TRKAPP_OnTerminalLinkEvent(uint32_t event) {
    switch (event) {
        case 3: TRKAPP_SendErrorReply(TRKAPP_TERM_BAD_LENGTH); break;
        // A block refused (the link's send queue full): with no terminal
        // on the line nothing drains the queue, and every block after the
        // first 40 (the trunking trace lines among them) is refused; that is
        // the idle line, not a fault, so only a refusal while a terminal is
        // connected is reported.
        case 0:
            if (g.linkUp != 0) SYSERR_Report(kErrLinkEvent0, SYSERR_HERE(), event, 0);
            break;
        case 1: SYSERR_Report(kErrLinkEvent1, SYSERR_HERE(), event, 0); break;
        case 2:
            // Reported only while the text trace is off.
            if (Options().netOptionOther == 0) SYSERR_Report(kErrLinkEvent2, SYSERR_HERE(), event, 0);
            break;
        default: SYSERR_Report(kErrLinkEventOther, SYSERR_HERE(), event, 0); break;
    }
}

void TRKAPP_PostTerminalMessage(const uint8_t* bytes, uint32_t length) {
    // The bytes are copied because the step runs later in the "PERS task"; the caller may reuse
    // its buffer at once. PostedBytesStep reads the pointer and the length back in the order
    // written here, so the two must change together.
    auto* copy = static_cast<uint8_t*>(OS_Malloc(length != 0 ? length : 1));
    if (length != 0) std::memcpy(copy, bytes, length);
    auto* p = static_cast<uint8_t*>(OS_AllocCallMsg(OS_TASK_PERS, &PostedBytesStep, 8));
    be::Put32(p, OS_PtrToU32(copy));
    be::Put32(p + 4, length);
    OS_SendCallMsg(OS_TASK_PERS);
}

void TRKAPP_PostListPosition(void) { OS_PostCall(OS_TASK_PERS, &ListPositionStep); }

// ---- data blocks from the terminal

uint32_t TRKAPP_SendDataBlock(TRK_PackedAddress address, uint32_t value, uint16_t value16, uint8_t value8,
                              const uint8_t* header8, const uint8_t* data, uint16_t length, uint8_t quiet,
                              uint8_t pauseMark) {
    // Set before the checks, so the mark is kept even if the block is refused. The next known kind
    // in TRKAPP_OnTerminalAlertKind then lifts the pause.
    if (pauseMark != 0) g.pauseMark = 1;
    // One block at a time: refused with 2 while an earlier block is unanswered or data is blocked,
    // and with 1 for an empty block. quiet suppresses the E1 replies to the terminal but not the
    // result.
    if ((g.blockState & 3) != 0) {
        if (quiet == 0) Send2(0xE1, 0x20);
        return 2;
    }
    if (length == 0) {
        if (quiet == 0) Send2(0xE1, 0x08);
        return 1;
    }
    uint8_t block[TRKAPP_TERM_BLOCK_REQUEST_SIZE] = {};
    be::Put32(block, address.format);
    be::Put32(block + 4, address.value);
    be::Put32(block + 8, value);
    be::Put16(block + 12, value16);
    block[14] = value8;
    if (header8 != nullptr) std::memcpy(block + 16, header8, 8);
    be::Put16(block + 24, length);
    // The request carries a pointer, so the data is copied to the heap and the caller keeps its
    // own. The copy is not freed here after the request is made.
    auto* copy = static_cast<uint8_t*>(OS_Malloc(length));
    std::memcpy(copy, data, length);
    be::Put32(block + 28, OS_PtrToU32(copy));
    // Marked before the request is made, so that an answer arriving during the call clears the bit
    // and it is not set again afterwards.
    g.blockState |= 1;
    if (TRKAPP_CallRequestOp4(block) == 0) SYSERR_Fatal(kFatalNoSlot4, length, SYSERR_HERE());
    Send2(0xD1, 0x02);
    return 0;
}

// ---- entry points of the protocol layers

void TRKAPP_PostClearEvent(const uint8_t* record) {
    void* p = OS_AllocCallMsg(OS_TASK_PERS, &ClearEventStep, TRKAPP_TERM_CLEAR_EVENT_SIZE);
    // The record is copied into the message at its fixed size, so the caller must supply that many
    // bytes but need not keep them until the step runs.
    std::memcpy(p, record, TRKAPP_TERM_CLEAR_EVENT_SIZE);
    OS_SendCallMsg(OS_TASK_PERS);
}

void TRKAPP_PostGroupEvent(const uint8_t* record) {
    void* p = OS_AllocCallMsg(OS_TASK_PERS, &GroupEventStep, TRKAPP_TERM_GROUP_EVENT_SIZE);
    std::memcpy(p, record, TRKAPP_TERM_GROUP_EVENT_SIZE);
    OS_SendCallMsg(OS_TASK_PERS);
}

void TRKAPP_PostHeldCallerRelease(void) { OS_PostCall(OS_TASK_PERS, &HeldCallerReleaseStep); }

void TRKAPP_OnTerminalCallStatus(void* payload) {
    const auto* r = static_cast<const uint8_t*>(payload);
    const uint32_t status = be::Get32(r + 8);
    // The status indexes both tables, so they must stay the same length as the check below. Status
    // 3 gives type 0xD5 with code 10, status 4 gives 0xE5 with code 3.
    static constexpr uint8_t kType[6] = {0xC5, 0xD5, 0xD5, 0xD5, 0xE5, 0xE5};
    static constexpr uint8_t kCode[6] = {0, 1, 2, 10, 3, 7};
    if (status >= 6) {
        SYSERR_Report(kErrCallStatus, SYSERR_HERE(), status, 0);
        return;
    }
    SendAddressed(kType[status], PairAt(r), kCode[status]);
}

void TRKAPP_OnTerminalCallerAddress(void* payload) {
    const auto* r = static_cast<const uint8_t*>(payload);
    const uint8_t flags = r[8];
    // A new caller makes the held called address out of date; left in place, it would replace the
    // address in later messages built by PutAddressOrHeld.
    FreeHeld();
    uint8_t m[6] = {static_cast<uint8_t>((flags & 1) != 0 ? 0xC4 : 0xC5)};
    TRKAPP_TerminalShortForm(PairAt(r), m + 1);
    m[4] = 0;
    m[5] = 0;
    if ((flags & 8) != 0) g.dataFlags |= 0x20;
    // A non-zero byte 9 stores the finished message for HeldCallerReleaseStep instead of sending
    // it. There is one place, so a second stored caller replaces the first.
    if (r[9] != 0) {
        std::memcpy(g.heldCaller, m, sizeof m);
        g.heldCallerLength = sizeof m;
        return;
    }
    Send(m, sizeof m);
}

void TRKAPP_OnTerminalAddressEvent(void* payload) {
    const auto* r = static_cast<const uint8_t*>(payload);
    const uint32_t kind = be::Get32(r + 8);
    // The held address and the data call end before the kind is checked, so an unknown kind still
    // clears them and only the message is left out.
    FreeHeld();
    if (TRKAPP_IsTerminalDataCall()) TRKAPP_EndTerminalDataCall();
    static constexpr uint8_t kCodes[7] = {0, 1, 4, 5, 6, 11, 14};
    if (kind >= 7) {
        SYSERR_Report(kErrAddressEvent, SYSERR_HERE(), kind, 0);
        return;
    }
    // Kind 5 is the one with its own type: it gives 0x86, the address and code 11, while kind 6
    // gives 0xA6 and code 14.
    uint8_t m[5] = {static_cast<uint8_t>(kind == 5 ? 0x86 : 0xA6)};
    TRKAPP_TerminalShortForm(PairAt(r), m + 1);
    m[4] = kCodes[kind];
    Send(m, sizeof m);
}

void TRKAPP_OnTerminalAlertKind(void* payload) {
    const uint32_t kind = be::Get32(static_cast<const uint8_t*>(payload));
    static constexpr uint8_t kType[7] = {0xC1, 0xE1, 0xE1, 0xE1, 0xE1, 0xE1, 0xE1};
    static constexpr uint8_t kCode[7] = {0x00, 0x10, 0x01, 0x08, 0x04, 0x40, 0x41};
    // An unknown kind changes nothing: the block stays marked as unanswered and the pause stays
    // on.
    if (kind >= 7) return;
    Send2(kType[kind], kCode[kind]);
    // This is the answer to the block taken by TRKAPP_SendDataBlock, so the next one may come. Bit
    // 1 is kept. If that function noted a pause, it is lifted once and the mark cleared.
    g.blockState = static_cast<uint8_t>(g.blockState & ~1);
    if (g.pauseMark != 0) {
        g.pauseMark = 0;
        TRKAPP_SetPause(0);
    }
}

void TRKAPP_OnTerminalDataBlock(void* payload) {
    const auto* d = static_cast<const uint8_t*>(payload);
    // The data buffer belongs to this function. It is freed at the end whatever the call phase and
    // whoever used the block, so nothing called from here may keep the pointer.
    auto* data = OS_U32ToPtr<uint8_t>(be::Get32(d + 24));
    if (data == nullptr) SYSERR_Fatal(kFatalNoData, be::Get16(d + 28), SYSERR_HERE());
    const uint32_t phase = TRKAPP_GetCallPhase();
    if (phase == 3 || phase == 4) {
        const bool dataMode = TRKAPP_ListIsDataModeOn();
        // When local is true the block is kept from the terminal. It takes capability bit 0x10,
        // the list's data mode and one of three conditions: an active data channel, indication bit
        // 0 or a stunned radio.
        const bool local = HasCap4() && dataMode &&
                           (TRKAPP_ListIsDataChannelActive() || (TRKAPP_GetIndicationBits() & 1) != 0 || SIG_IsStunned());
        if (g.linkUp != 0 && !local) SendBlockToTerminal(d);
        // In data mode the list is offered the block even if the terminal got it too. If the list
        // declines a block that was kept from the terminal, nobody has taken it, and the pause is
        // lifted.
        if (dataMode && !TRKAPP_ListOfferDataBlock(d) && local) TRKAPP_SetPause(0);
    }
    OS_Free(data);
}

// ---- radio-to-terminal messages of the call views and the requests

void TRKAPP_SendTerminalCallOffer(uint32_t callKind, TRK_PackedAddress address, uint8_t valueByte, uint16_t callFlags,
                                  uint8_t options) {
    if (TRKAPP_GetCallPhase() == 1) return;
    uint8_t m[6] = {static_cast<uint8_t>((callFlags & 0x2000) != 0 ? 0xA5 : 0xA4)};
    // Kinds 2 to 5 have a fixed address instead of the caller's, already in short form: 00 1F FD
    // is prefix 0, ident 8189. Kind 7 leaves the three bytes at 0.
    switch (callKind) {
        case 1: case 6: TRKAPP_TerminalShortForm(address, m + 1); break;
        case 2: m[2] = 0x1F; m[3] = 0xFD; break;
        case 3: m[2] = 0x1F; m[3] = 0xA5; break;
        case 4: case 5: m[2] = 0x1F; m[3] = 0xA6; break;
        case 7: break;
        default: SYSERR_Report(kErrCallKind, SYSERR_HERE(), callKind, 0); return;
    }
    // The attribute bits are gathered from three arguments. A value byte of 1 with flags 0x0420
    // gives 0x10 | 0x40 | 0x07 = 0x57.
    uint8_t attributes = 0;
    if (valueByte == 1) attributes |= 0x10;
    if ((callFlags & 0x0400) != 0) attributes |= 0x40;
    if ((callFlags & 0x0040) != 0) attributes |= 0x20;
    if ((options & 1) != 0) attributes |= 0x08;
    if ((callFlags & 0x0020) != 0) attributes |= 0x07;
    g.callAttributes = attributes;
    m[4] = 0;
    m[5] = attributes;
    Send(m, sizeof m);
}

void TRKAPP_SendTerminalTextFrom(TRK_PackedAddress sender, uint8_t textFlag, uint32_t coding, const uint8_t* text,
                                 uint32_t length) {
    uint8_t m[200];
    m[0] = 0x0B;
    // Without text or without a sender only a short 0x0B notice goes out; its last byte is 1 if a
    // sender is known and 0 if not.
    if (textFlag == 0 || sender.value == 0) {
        uint32_t n = 1 + PutAddressOrHeld(m + 1, sender);
        m[n++] = sender.value != 0 ? 1 : 0;
        Send(m, n);
        return;
    }
    if (coding == TRKAPP_DATA_KIND_NO_CODING || g.linkUp != 1) return;
    uint8_t extended = 0;
    const int nibble = trkterm::NibbleOfKind(coding, &extended);
    if (nibble < 0) {
        SYSERR_Report(kErrNoCoding, SYSERR_HERE(), coding, 0);
        return;
    }
    m[0] = 0x0C;
    uint32_t n = 1 + PutAddressOrHeld(m + 1, sender);
    // The low bits give the valid bits of the last byte less one, as in
    // TRKAPP_SendTerminalDataMessage; 7 says that the last byte is full.
    m[n++] = static_cast<uint8_t>(nibble << 4 | 7);
    if (coding == 5 && length > 0) --length;
    // The limit covers header and text together and keeps the copy inside m. Text that is too long
    // is reported and not sent at all, rather than cut.
    if (n + length > 196) {
        SYSERR_Report(kErrTooLong, SYSERR_HERE(), n + length, 196);
        return;
    }
    std::memcpy(m + n, text, length);
    Send(m, n + length);
}

void TRKAPP_SendTerminalIncomingCall(const uint8_t* record) {
    TRKAPP_SendTerminalCallOffer(be::Get32(record + 4), PairAt(record + 8), record[1], be::Get16(record + 64),
                                 record[66]);
}

void TRKAPP_SendTerminalTextMessage(const uint8_t* record) {
    // The text field is 32 bytes and may be full without a closing zero, so the count stops there;
    // byte 32 is already the text flag.
    uint32_t n = 0;
    while (n < 32 && record[n] != 0) ++n;
    TRKAPP_SendTerminalTextFrom(PairAt(record + 36), record[32], be::Get32(record + 48), record, n);
}

void TRKAPP_SendTerminalDataMessage(const uint8_t* record) {
    const uint32_t kind = be::Get32(record + TRKAPP_DATA_MSG_DATA_AT);
    if (kind == TRKAPP_DATA_KIND_NO_CODING) return;
    uint8_t extended = 0;
    const int nibble = trkterm::NibbleOfKind(kind, &extended);
    if (nibble < 0) {
        // No terminal coding for this kind: nothing is sent.
        SYSERR_Report(kErrNoCoding, SYSERR_HERE(), kind, 0);
        return;
    }
    // Within the data part the kind is at 0, the bytes start at 4 and their length is at 180. The
    // length is limited before it is used for the copy.
    uint16_t length = be::Get16(record + TRKAPP_DATA_MSG_DATA_AT + 180);
    if (length > TRKAPP_TEXT_DATA_SIZE) length = TRKAPP_TEXT_DATA_SIZE;
    // The valid bits of the last byte: the byte after the 16-bit length.
    uint8_t used = record[TRKAPP_DATA_MSG_DATA_AT + 182];
    // 0 or a value above 8 is taken as a full last byte; this also keeps used - 1 within three
    // bits, clear of the coding beside it.
    if (used == 0 || used > 8) used = 8;
    uint8_t m[200];
    m[0] = be::Get32(record + 240) != 0 ? 0x81 : 0x82;
    TRKAPP_TerminalShortForm(TRK_PackedAddress{be::Get32(record + 12), be::Get32(record + 16)}, m + 1);
    m[4] = 0;
    // Coding 7 with 5 valid bits gives 0x74. Coding 7 is also the one followed by an extra byte
    // with the extended coding, which moves the data back by one.
    m[5] = static_cast<uint8_t>(nibble << 4 | (used - 1));
    uint32_t n = 6;
    if (nibble == 7) m[n++] = extended;
    std::memcpy(m + n, record + TRKAPP_DATA_MSG_DATA_AT + 4, length);
    n += length;
    Send(m, n);
}

// Classes 2 and 4 give 0xD0, classes 1, 8, 16 and 128 give 0xD4, and others send nothing. The held
// called address follows three zero bytes; without one the message is five bytes long. The held
// address is kept for later messages.
void TRKAPP_SendTerminalSetupOutcome(uint32_t resultClass, uint8_t finalFlag) {
    uint8_t type;
    switch (resultClass) {
        case 2: case 4: type = 0xD0; break;
        case 1: case 8: case 16: case 128: type = 0xD4; break;
        default: return;
    }
    uint8_t m[kHeldCallerMax] = {type, 0, 0, 0};
    uint32_t n = 4;
    if (g.held != nullptr) {
        std::memcpy(m + n, g.held, g.heldLength);
        n += g.heldLength;
    }
    m[n++] = finalFlag != 0 ? 0x36 : 0x26;
    Send(m, n);
}

void TRKAPP_HoldCalledAddress(const uint8_t* bytes, uint32_t length) {
    // The old address goes even if the new one is refused, so calling with a null pointer, length
    // 0 or more than 16 bytes simply clears it.
    FreeHeld();
    if (bytes == nullptr || length == 0 || length > 16) return;
    g.held = static_cast<uint8_t*>(OS_Malloc(length));
    std::memcpy(g.held, bytes, length);
    g.heldLength = length;
}

// Three bytes in one of two forms. A 24-bit address, or a value above 0xFF1FFF, is written whole.
// Otherwise the value is split into a 7-bit prefix and a 13-bit ident: prefix 5 and ident 1000 are
// 0xA3E8 and give 05 03 E8. Bits above the prefix are dropped.
void TRKAPP_TerminalShortForm(TRK_PackedAddress address, uint8_t out[3]) {
    const uint32_t v = address.value;
    if (address.format == TRK_ADDRESS_FORMAT_24BIT || v > 0xFF1FFF) {
        out[0] = static_cast<uint8_t>(v >> 16);
        out[1] = static_cast<uint8_t>(v >> 8);
        out[2] = static_cast<uint8_t>(v);
        return;
    }
    out[0] = static_cast<uint8_t>((v >> 13) & 0x7F);
    out[1] = static_cast<uint8_t>((v >> 8) & 0x1F);
    out[2] = static_cast<uint8_t>(v);
}

// Stores only the pointer, so the handler must outlive its use; null removes it.
void TRKAPP_SetTerminalLocationHandler(TRKAPP_TerminalLocationHandler* handler) { g.location = handler; }

// Called by the Tier III location service (any task): the report goes out
// from the "PERS task".
void TRKAPP_SendTerminalLocationReport(uint16_t area, uint8_t radiusKm) {
    auto* p = static_cast<uint8_t*>(OS_AllocCallMsg(OS_TASK_PERS, &SendLocationReportStep, 4));
    be::Put16(p, area);
    p[2] = radiusKm;
    p[3] = 0;
    OS_SendCallMsg(OS_TASK_PERS);
}

// ---- tests

void TRKAPP_TerminalResetForTest(void) {
    // Overwrites the pointers without freeing the held address or cancelling the request client.
    g = State{};
    t = TestKeep{};
}

uint32_t TRKAPP_TerminalSentCountForTest(void) { return t.count; }

uint32_t TRKAPP_TerminalSentForTest(uint32_t back, uint8_t* out, uint32_t size, uint16_t* number) {
    // back counts from the newest block, which is 0. Blocks older than the last 32 have been
    // overwritten and give 0.
    if (back >= t.count || back >= kKeptSent) return 0;
    const Kept& k = t.kept[(t.count - 1 - back) % kKeptSent];
    if (out != nullptr) std::memcpy(out, k.bytes, k.length < size ? k.length : size);
    if (number != nullptr) *number = k.number;
    // The stored length is returned even if out was smaller and took only part of the bytes, so a
    // test must compare it with its size.
    return k.length;
}

void TRKAPP_SetTerminalLinkUpForTest(bool up) { g.linkUp = up ? 1 : 0; }

const uint8_t* TRKAPP_LastTerminalBytesForTest(uint32_t* length) {
    *length = t.lastLength;
    return t.last;
}

void TRKAPP_SetTerminalLinkForTest(uint8_t up, uint16_t maxBlock) {
    g.linkUp = up;
    g.maxBlock = maxBlock;
}

uint8_t TRKAPP_GetTerminalStatusBitsForTest(void) { return g.statusBits; }
uint8_t TRKAPP_GetTerminalBlockStateForTest(void) { return g.blockState; }

}  // extern "C"
