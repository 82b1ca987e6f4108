// DMR layer 2 over the external link (implementation B of the layer-2
// operations): each operation becomes a record for the equipment at the
// far end of the link, and the records it sends back become the session
// events, service deliveries and level reports implementation A gives.
// Records are big-endian byte images written and read at fixed offsets.
// Everything runs in the "CP task"; the link's receive callback and the
// three timers (block pacing, receive sequence, session answer) post their
// work to it.
#include "dmr/l2/dmr_l2_link.h"

#include <cstring>

#include "dmr/l2/dmr_l2_datalink.h"
#include "dmr/l2/dmr_l2_voice.h"
#include "dmr/mac/dmr_mac.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_time.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "system/util_standin_log.h"
#include "trunking/core/trk_options.h"

namespace {

// ---- record layouts (byte offsets)

// Every record sent starts with the time stamp.
constexpr uint32_t kTimeStampModulo = 9999999;
constexpr uint32_t kOffTime = 0;
constexpr uint32_t kOffChannelWord = 4;  // kinds 1, 2, 8 (kinds 4, 5: the user word)

// Kind 1: configure.
constexpr uint32_t kOffLinkMode = 6;
constexpr uint32_t kOffChannelCode = 7;

// Kind 4: voice start.
constexpr uint32_t kOffFirstPresent = 6;
constexpr uint32_t kOffSecondPresent = 7;
constexpr uint32_t kOffVoiceConstant = 8;
constexpr uint16_t kVoiceConstant = 0x02FF;
constexpr uint32_t kOffFirstLc = 10;
constexpr uint32_t kOffSecondLc = 19;
constexpr uint32_t kLcBytes = 9;

// Kind 8: one block.
constexpr uint32_t kOffLinkType = 6;
constexpr uint32_t kOffSecondByte = 7;
constexpr uint32_t kOffCompressed = 8;
constexpr uint32_t kOffRateCode = 9;
constexpr uint32_t kOffConfirmed = 10;
constexpr uint32_t kOffGroup = 11;
constexpr uint32_t kOffPriority = 12;
constexpr uint32_t kOffDestination = 16;
constexpr uint32_t kOffMarker = 20;
constexpr uint32_t kOffData = 21;
constexpr uint32_t kOffDataLength = 45;
constexpr uint32_t kBlockDataBytes = 24;

// Received bodies.
constexpr uint32_t kBodyChannelWord = 0;
constexpr uint32_t kStatusEvent = 2;       // kind 3
constexpr uint32_t kStatusLevel = 4;
constexpr uint32_t kVoiceLevel = 2;        // kinds 6, 7
constexpr uint32_t kVoiceLc = 4;
constexpr uint32_t kDataLinkType = 2;      // kind 9
constexpr uint32_t kDataRateCode = 3;
constexpr uint32_t kDataMoreFollows = 4;
constexpr uint32_t kDataErrorFlag = 5;
constexpr uint32_t kDataLevel = 6;
constexpr uint32_t kDataBytes = 8;
constexpr uint32_t kDataLength = 32;

// Link types of note on receive.
constexpr uint8_t kLinkLc = 12;
constexpr uint8_t kLinkReverse = 13;
constexpr uint8_t kLinkWakeup = 15;
constexpr uint8_t kNoLink = 255;

// Event bits of the session reports made here.
constexpr uint32_t kEvFailure = 0x100;
constexpr uint32_t kEvData = 0x80;
constexpr uint32_t kEvLevel = 0x400;
constexpr uint32_t kEvVoiceReceived = 0x800;
constexpr uint32_t kEvVoiceEnded = 0x1000;
constexpr uint32_t kEvTxStarted = 0x2000;
constexpr uint32_t kEvTxEnded = 0x4000;
constexpr uint32_t kAnswerConfigured = 4;
constexpr uint32_t kAnswerEnded = 1;

constexpr int16_t kOpenLevel = -1200;

// Error reports.
constexpr uint32_t kErrLcTooLong = 366;
constexpr uint32_t kErrNoPayload = 434;
constexpr uint32_t kErrServiceType = 440;
constexpr uint32_t kErrHandle = 489;
constexpr uint32_t kErrNoCallback = 697;
constexpr uint32_t kErrNoPacingTimer = 841;
constexpr uint32_t kErrShortCopyHalf = 880;
constexpr uint32_t kErrShortCopyThreeQuarter = 884;
constexpr uint32_t kErrShortCopyFull = 885;
constexpr uint32_t kErrNoRecord = 1011;
constexpr uint32_t kErrKindZero = 1068;
constexpr uint32_t kErrNoServiceType = 1250;
constexpr uint32_t kErrNoChain = 1278;
// A data record whose length byte claims more than the record's 24 data
// bytes: taking it would copy past the body.
constexpr uint32_t kErrDataLength = 1279;
constexpr uint32_t kErrRateCode = 1281;

struct Link {
    DMR_L2LinkState s;
    DMR_L2EventCallback* callback;
    // The send under way.
    uint8_t block[DMR_L2_LINK_BLOCK_BYTES];  // template of its records
    UTIL_Pbuf* payload;
    DMR_L2Completion* completion;
    uint16_t send_channel_word;
    uint32_t status;
    // Reassembly: index 0 timeslot 1 (bit 14 set), 1 otherwise.
    UTIL_Pbuf* chains[2];
    OS_Timer* pacing;
    OS_Timer* sequence_timer;
    // The answer timer object lives on from its first use; `answer_live`
    // says whether the answer it stands for is still awaited.
    OS_Timer* answer;
    bool answer_live;
    uint32_t answer_value;
};
Link g{};

void ResetState() {
    g = Link{};
    g.s.handle_counter = 1;
}

struct Initialiser {
    Initialiser() { ResetState(); }
} g_init;

uint32_t TimeStamp() { return static_cast<uint32_t>(OS_GetTimeMs() % kTimeStampModulo); }

// The link type a service type is sent as (kNoLink: none).
uint8_t LinkTypeOf(uint32_t service_type) {
    switch (service_type) {
    case DMR_L2_SVC_VOICE:
    case DMR_L2_SVC_CSBK:
    case DMR_L2_SVC_MBC:
    case DMR_L2_SVC_UDT:
    case DMR_L2_SVC_IP:
    case DMR_L2_SVC_IDLE: return static_cast<uint8_t>(service_type);
    case DMR_L2_SVC_RAW_SHORT:
    case DMR_L2_SVC_SAP_SHORT: return 7;
    case DMR_L2_SVC_SHORT_LC: return 8;
    case DMR_L2_SVC_VOICE_LC: return 12;
    case DMR_L2_SVC_REVERSE: return 13;
    case DMR_L2_SVC_USBD: return 14;
    case DMR_L2_SVC_WAKEUP: return 15;
    default: return kNoLink;
    }
}

// The service type a received link type stands for (255: none).
uint32_t ServiceTypeOf(uint8_t link_type) {
    switch (link_type) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 6:
    case 11: return link_type;
    case 7: return DMR_L2_SVC_SAP_SHORT;
    case 8: return DMR_L2_SVC_SHORT_LC;
    case 12: return DMR_L2_SVC_VOICE_LC;
    case 13: return DMR_L2_SVC_REVERSE;
    case 14: return DMR_L2_SVC_USBD;
    case 15: return DMR_L2_SVC_WAKEUP;
    default: return 255;
    }
}

// Service types the send takes without a report.
bool SendableType(uint32_t service_type) {
    return (service_type >= 1 && service_type <= 9) || service_type == 12 || service_type == 15 ||
           service_type == 18 || service_type == 19;
}

// Status event codes 1..11 to event bits; any other code is 1.
uint32_t StatusBits(uint8_t code) {
    static const uint32_t kBits[11] = {2, 4, 8, 16, 64, 128, 256, 512, 2048, 4096, 65536};
    return code >= 1 && code <= 11 ? kBits[code - 1] : 1;
}

bool SameChannel(uint16_t a, uint16_t b) { return (a & DMR_L2_CHANNEL_NUMBER) == (b & DMR_L2_CHANNEL_NUMBER); }
bool CommonSlot(uint16_t a, uint16_t b) { return (a & b & DMR_L2_SLOTS) != 0; }

// Hands one record to the link (which frees it).
void SendRecord(uint32_t kind, uint8_t* record) {
    DIALUP_L2SendRecord r{};
    r.type = kind;
    r.record = record;
    DIALUP_L2LinkSend(&r);
}

uint8_t* NewRecord(uint32_t kind) {
    const uint32_t bytes = DIALUP_L2RecordBytes(kind);
    auto* record = static_cast<uint8_t*>(OS_Malloc(bytes));
    std::memset(record, 0, bytes);
    be::Put32(record + kOffTime, TimeStamp());
    return record;
}

void SendConfigure(uint16_t channel_word, uint8_t link_mode, uint8_t channel_code) {
    uint8_t* r = NewRecord(DIALUP_L2_CONFIGURE);
    be::Put16(r + kOffChannelWord, channel_word);
    r[kOffLinkMode] = link_mode;
    r[kOffChannelCode] = channel_code;
    SendRecord(DIALUP_L2_CONFIGURE, r);
}

// The level report: the level in tenths of dBm becomes the last RSSI, and
// the session hears the bits, then the level.
void ReportLevel(uint32_t bits, int16_t level_db, uint16_t channel_word) {
    const auto tenths = static_cast<int16_t>(-10 * level_db);
    TRK_SetLastRssi(tenths);
    if (g.callback == nullptr) {
        SYSERR_Report(kErrNoCallback, SYSERR_HERE(), bits, channel_word);
        return;
    }
    g.callback(channel_word, 0, bits, DMR_L2_NO_LEVEL, 0xF0FF, 0xB0FF, 0, 0);
    // The session may close the link on hearing the bits (a release ends
    // with a close from inside the callback); then nobody hears the level.
    if (g.callback == nullptr) return;
    g.callback(channel_word, 0, kEvLevel, tenths, 0xF0FF, 0xB0FF, 0, 0);
}

// Reports made while sending carry the last level known.
int16_t CurrentLevel() { return static_cast<int16_t>(TRK_GetLastRssi() / -10); }

// ---- timers (their expiries post to the "CP task")

void PacingInCp(void*);
void SequenceInCp(void*);
void AnswerInCp(void*);
void PacingExpired(void) { OS_PostCall(OS_TASK_CP, PacingInCp); }
void SequenceExpired(void) { OS_PostCall(OS_TASK_CP, SequenceInCp); }
void AnswerExpired(void) { OS_PostCall(OS_TASK_CP, AnswerInCp); }

void ArmAnswer(uint32_t value) {
    if (g.answer == nullptr) g.answer = OS_TimerCreateCall(AnswerExpired);
    g.answer_value = value;
    g.answer_live = true;
    g.s.pending_answer = value;
    OS_TimerStart(g.answer, DMR_L2_LINK_ANSWER_MS);
}

void DeleteAnswer() {
    if (g.answer != nullptr) OS_TimerStop(g.answer);
    g.answer_live = false;
}

bool AnswerRunning() { return g.answer_live && g.answer != nullptr && OS_TimerIsRunning(g.answer); }

void AnswerInCp(void*) {
    if (!g.answer_live || g.answer == nullptr || OS_TimerIsRunning(g.answer)) return;
    const uint32_t value = g.answer_value;
    if (g.s.channel_word != 0 && value == g.s.pending_answer && DMR_L2ServiceTableReady()) {
        ReportLevel(value, 0, g.s.channel_word);
        if (value == kAnswerEnded) g.s.channel_word = 0;
    }
    DeleteAnswer();
}

// The receive sequence counter is the current burst number: it moves on
// with every data record and every 30 ms without one.
void AdvanceSequence() {
    g.s.sequence = static_cast<uint16_t>(g.s.sequence + 1);
    DMR_MacSetReference(g.s.sequence);
    DMR_L2CheckBurstTime();
}

// The sequence timer runs periodically from the last data record on, one
// step per burst time.
void SequenceInCp(void*) {
    if (g.sequence_timer == nullptr) return;
    AdvanceSequence();
}

// Ends the send under way: state back to rest, the payload handed back for
// freeing. The completion is the caller's to call.
UTIL_Pbuf* ClearSend() {
    UTIL_Pbuf* payload = g.payload;
    g.payload = nullptr;
    g.completion = nullptr;
    g.s.transmitting = 0;
    g.s.next_block = 0;
    g.s.block_count = 0;
    if (g.pacing != nullptr) OS_TimerStop(g.pacing);
    return payload;
}

uint32_t ShortCopyCode(uint32_t block_size) {
    if (block_size == 12) return kErrShortCopyHalf;
    if (block_size == 18) return kErrShortCopyThreeQuarter;
    return kErrShortCopyFull;
}

void PacingInCp(void*) {
    if (g.s.next_block >= g.s.block_count || g.payload == nullptr) return;
    uint8_t* r = static_cast<uint8_t*>(OS_Malloc(DMR_L2_LINK_BLOCK_BYTES));
    std::memcpy(r, g.block, DMR_L2_LINK_BLOCK_BYTES);
    be::Put32(r + kOffTime, TimeStamp());
    const uint32_t size = g.s.block_size;
    const uint32_t offset = g.s.next_block * size;
    const uint32_t total = UTIL_PbufLength(g.payload);
    const uint32_t left = total > offset ? total - offset : 0;
    const uint32_t wanted = left < size ? left : size;
    const uint32_t copied = wanted != 0 ? UTIL_PbufCopyOut(g.payload, r + kOffData, wanted, offset) : 0;
    uint32_t length = copied;
    if (copied < wanted) {
        SYSERR_Report(ShortCopyCode(size), SYSERR_HERE(), copied, wanted);
        length = size;
    }
    r[kOffDataLength] = static_cast<uint8_t>(length);
    SendRecord(DIALUP_L2_BLOCK, r);
    g.s.next_block += 1;
    // More blocks: the periodic pacing timer brings the next 60 ms after
    // this one.
    if (g.s.next_block < g.s.block_count) return;
    DMR_L2Completion* completion = g.completion;
    const uint16_t channel_word = g.send_channel_word;
    const uint32_t type = g.s.service_type;
    const uint32_t status = g.status;
    UTIL_Pbuf* payload = ClearSend();
    if (completion != nullptr) completion(channel_word, type, g.s.handle_counter, status);
    ReportLevel(kEvTxEnded, CurrentLevel(), g.s.channel_word);
    UTIL_PbufFreeChain(payload);
}

// ---- posted calls

struct PostedCompletion {
    uint32_t function;
    uint16_t channel_word;
    uint16_t handle;
    uint32_t service_type;
    uint32_t status;
};
static_assert(sizeof(PostedCompletion) <= 16);

void CompletionInCp(void* payload) {
    PostedCompletion p;
    std::memcpy(&p, payload, sizeof p);
    DMR_L2Completion* completion = OS_U32ToPtr<DMR_L2Completion>(p.function);
    if (completion != nullptr) completion(p.channel_word, p.service_type, p.handle, p.status);
}

void PostCompletion(DMR_L2Completion* completion, uint16_t channel_word, uint32_t service_type, uint16_t handle,
                    uint32_t status) {
    const PostedCompletion p{OS_FnToU32(completion), channel_word, handle, service_type, status};
    void* payload = OS_AllocCallMsg(OS_TASK_CP, CompletionInCp, sizeof p);
    std::memcpy(payload, &p, sizeof p);
    OS_SendCallMsg(OS_TASK_CP);
}

void CloseDoneInCp(void* payload) {
    uint32_t fn;
    std::memcpy(&fn, payload, sizeof fn);
    DMR_L2CloseDone* done = OS_U32ToPtr<DMR_L2CloseDone>(fn);
    if (done != nullptr) done(0);
}

// ---- receive

// Copies up to 9 bytes of a chain's first node into an LC field.
uint8_t CopyLc(const UTIL_Pbuf* chain, uint8_t* out) {
    if (chain == nullptr) return 0;
    uint32_t n = chain->length;
    if (n > kLcBytes) {
        SYSERR_Report(kErrLcTooLong, SYSERR_HERE(), n, 0);
        n = kLcBytes;
    }
    if (n != 0) std::memcpy(out, chain->data, n);
    return 1;
}

void SendLcRecord(const uint8_t* lc_record) {
    uint8_t* r = NewRecord(DIALUP_L2_BLOCK);
    be::Put16(r + kOffChannelWord, g.s.channel_word);
    r[kOffLinkType] = kLinkLc;
    r[kOffMarker] = 0xFF;
    std::memcpy(r + kOffData, lc_record + 4, kLcBytes);
    r[kOffDataLength] = kLcBytes;
    SendRecord(DIALUP_L2_BLOCK, r);
}

uint32_t LcKind(const void* record) {
    uint32_t kind;
    std::memcpy(&kind, record, sizeof kind);  // the record's own (in-memory) kind word
    return kind;
}

// The burst time of a record received now.
DMR_L2BurstTime ReceivedTime() {
    DMR_L2BurstTime t{};
    t.frame = static_cast<uint16_t>((g.s.sequence + 1u) / 2u);
    t.slot = (g.s.sequence & 1u) ^ 1u;
    return t;
}

uint8_t RateFlags(uint8_t rate_code) {
    switch (rate_code) {
    case 0: return DMR_L2_FLAG_RATE_1_2;
    case 1: return DMR_L2_FLAG_RATE_3_4;
    case 2: return 0;
    default: SYSERR_Report(kErrRateCode, SYSERR_HERE(), rate_code, 0); return 0;
    }
}

void DeliverRecordData(uint8_t link_type, uint8_t flags, uint16_t channel_word, UTIL_Pbuf* chain) {
    const DMR_L2BurstTime t = ReceivedTime();
    DMR_L2DataContext context{};
    context.trailing_pad_bits = 8;
    if (link_type == kLinkWakeup) {
        uint8_t first = 0;
        if (chain != nullptr) UTIL_PbufCopyOut(chain, &first, 1, 0);
        context.wakeup = (first & 0x3F) == 0x3D ? 0 : 1;
    }
    uint8_t answer = 0;
    DMR_L2Deliver(ServiceTypeOf(link_type), flags, 0, DMR_L2GetOwnAddress(), chain, channel_word, &t, &context,
                  &answer);
}

UTIL_Pbuf* CopyData(const uint8_t* body) {
    const uint8_t length = body[kDataLength];
    if (length == 0) return nullptr;
    return UTIL_PbufAllocCopy(body + kDataBytes, length);
}

void Reassemble(const uint8_t* body, uint16_t channel_word, uint8_t link_type) {
    UTIL_Pbuf*& chain = g.chains[(channel_word & DMR_L2_SLOT1) != 0 ? 0 : 1];
    if (UTIL_Pbuf* data = CopyData(body); data != nullptr) {
        if (chain == nullptr) {
            chain = data;
        } else if (UTIL_PbufConcat(chain, data) == nullptr) {
            UTIL_PbufFreeChain(data);  // the message outgrew a chain (reported)
        }
    }
    if (body[kDataMoreFollows] != 0) return;
    if (chain == nullptr) {
        SYSERR_Report(kErrNoChain, SYSERR_HERE(), link_type, channel_word);
        return;
    }
    UTIL_Pbuf* whole = chain;
    chain = nullptr;
    DeliverRecordData(link_type, RateFlags(body[kDataRateCode]), channel_word, whole);
}

void ReceiveData(const uint8_t* body) {
    const uint16_t cw = be::Get16(body + kBodyChannelWord);
    const uint8_t link_type = body[kDataLinkType];
    if (!SameChannel(cw, g.s.channel_word)) return;
    if (link_type != 8 && link_type != kLinkReverse && !CommonSlot(cw, g.s.channel_word)) return;
    if (body[kDataLength] > kBlockDataBytes) {
        SYSERR_Report(kErrDataLength, SYSERR_HERE(), body[kDataLength], link_type);
        return;
    }
    const bool error = body[kDataErrorFlag] != 0;
    const auto level = static_cast<int16_t>(be::Get16(body + kDataLevel));
    switch (link_type) {
    case 1:
    case 2:
    case 3:
    case 14:
    case 15:
        if (error) {
            ReportLevel(kEvFailure, level, cw);
            return;
        }
        ReportLevel(kEvData, level, cw);
        Reassemble(body, cw, link_type);
        return;
    case 6:
    case 7:
        if (!error) Reassemble(body, cw, link_type);
        return;
    case 8:
    case 12:
    case 13:
    case 11:
        if (error) return;
        // A record without data bytes has nothing to hand a service.
        if (UTIL_Pbuf* data = CopyData(body); data != nullptr) {
            DeliverRecordData(link_type, link_type == 11 ? DMR_L2_FLAG_RATE_1_2 : 0, cw, data);
        }
        return;
    case 4:
    case 5:
    case 9:
    case 10: SYSERR_Report(kErrNoServiceType, SYSERR_HERE(), link_type, cw); return;
    default: return;
    }
}

void ReceiveStatus(const uint8_t* body) {
    const uint16_t cw = be::Get16(body + kBodyChannelWord);
    if (!SameChannel(cw, g.s.channel_word) || !CommonSlot(cw, g.s.channel_word)) return;
    const uint32_t bits = StatusBits(body[kStatusEvent]);
    ReportLevel(bits, static_cast<int16_t>(be::Get16(body + kStatusLevel)), cw);
    if (g.s.pending_answer == kAnswerEnded && bits == kAnswerEnded) {
        DeleteAnswer();
        g.s.channel_word = 0;
    } else if (g.s.pending_answer != kAnswerEnded && bits != kAnswerEnded) {
        DeleteAnswer();
    }
}

void ReceiveVoice(uint8_t kind, const uint8_t* body) {
    const uint16_t cw = be::Get16(body + kBodyChannelWord);
    if (cw != g.s.channel_word) return;
    const auto level = static_cast<int16_t>(be::Get16(body + kVoiceLevel));
    UTIL_Pbuf* lc = UTIL_PbufAllocCopy(body + kVoiceLc, kLcBytes);
    if (kind == DIALUP_L2_VOICE_RECEIVED) {
        ReportLevel(kEvVoiceReceived, level, cw);
        DMR_L2CallVoiceLcHandler(0, lc, cw, DMR_L2_BURST_LC);
    } else {
        DMR_L2CallVoiceLcHandler(1, lc, cw, DMR_L2_BURST_TC);
        ReportLevel(kEvVoiceEnded, level, cw);
    }
}

void Receive(uint8_t kind, const uint8_t* body) {
    const bool reverse = kind == DIALUP_L2_DATA && body[kDataLinkType] == kLinkReverse;
    if (kind == DIALUP_L2_DATA && !reverse) {
        AdvanceSequence();
        if (g.sequence_timer != nullptr) OS_TimerStartPeriodic(g.sequence_timer, DMR_L2_LINK_SEQUENCE_MS);
    }
    // While sending, the equipment's only news is reverse-channel data;
    // that is the only time it is taken.
    if ((g.s.transmitting != 0) != reverse) return;
    if (g.s.channel_word == 0) {
        if (kind == 0) SYSERR_Report(kErrKindZero, SYSERR_HERE(), 0, 0);
        return;
    }
    switch (kind) {
    case DIALUP_L2_STATUS: ReceiveStatus(body); return;
    case DIALUP_L2_VOICE_RECEIVED:
    case DIALUP_L2_VOICE_ENDED: ReceiveVoice(kind, body); return;
    case DIALUP_L2_DATA: ReceiveData(body); return;
    default: return;
    }
}

}  // namespace

extern "C" {

uint32_t DMR_L2LinkOpen(uint32_t mode, const int16_t*) {
    STANDIN_Call("DMR_L2LinkOpen", nullptr, mode);
    DMR_L2DataLinkReset();
    DMR_L2ClearBurstTimeCallback();
    DIALUP_L2LinkOpen(DMR_L2LinkReceive);
    TRK_SetLastRssi(kOpenLevel);
    if (g.pacing == nullptr) g.pacing = OS_TimerCreateCall(PacingExpired);
    if (g.sequence_timer == nullptr) g.sequence_timer = OS_TimerCreateCall(SequenceExpired);
    if (g.answer == nullptr) g.answer = OS_TimerCreateCall(AnswerExpired);
    return 0;
}

void DMR_L2LinkClose(DMR_L2CloseDone* done) {
    STANDIN_Call("DMR_L2LinkClose", nullptr);
    DMR_L2DataLinkClose();
    DMR_L2ClearBurstTimeCallback();
    DIALUP_L2LinkClose();
    if (g.pacing != nullptr) OS_TimerDelete(&g.pacing);
    if (!AnswerRunning()) {
        g.s.channel_word = 0;
        g.callback = nullptr;
    }
    if (g.sequence_timer != nullptr) OS_TimerDelete(&g.sequence_timer);
    // A send cut short by the close never completes; its payload is freed.
    UTIL_PbufFreeChain(ClearSend());
    for (UTIL_Pbuf*& chain : g.chains) {
        UTIL_PbufFreeChain(chain);
        chain = nullptr;
    }
    if (done != nullptr) {
        const uint32_t fn = OS_FnToU32(done);
        void* payload = OS_AllocCallMsg(OS_TASK_CP, CloseDoneInCp, sizeof fn);
        std::memcpy(payload, &fn, sizeof fn);
        OS_SendCallMsg(OS_TASK_CP);
    }
}

void* DMR_L2LinkConfigure(uint32_t, uint32_t, uint32_t, uint32_t, uint8_t, uint8_t, uint16_t channel_word,
                          uint32_t channel_mode, uint16_t channel_code, uint32_t, uint8_t,
                          DMR_L2EventCallback* callback) {
    STANDIN_Call("DMR_L2LinkConfigure", nullptr, channel_word, channel_mode);
    const uint8_t link_mode = channel_mode == 2 ? 8 : channel_mode == 3 ? 14 : 7;
    const auto code = static_cast<uint8_t>(channel_code);
    SendConfigure(channel_word, link_mode, code);
    if (!SameChannel(channel_word, g.s.channel_word)) g.s.sequence = 0;
    g.s.channel_word = channel_word;
    g.s.channel_code = code;
    g.callback = callback;
    ArmAnswer(kAnswerConfigured);
    return &g;
}

void DMR_L2LinkEndSession(void* session) {
    STANDIN_Call("DMR_L2LinkEndSession", nullptr);
    if (session == nullptr || g.s.channel_word == 0) return;
    uint8_t* r = NewRecord(DIALUP_L2_END);
    be::Put16(r + kOffChannelWord, g.s.channel_word);
    SendRecord(DIALUP_L2_END, r);
    ArmAnswer(kAnswerEnded);
}

void DMR_L2LinkAddTimeslot(uint16_t bits) {
    STANDIN_Call("DMR_L2LinkAddTimeslot", nullptr, bits);
    g.s.channel_word = static_cast<uint16_t>(g.s.channel_word | bits);
    SendConfigure(g.s.channel_word, 0, g.s.channel_code);
}

void DMR_L2LinkRemoveTimeslot(uint16_t bits) {
    STANDIN_Call("DMR_L2LinkRemoveTimeslot", nullptr, bits);
    g.s.channel_word = static_cast<uint16_t>(g.s.channel_word & ~bits);
    SendConfigure(g.s.channel_word, 0, g.s.channel_code);
}

void DMR_L2LinkStartTx(uint16_t headers, UTIL_Pbuf* lc, UTIL_Pbuf* pi, uint32_t, DMR_L2Completion* completion,
                       uint32_t user) {
    STANDIN_Call("DMR_L2LinkStartTx", nullptr, headers);
    uint8_t* r = NewRecord(DIALUP_L2_VOICE_START);
    be::Put16(r + kOffChannelWord, static_cast<uint16_t>(user));
    r[kOffFirstPresent] = CopyLc(lc, r + kOffFirstLc);
    r[kOffSecondPresent] = CopyLc(pi, r + kOffSecondLc);
    be::Put16(r + kOffVoiceConstant, kVoiceConstant);
    UTIL_PbufFreeChain(lc);
    UTIL_PbufFreeChain(pi);
    g.s.transmitting = 1;
    SendRecord(DIALUP_L2_VOICE_START, r);
    ReportLevel(kEvTxStarted, CurrentLevel(), g.s.channel_word);
    if (completion != nullptr) completion(static_cast<uint16_t>(user), DMR_L2_SVC_VOICE, 0, DMR_L2_STATUS_DONE);
}

void DMR_L2LinkStopTx(DMR_L2Completion* completion, uint32_t user) {
    STANDIN_Call("DMR_L2LinkStopTx", nullptr);
    uint8_t* r = NewRecord(DIALUP_L2_VOICE_STOP);
    be::Put16(r + kOffChannelWord, static_cast<uint16_t>(user));
    SendRecord(DIALUP_L2_VOICE_STOP, r);
    g.s.transmitting = 0;
    if (completion != nullptr) {
        completion(static_cast<uint16_t>(user), DMR_L2_SVC_VOICE, g.s.handle_counter, DMR_L2_STATUS_DONE);
    }
    ReportLevel(kEvTxEnded, CurrentLevel(), g.s.channel_word);
}

uint16_t DMR_L2LinkSend(uint16_t channel_word, uint32_t service_type, uint8_t data_flags, uint32_t destination,
                        UTIL_Pbuf* payload, uint8_t, const DMR_L2BurstTime*, uint32_t, uint32_t priority_selector,
                        const DMR_L2DataContext*, DMR_L2Completion* completion) {
    STANDIN_Call("DMR_L2LinkSend", nullptr, channel_word, service_type);
    if (payload == nullptr) {
        SYSERR_Report(kErrNoPayload, SYSERR_HERE(), service_type, 0);
        return 0;
    }
    const uint8_t link_type = LinkTypeOf(service_type);
    // Types the equipment has no link type for are refused after the type
    // check: 14 and 17 are reported there, the data types 4, 5, 7, 9 and 12
    // are valid sends that this path cannot carry. The caller keeps the chain.
    if (!SendableType(service_type)) SYSERR_Report(kErrServiceType, SYSERR_HERE(), service_type, 0);
    if (link_type == kNoLink) return 0;
    // One send at a time: a second one would lose the first's payload and
    // completion.
    if (g.payload != nullptr) return 0;

    std::memset(g.block, 0, sizeof g.block);
    be::Put16(g.block + kOffChannelWord, channel_word);
    g.block[kOffLinkType] = link_type;
    g.block[kOffSecondByte] = 2;
    g.block[kOffCompressed] = (data_flags & DMR_L2_FLAG_COMPRESSED) != 0 ? 1 : 0;
    g.block[kOffRateCode] = (data_flags & DMR_L2_FLAG_RATE_1_2) != 0 ? 2 : (data_flags & DMR_L2_FLAG_RATE_3_4) != 0 ? 1 : 0;
    g.block[kOffConfirmed] = (data_flags & DMR_L2_FLAG_CONFIRMED) != 0 ? 1 : 0;
    g.block[kOffGroup] = (data_flags & DMR_L2_FLAG_GROUP) != 0 ? 1 : 0;
    g.block[kOffPriority] = priority_selector == 1 ? 1 : 0;
    be::Put32(g.block + kOffDestination, destination);
    g.block[kOffMarker] = 0xFF;

    g.s.service_type = service_type;
    g.completion = completion;
    g.payload = payload;
    g.send_channel_word = channel_word;
    g.status = DMR_L2_STATUS_DONE;
    g.s.transmitting = 1;
    ReportLevel(kEvTxStarted, CurrentLevel(), g.s.channel_word);

    g.s.block_size = (data_flags & DMR_L2_FLAG_RATE_1_2) != 0 ? 12 : (data_flags & DMR_L2_FLAG_RATE_3_4) != 0 ? 18 : 24;
    const uint32_t length = UTIL_PbufLength(payload);
    g.s.block_count = length == 0 ? 1 : (length - 1) / g.s.block_size + 1;
    g.s.next_block = 0;
    if (g.pacing == nullptr) {
        SYSERR_Report(kErrNoPacingTimer, SYSERR_HERE(), service_type, 0);
    } else {
        // Periodic, so that the blocks go exactly 60 ms apart (a one-shot
        // restarted at each expiry would add the tick it waits to start).
        OS_TimerStartPeriodic(g.pacing, DMR_L2_LINK_PACING_MS);
    }
    g.s.handle_counter = g.s.handle_counter == 0xFFFF ? 1 : static_cast<uint16_t>(g.s.handle_counter + 1);
    return g.s.handle_counter;
}

uint32_t DMR_L2LinkControl(uint16_t handle, uint32_t reason) {
    STANDIN_Call("DMR_L2LinkControl", nullptr, handle, reason);
    if (handle != 0 && handle != g.s.handle_counter) {
        // A stale handle does not cancel the send under way.
        SYSERR_Report(kErrHandle, SYSERR_HERE(), handle, g.s.handle_counter);
        return 0;
    }
    DMR_L2Completion* completion = g.completion;
    const bool running = g.payload != nullptr;
    const uint16_t channel_word = g.send_channel_word;
    UTIL_PbufFreeChain(ClearSend());
    if (running && completion != nullptr) {
        PostCompletion(completion, channel_word, g.s.service_type, g.s.handle_counter,
                       reason == 2 ? DMR_L2_STATUS_ABORTED : DMR_L2_STATUS_CANCELLED);
    }
    ReportLevel(kEvTxEnded, CurrentLevel(), g.s.channel_word);
    return 0;
}

void DMR_L2LinkQueueLc(const void* first, const void* second) {
    STANDIN_Call("DMR_L2LinkQueueLc", nullptr, second != nullptr ? 2u : 1u);
    if (first == nullptr) SYSERR_Fatal(0, 0, SYSERR_HERE());
    const uint32_t first_kind = LcKind(first);
    if (first_kind != DMR_L2_LC_KIND_EMBEDDED) SYSERR_Fatal(0, first_kind, SYSERR_HERE());
    const uint32_t second_kind = second != nullptr ? LcKind(second) : DMR_L2_LC_KIND_NONE;
    if (second_kind != DMR_L2_LC_KIND_EMBEDDED && second_kind != DMR_L2_LC_KIND_NONE) {
        SYSERR_Fatal(0, second_kind, SYSERR_HERE());
    }
    SendLcRecord(static_cast<const uint8_t*>(first));
    if (second_kind == DMR_L2_LC_KIND_EMBEDDED) SendLcRecord(static_cast<const uint8_t*>(second));
}

void DMR_L2LinkClearLcQueue(void) { STANDIN_Call("DMR_L2LinkClearLcQueue", nullptr); }

void DMR_L2LinkSetPreamble(UTIL_Pbuf* csbk, uint32_t count, uint32_t) {
    STANDIN_Call("DMR_L2LinkSetPreamble", nullptr, count);
    UTIL_PbufFreeChain(csbk);
}

void DMR_L2LinkSetEmbeddedLc(const void*, uint32_t count) {
    STANDIN_Call("DMR_L2LinkSetEmbeddedLc", nullptr, count);
}

void DMR_L2LinkReceive(const DIALUP_L2Received* record) {
    uint8_t* body = record != nullptr ? record->record.get() : nullptr;
    if (body == nullptr) {
        SYSERR_Report(kErrNoRecord, SYSERR_HERE(), record != nullptr ? record->type : 0, 0);
        return;
    }
    Receive(record->type, body);
    OS_Free(body);
}

const DMR_L2LinkState* DMR_L2GetLinkState(void) { return &g.s; }

void DMR_L2LinkResetForTest(void) {
    // A test boot has a new heap: timers and chains of the last one are
    // forgotten, not freed.
    ResetState();
}
}
