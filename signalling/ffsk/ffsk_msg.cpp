// The FFSK message layer of the "PERS task" (see the header).
//
// A received block is copied into `frame` only when its byte count is 1..46,
// so the routing never reads past the frame's 25 words; an injected block is
// held in a frame of its own and never replaces a block that waits.
#include "signalling/ffsk/ffsk_msg.h"

#include <cstdio>
#include <cstring>

#include "callproc/core/cp_sig_adapter.h"
#include "signalling/codeword/sig_codeword.h"
#include "signalling/ffsk/ffsk_link.h"
#include "storage/db_image.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"

namespace {

// Runs the receiving and sending ends of the block messages in one task, over the single state
// record g. An incoming block is checked for length, copied into a frame, and then treated as an
// identity block, an acknowledgement or a message block. Message blocks are routed by check word
// and header class to the link record or the data record, whose contents go to the installed
// service tables. FMSG_Init needs the configuration database loaded and gives the link its buffer.
// A block that arrives while no data service is installed, or while that service reports state 0,
// is stored but not routed.
constexpr DB_ParamId kTxValueA = 0x010905;
constexpr DB_ParamId kTxValueB = 0x010912;
constexpr DB_ParamId kLinkMode = 0x01450A;
constexpr uint32_t kDefaultLinkMode = 4;
constexpr uint32_t kTextChars = 9;  // 8 characters and the terminator

struct State {
    bool initialised;
    uint16_t* buffer;
    uint16_t bufferWords;
    uint16_t sendLength;
    uint16_t txValueA;
    uint16_t txValueB;
    // Word 0 is the byte count, the data follows from word 1, and the check word comes after the
    // last data word. The longest block, 46 bytes, fills words 1 to 23 and has its check word in
    // word 24, hence 25 words.
    uint16_t frame[FMSG_FRAME_WORDS];
    uint16_t frameCount;
    // Equals frameCount for a normal block and is 0 when T mode took the block's bytes. A zero
    // here makes the handlers clear frameCount when they finish.
    uint16_t frameForward;
    uint16_t channel;
    uint16_t channelValue;
    FMSG_MsgRecord linkRecord;
    FMSG_MsgRecord dataRecord;
    char sourceText[kTextChars];
    char addressText[kTextChars];
    uint8_t allCall;
    uint32_t linkMode;
    uint8_t suspended;
};

// The link mode must not start at 0, because 0 is a valid mode with different routing; the default
// holds until SIG_LoadLinkConfig runs.
State g = [] {
    State s{};
    s.linkMode = kDefaultLinkMode;
    return s;
}();
const FMSG_DataService* g_service = nullptr;
const FMSG_LinkService* g_link = nullptr;
const FMSG_SerialInterface* g_sci = nullptr;

// With no service installed the state reads 0. FMSG_OnBlock stops on 0, which is why it can use
// g_service further down without testing the pointer again.
uint32_t ServiceState() { return g_service && g_service->send_state ? g_service->send_state() : 0; }

bool Unpack(FMSG_MsgRecord* record, const uint16_t* frame, uint32_t value, uint32_t service_state) {
    return g_service && g_service->unpack && g_service->unpack(record, frame, value, service_state);
}

void ResetRecord(FMSG_MsgRecord* record) {
    if (g_service && g_service->reset_record) g_service->reset_record(record);
}

bool TModeActive() { return g_sci && g_sci->t_mode_active && g_sci->t_mode_active(); }

// Covers the count word and the data words, with an odd byte count rounded up. For 5 bytes this is
// (5 + 1) / 2 + 1 = 4 words, so the check word itself sits at index 4.
uint16_t CheckOver(const uint16_t* frame, uint16_t count) {
    return SIG_CheckWordCrc15(frame, static_cast<uint16_t>((count + 1) / 2 + 1));
}

void LinkPath(const uint16_t* frame, uint32_t service_state, uint32_t mode) {
    FMSG_MsgRecord& r = g.linkRecord;
    if (!Unpack(&r, frame, 0, service_state) || r.length <= 3) return;
    uint8_t wildcard = 0;
    // An injected block skips the address comparison, which also keeps the address text and
    // all-call flag that FMSG_InjectBlock has set.
    const bool pass = mode == FMSG_INJECTED || FMSG_AddressMatches(&r, &wildcard);
    if (!pass) {
        ResetRecord(&r);
        return;
    }
    // The record's length can exceed what its text holds, so it is capped before the first three
    // bytes are skipped. The early return on lengths up to 3 keeps the subtraction from wrapping.
    const uint32_t length = r.length < FMSG_TEXT_BYTES ? r.length : FMSG_TEXT_BYTES;
    const uint32_t taken =
        g_link && g_link->take ? g_link->take(r.text + 3, length - 3, r.word >> 24 & 7u, r.word >> 27 & 0x1Fu) : 0;
    // The record is reset only once the link service has taken the text; a return of 0 leaves it
    // as it stands.
    if (taken != 0) ResetRecord(&r);
}

void DataPath(const uint16_t* frame, uint32_t service_state, uint32_t value, uint32_t mode) {
    FMSG_MsgRecord& r = g.dataRecord;
    if (!Unpack(&r, frame, value, service_state)) return;
    uint8_t wildcard = 0;
    if (mode == FMSG_INJECTED || FMSG_AddressMatches(&r, &wildcard)) {
        if (g_service && g_service->deliver) g_service->deliver(&r, wildcard, r.length + 10u, mode, r.word & 7u);
        // The source text belongs to one delivery. It is cleared after the call, so the service
        // can still read it while delivering and the next message does not inherit it.
        g.sourceText[0] = 0;
    } else {
        // Zero blocks assembled means FMSG_OnBlock will not treat the next block as a continuation
        // of a message meant for someone else.
        r.assembled = 0;
    }
}

void Decimal(char* out, uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(value));
    // Exactly eight characters are kept. The 24-bit maximum 0xFFFFFF prints as 16777215 and just
    // fits; a ninth digit would be cut off.
    std::memcpy(out, text, FMSG_ADDRESS_CHARS);
    out[FMSG_ADDRESS_CHARS] = 0;
}

uint8_t* HeapMessage(uint32_t length, uint16_t number) {
    auto* m = static_cast<uint8_t*>(OS_Malloc(length));
    // Callers fill in only some body fields, from byte 8 on; the rest must read as zero.
    std::memset(m, 0, length);
    *reinterpret_cast<OS_Message*>(m) = OS_Message{static_cast<uint16_t>(length), number, OS_MSG_KIND_HEAP_BUILT};
    return m;
}

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

extern "C" {

// Only the pointer is kept, here and in the next two setters, so the table must outlive its use.
// Null uninstalls it.
void FMSG_SetDataService(const FMSG_DataService* service) { g_service = service; }
void FMSG_SetLinkService(const FMSG_LinkService* service) { g_link = service; }
void FMSG_SetSerialInterface(const FMSG_SerialInterface* sci) { g_sci = sci; }
// While this is non-zero FMSG_OnBlock drops blocks before touching any state; injected blocks
// still pass.
void FMSG_SetSuspended(uint8_t suspended) { g.suspended = suspended; }

void FMSG_Init(void) {
    if (g.initialised) SYSERR_Fatal(0, 0, SYSERR_CALLER());
    if (!DB_IsLoaded(1)) SYSERR_Fatal(0, 1, SYSERR_CALLER());
    g.initialised = true;
    g.buffer = static_cast<uint16_t*>(OS_Malloc(FMSG_BUFFER_WORDS * sizeof(uint16_t)));
    std::memset(g.buffer, 0, FMSG_BUFFER_WORDS * sizeof(uint16_t));
    g.bufferWords = FMSG_BUFFER_WORDS;
    FFSK_PostAttachBuffer(g.buffer, FMSG_BUFFER_WORDS, 0);
    // A configured 20 is kept as 100. The product is cut to 16 bits, so 13107 is the largest
    // setting that fits.
    g.txValueA = static_cast<uint16_t>(DB_ReadParam(nullptr, kTxValueA, 0, 0, 0, 0, 0) * 5u);
    g.txValueB = static_cast<uint16_t>(DB_ReadParam(nullptr, kTxValueB, 0, 0, 0, 0, 0));
}

void SIG_LoadLinkConfig(void) {
    g.linkMode = DB_IsLoaded(1) ? (DB_ReadParam(nullptr, kLinkMode, 0, 0, 0, 0, 0) & 0xFFFFu) : kDefaultLinkMode;
    if (g_link && g_link->load_config) g_link->load_config();
}

void FMSG_OnBlock(const OS_Message* msg) {
    if (g.suspended != 0) return;
    const uint8_t* b = reinterpret_cast<const uint8_t*>(msg);
    const uint16_t* words = OS_U32ToPtr<const uint16_t>(be::Get32(b + 8));
    if (words == nullptr) return;
    const bool has_sync = b[12] != 0;
    uint32_t n = be::Get16(b + 14);
    g.channel = be::Get16(b + 16);
    g.channelValue = 0;
    if (n > FMSG_MAX_STORED) SYSERR_Report(FMSG_ERR_LONG_BLOCK, SYSERR_HERE(), n, 0);
    // The capacity is known only for this layer's own buffer, so only there can the word count be
    // limited to it.
    if (words == g.buffer && n > g.bufferWords) n = g.bufferWords;

    uint16_t sync = 0;
    uint32_t count = n;
    const uint16_t* data = words;
    uint32_t after = n;  // words after the count word
    bool identity = false;
    // With a sync word the buffer holds sync, byte count, data and check word. Six stored words
    // with a count of 5 leave after = 4: three data words and the check word. Fewer than two words
    // give a count of 0, which is dropped below.
    if (has_sync) {
        sync = n > 0 ? words[0] : 0;
        count = n > 1 ? words[1] : 0;
        data = words + 2;
        after = n > 2 ? n - 2 : 0;
        // The second sync word marks an identity block. An unknown sync is reported, but the block
        // still goes on as an ordinary one.
        if (sync != CP_SigModem()->getOption()) {
            if (sync == FFSK_GetSync2()) {
                identity = true;
            } else {
                SYSERR_Report(FMSG_ERR_BAD_SYNC, SYSERR_HERE(), sync, 0);
            }
        }
    }
    // Tested before the frame is touched, so a block with a bad count leaves the previous frame
    // and its counts intact.
    if (count < 1 || count > FMSG_MAX_COUNT) return;
    g.frameCount = static_cast<uint16_t>(count);
    // Words that the block did not bring then read as zero instead of as remains of the previous
    // block.
    std::memset(g.frame, 0, sizeof g.frame);
    g.frame[0] = static_cast<uint16_t>(count);
    if (TModeActive()) {
        // The block's bytes: its byte count, within the words it brought.
        const uint32_t bytes = count < 2 * after ? count : 2 * after;
        if (g_sci->forward_raw) g_sci->forward_raw(data, bytes);
        g.frameForward = 0;
    } else {
        g.frameForward = static_cast<uint16_t>(count);
    }
    const uint32_t copy = after < FMSG_FRAME_WORDS - 1 ? after : FMSG_FRAME_WORDS - 1;
    std::memcpy(g.frame + 1, data, copy * sizeof(uint16_t));

    const uint32_t service_state = ServiceState();
    // Returning here skips the clearing at the end, so the frame and its count stay available
    // through FMSG_GetFrame.
    if (service_state == 0) return;
    if (identity) {
        if (g_service->on_identity_block) g_service->on_identity_block(g.frame, g.sourceText, kTextChars);
    } else if (g.dataRecord.assembled != 0 && g.dataRecord.expected != 0 &&
               g.dataRecord.assembled != g.dataRecord.expected) {
        FMSG_RouteBlock(g.frameCount, g.frame, service_state, 0, FMSG_FROM_AIR);
    } else if (g.frameForward <= 2 || count <= 3) {
        // A good acknowledgement is 2 bytes: the expected word in frame[1] and the check word over
        // the count and that word in frame[2]. Everything else reaching this branch is reported as
        // 0, including longer blocks taken by T mode, whose frameForward is 0.
        const bool good = count == 2 && g_service->expected_ack && g.frame[1] == g_service->expected_ack() &&
                          g.frame[2] == SIG_CheckWordCrc15(g.frame, 2);
        if (g_service->on_ack) g_service->on_ack(good ? 1 : 0);
        g.frameCount = 0;
        if (good && g_sci && g_sci->event_frame) g_sci->event_frame(FMSG_SCI_EVENT_ACK, 1, -1);
    } else {
        // State 0 marks a first block, so a failed check word here leaves the data record's
        // assembly count alone.
        FMSG_RouteBlock(g.frameCount, g.frame, 0, 0, FMSG_FROM_AIR);
    }
    // A service can also zero frameForward through FMSG_ClearFrameForward while handling the
    // block, and the count is then dropped too.
    if (g.frameForward == 0) g.frameCount = 0;
}

void FMSG_OnReceiveStarted(const OS_Message*) {
    g.frameForward = 0;
    OS_PostEvent(OS_TASK_PERS, FMSG_EVT_RX_STARTED, 0);
}

void FMSG_OnReceiveEnded(const OS_Message*) { OS_PostEvent(OS_TASK_PERS, FMSG_EVT_RX_ENDED, 0); }

void FMSG_RouteBlock(uint16_t count, const uint16_t* frame, uint32_t service_state, uint32_t value, uint32_t mode) {
    if (count < 1 || count > FMSG_MAX_COUNT) return;
    // Injected blocks carry no check word, so only blocks from the air are tested.
    if (mode == FMSG_FROM_AIR && frame[(count + 1) / 2 + 1] != CheckOver(frame, count)) {
        if (service_state != 0) g.dataRecord.assembled = 0;
        return;
    }
    const uint16_t header = frame[1];
    if (header >> 8 != FMSG_HEADER_BYTE) return;
    uint16_t high = 0;
    uint16_t cls = 0;
    FMSG_SplitHeader(header, &high, &cls);
    const uint16_t flags = high & 7u;
    if (cls == 1 || cls == 6) {
        if (FMSG_ModeAcceptsLinkClasses()) LinkPath(frame, service_state, mode);
        return;
    }
    // On the plain-link modes, bits 4 to 6 of the low byte of frame[7] choose the path: 0x10 gives
    // 1 and goes to the data path, 0x80 gives 0 and goes to the link path. Blocks too short to
    // have that byte count as link blocks.
    if (cls == 0 && flags == 0) {
        if (FMSG_ModeAcceptsPlainLink()) {
            // The block's byte 15 exists from a byte count of 14 on.
            if (count <= 13 || ((frame[7] & 0xFFu) >> 4 & 7u) == 0) {
                LinkPath(frame, service_state, mode);
            } else {
                DataPath(frame, service_state, value, mode);
            }
        } else if (FMSG_ModeAcceptsPlainData()) {
            DataPath(frame, service_state, value, mode);
        }
        return;
    }
    // Every remaining class and flag combination goes to the data path whatever the link mode.
    DataPath(frame, service_state, value, mode);
}

// Compares character by character, with '*' on either side matching anything: "1234****" matches
// "12345678" and sets the wildcard. The address text, the all-call flag and the output change only
// on a match.
bool FMSG_AddressMatches(const FMSG_MsgRecord* record, uint8_t* wildcard) {
    char own[FMSG_ADDRESS_CHARS] = {};
    if (g_service && g_service->own_identity) g_service->own_identity(own);
    uint8_t wild = 0;
    for (uint32_t i = 0; i < FMSG_ADDRESS_CHARS; ++i) {
        const char a = record->address[i];
        if (a == '*' || own[i] == '*') {
            wild = 1;
        } else if (a != own[i]) {
            return false;
        }
    }
    if (wildcard != nullptr) *wildcard = wild;
    std::memcpy(g.addressText, record->address, FMSG_ADDRESS_CHARS);
    g.addressText[FMSG_ADDRESS_CHARS] = 0;
    // All-call needs all eight characters to be '*'; a partial pattern only sets the wildcard.
    g.allCall = std::memcmp(record->address, "********", FMSG_ADDRESS_CHARS) == 0 ? 1 : 0;
    return true;
}

// The upper part keeps the header byte's bits, so callers mask it. 0x0126 splits into high 9 and
// low 6, and 9 & 7 gives flags 1.
void FMSG_SplitHeader(uint16_t value, uint16_t* high, uint16_t* low) {
    *high = static_cast<uint16_t>(value >> 5);
    *low = static_cast<uint16_t>(value & 0x1Fu);
}

void FMSG_InjectBlock(const uint16_t* words, uint16_t count, uint32_t source, uint32_t address, uint32_t value,
                      uint16_t channel_value, uint16_t channel) {
    // The texts are set before routing, since the address comparison that would normally fill them
    // is skipped for injected blocks.
    Decimal(g.addressText, address);
    g.allCall = address == 0xFFFFFF ? 1 : 0;
    Decimal(g.sourceText, source);
    g.channel = channel;
    g.channelValue = channel_value;
    if (count >= 1 && count <= FMSG_MAX_COUNT && words != nullptr) {
        uint16_t frame[FMSG_FRAME_WORDS] = {};
        frame[0] = count;
        // An odd byte count takes its last half-filled word along: 5 bytes copy 3 words.
        std::memcpy(frame + 1, words, ((count + 1u) / 2u) * sizeof(uint16_t));
        FMSG_RouteBlock(count, frame, ServiceState(), value, FMSG_INJECTED);
    }
    if (g.frameForward == 0) g.frameCount = 0;
}

namespace {
// The send record the data-message service starts its transaction from:
// {u16 length, u32 buffer, u8 kind, u8 flag, u16 value A, u16 value B}.
void StartSendRecord(uint8_t kind, uint8_t flag) {
    // Twelve bytes are filled and the rest stay zero. The length comes from the last
    // FMSG_SetSendLength or SIG_FfskSetSendLength, so one of them has to run first.
    uint8_t record[20] = {};
    be::Put16(record, g.sendLength);
    be::Put32(record + 2, g.buffer != nullptr ? OS_PtrToU32(g.buffer) : 0);
    record[6] = kind;
    record[7] = flag;
    be::Put16(record + 8, g.txValueA);
    be::Put16(record + 10, g.txValueB);
    if (g_service && g_service->start_transaction) g_service->start_transaction(record, sizeof record);
}
}  // namespace

void FMSG_SendBuffer(const OS_Message* msg) {
    const uint8_t* b = reinterpret_cast<const uint8_t*>(msg);
    // Each byte is read only if the message is long enough to hold it; a missing one counts as 0.
    StartSendRecord(msg->length > 8 ? b[8] : 0, msg->length > 9 ? b[9] : 0);
}

// False means the message is not one of this layer's and the caller still has to deal with it.
bool FMSG_RouteMessage(const OS_Message* msg) {
    switch (msg->number) {
        case FFSK_MSG_BLOCK: FMSG_OnBlock(msg); return true;
        case FFSK_EVT_RX_STARTED: FMSG_OnReceiveStarted(msg); return true;
        case FFSK_EVT_RX_ENDED: FMSG_OnReceiveEnded(msg); return true;
        case FMSG_MSG_SEND_BUFFER: FMSG_SendBuffer(msg); return true;
        default: return false;
    }
}

// ---- link mode predicates

bool FMSG_ModeAcceptsPlainLink(void) { return g.linkMode == 1 || g.linkMode == 4; }
bool FMSG_ModeAcceptsLinkClasses(void) { return g.linkMode >= 2 && g.linkMode <= 4; }
bool FMSG_ModeIsZero(void) { return g.linkMode == 0; }
bool FMSG_ModeIsOne(void) { return g.linkMode == 1; }
// No mode is in both this set and the plain-link set. Mode 2 is in neither, so it drops class 0
// blocks without flags.
bool FMSG_ModeAcceptsPlainData(void) { return g.linkMode == 0 || g.linkMode == 3; }

// ---- accessors

uint16_t FMSG_GetTxValueA(void) { return g.txValueA; }
uint16_t FMSG_GetTxValueB(void) { return g.txValueB; }
uint16_t* FMSG_GetBuffer(void) { return g.buffer; }
uint16_t FMSG_GetBufferWords(void) { return g.bufferWords; }
void FMSG_SetSendLength(uint16_t length) { g.sendLength = length; }
uint16_t* SIG_FfskGetBuffer(void) { return g.buffer; }
uint32_t SIG_FfskGetBufferSize(void) { return FMSG_BUFFER_WORDS; }
// Only the link is told of the new buffer; g.buffer and its size stay as FMSG_Init set them.
void SIG_FfskAttachBuffer(uint16_t* buffer, uint32_t size, PORT_Port* port) {
    FFSK_PostAttachBuffer(buffer, static_cast<uint16_t>(size), port != nullptr ? OS_PtrToU32(port) : 0);
}
void SIG_FfskClearRxCount(void) { g.frameCount = 0; }
void SIG_FfskClearRxPending(void) { g.frameForward = 0; }
void SIG_FfskSetMonitor(uint8_t flag) { FFSK_PostReceiveEnable(flag); }
void SIG_FfskSetOptions(uint8_t a, uint8_t b) { FFSK_PostOptions(a, b); }
void SIG_FfskSetSendLength(uint32_t n) { g.sendLength = static_cast<uint16_t>(n); }
void SIG_FfskSetTransparent(uint8_t flag) { FFSK_PostNoOp(flag); }
void SIG_FfskStartSend(uint8_t transparent) { StartSendRecord(3, transparent); }
void FMSG_ClearFrameCount(void) { g.frameCount = 0; }
void FMSG_ClearFrameForward(void) { g.frameForward = 0; }
uint16_t FMSG_GetChannel(void) { return g.channel; }
FMSG_MsgRecord* FMSG_GetDataRecord(void) { return &g.dataRecord; }
FMSG_MsgRecord* FMSG_GetLinkRecord(void) { return &g.linkRecord; }
uint32_t FMSG_GetLinkMode(void) { return g.linkMode; }
// With both counts zero, the next block is handled as the start of a message.
void FMSG_ResetDataRecordCount(void) { g.dataRecord.assembled = g.dataRecord.expected = 0; }
void FMSG_ResetLinkRecordCount(void) { g.linkRecord.assembled = g.linkRecord.expected = 0; }

// Returns the live frame, which the next accepted block overwrites. Either output may be null.
const uint16_t* FMSG_GetFrame(uint16_t* frame_count, uint16_t* frame_forward) {
    if (frame_count != nullptr) *frame_count = g.frameCount;
    if (frame_forward != nullptr) *frame_forward = g.frameForward;
    return g.frame;
}
const char* FMSG_GetAddressText(void) { return g.addressText; }
const char* FMSG_GetSourceText(void) { return g.sourceText; }
uint8_t FMSG_IsAllCall(void) { return g.allCall; }

// ---- delivery back-ends

void FMSG_PostTextIndication(uint8_t is_group, uint32_t kind) {
    uint8_t* m = HeapMessage(FMSG_TEXT_INDICATION_LENGTH, FMSG_MSG_TEXT_INDICATION);
    be::Put32(m + 8, kind == 2 ? 4 : 6);
    be::Put32(m + 12, 4);
    be::Put32(m + 20, is_group != 0 ? 1 : 0);
    // Each text is written as a length byte followed by its characters without a terminator:
    // "1234" puts 4 at byte 31 and the digits from byte 32.
    const size_t source = strnlen(g.sourceText, kTextChars - 1);
    m[31] = static_cast<uint8_t>(source);
    std::memcpy(m + 32, g.sourceText, source);
    const size_t address = strnlen(g.addressText, kTextChars - 1);
    m[52] = static_cast<uint8_t>(address);
    std::memcpy(m + 53, g.addressText, address);
    OS_ForwardMessage(OS_TASK_PERS, FMSG_MSG_TEXT_INDICATION, reinterpret_cast<OS_Message*>(m));
}

void FMSG_PostAppEvent(uint8_t flag) {
    uint8_t* m = HeapMessage(FMSG_APP_EVENT_LENGTH, FMSG_MSG_APP_EVENT);
    m[8] = 4;
    m[9] = 2;
    m[10] = OS_GetLocalNodeId();
    m[11] = OS_GetLocalSubAddress();
    be::Put32(m + 12, flag != 0 ? 3 : 2);
    be::Put32(m + 16, 6);
    OS_ForwardMessage(OS_TASK_PERS, FMSG_MSG_APP_EVENT, reinterpret_cast<OS_Message*>(m));
}

// A status code is "s" followed by two hexadecimal digits.
void FMSG_ReportStatus(uint8_t with_party) {
    const FMSG_MsgRecord& r = g.dataRecord;
    // At least three characters are needed before text[1] and text[2] may be read. "s1F" passes,
    // while "sG0" and "S1F" are ignored.
    if (r.length <= 2) return;
    const char* text = reinterpret_cast<const char*>(r.text);
    if (text[0] != 's' || !IsHex(text[1]) || !IsHex(text[2])) return;
    const uint32_t length = r.length < FMSG_TEXT_BYTES ? r.length : FMSG_TEXT_BYTES;
    if (g_service && g_service->report_status) {
        // DataPath clears the source text after delivery, so the sender is present only when this
        // runs from within the deliver call.
        g_service->report_status(text, length, g.sourceText, with_party, g.channel, g.channelValue);
    }
}

void FMSG_ResetForTest(void) {
    if (g.buffer != nullptr) OS_Free(g.buffer);
    g = State{};
    // A fresh State has link mode 0, so the default is put back by hand.
    g.linkMode = kDefaultLinkMode;
    g_service = nullptr;
    g_link = nullptr;
    g_sci = nullptr;
}

void FMSG_ForgetForTest(void) {
    // Must come before the reset, which would otherwise free a pointer that the current heap never
    // handed out.
    g.buffer = nullptr;  // it lived in an earlier boot's heap
    FMSG_ResetForTest();
}

void FMSG_SetLinkModeForTest(uint32_t mode) { g.linkMode = mode; }

}  // extern "C"
