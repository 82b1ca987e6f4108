// DMR voice PDU machine of implementation A: the voice transmission (LC
// headers, PI header, voice on and off at the DSP, terminator), the
// embedded-LC supply per superframe with its rotation of the voice LC,
// queued LCs and table LCs, the 8-entry LC queue, and the voice receiver.
// Everything runs in the "CP task"; the LC queue may also be used by code
// outside every task.
#include "dmr/l2/dmr_l2_voice.h"

#include <cstring>

#include "dmr/l2/dmr_formats.h"
#include "dmr/l2/dmr_l2_control.h"
#include "dmr/l2/dmr_l2_session.h"
#include "dmr/mac/dmr_mac.h"
#include "system/os_task.h"
#include "system/syserr.h"
#include "system/util_pbuf.h"

namespace {

constexpr uint32_t kErrQueueTask = 61;       // LC queue used outside the "CP task"
constexpr uint32_t kErrQueueCount = 73;      // LC queue count above its size
constexpr uint32_t kErrQueueFull = 89;       // no room for the entries pushed
constexpr uint32_t kErrQueuePop = 100;       // pop with a count above the size
constexpr uint32_t kErrRequestChanged = 552; // another request reached a busy machine
constexpr uint32_t kErrNoStopCompletion = 791;
constexpr uint32_t kErrBadEvent = 859;
constexpr uint32_t kErrSecondStop = 957;
constexpr uint32_t kErrNullLc = 990;
constexpr uint32_t kErrTooManyRecords = 1047;

constexpr uint32_t kBlockBytes = 12;  // LC block, PI header
constexpr uint32_t kLcBytes = 9;
constexpr uint32_t kRecordLc = 4;        // LC bytes of a 32-byte record
constexpr uint32_t kRecordChecksum = 13;

// Queue entry kinds: given by the caller, or a table record in rotation.
constexpr uint32_t kEntryQueued = 1;
constexpr uint32_t kEntryTable = 2;

struct Entry {
    uint32_t kind;
    uint8_t record[DMR_L2_LC_RECORD_BYTES];
};

struct Voice {
    DMR_L2VoiceMachineState s;
    DMR_L2Completion* stop_completion;
    uint8_t lc[kBlockBytes];      // the LC block of the transmission
    bool have_lc;                 // false: the no-LC marker
    bool stop_requested;          // a stop came while headers went
    DMR_L2Burst lc_burst;         // voice LC header as sent (or the idle burst)
    DMR_L2Burst embedded;         // the voice LC as embedded LC (type 12)
    DMR_L2Burst companion;        // type 14: two bytes of the PI header
    uint8_t table[DMR_L2_EMBEDDED_RECORDS][DMR_L2_LC_RECORD_BYTES];
    Entry queue[DMR_L2_LC_QUEUE_ENTRIES];
};

Voice g{};

uint32_t RecordKind(const uint8_t* record) {
    uint32_t kind;
    std::memcpy(&kind, record, sizeof kind);
    return kind;
}

void SetRecordKind(uint8_t* record, uint32_t kind) { std::memcpy(record, &kind, sizeof kind); }

uint8_t Checksum9(const uint8_t* lc) { return DMR_EmbeddedLcChecksum(lc); }

// ---- LC queue (unchecked: callers have checked the task)

bool QueueTaskAllowed() {
    const uint32_t task = OS_GetCurrentTaskId();
    if (task == OS_TASK_CP || task == OS_TASK_NONE) return true;
    SYSERR_Report(kErrQueueTask, SYSERR_HERE(), task, g.s.lc_queue_count);
    return false;
}

bool Room(uint32_t n) {
    if (g.s.lc_queue_count > DMR_L2_LC_QUEUE_ENTRIES) {
        SYSERR_Report(kErrQueueCount, SYSERR_HERE(), g.s.lc_queue_count, n);
        return false;
    }
    return DMR_L2_LC_QUEUE_ENTRIES - g.s.lc_queue_count >= n;
}

// Pushes n entries of one kind, all or none.
bool Push(uint32_t kind, const uint8_t* const* records, uint32_t n) {
    if (!Room(n)) {
        SYSERR_Report(kErrQueueFull, SYSERR_HERE(), g.s.lc_queue_count, n);
        return false;
    }
    for (uint32_t i = 0; i < n; ++i) {
        Entry& e = g.queue[g.s.lc_queue_count++];
        e.kind = kind;
        std::memcpy(e.record, records[i], DMR_L2_LC_RECORD_BYTES);
    }
    return true;
}

bool Pop(Entry* out) {
    *out = Entry{};
    if (g.s.lc_queue_count > DMR_L2_LC_QUEUE_ENTRIES) {
        SYSERR_Report(kErrQueuePop, SYSERR_HERE(), g.s.lc_queue_count, 0);
        return false;
    }
    if (g.s.lc_queue_count == 0) return false;
    *out = g.queue[0];
    --g.s.lc_queue_count;
    std::memmove(&g.queue[0], &g.queue[1], g.s.lc_queue_count * sizeof(Entry));
    g.queue[g.s.lc_queue_count] = Entry{};
    return true;
}

void ClearTable() {
    std::memset(g.table, 0, sizeof g.table);
    for (auto& record : g.table) SetRecordKind(record, DMR_L2_LC_KIND_NONE);
    g.s.embedded_count = 0;
    g.s.pending = 0;
}

// ---- embedded LC

// An embedded-LC burst of 9 LC bytes with their checksum.
DMR_L2Burst EmbeddedBurst(const uint8_t* lc, uint8_t checksum) {
    DMR_L2Burst b{};
    b.type = DMR_L2_BURST_ES;
    std::memcpy(b.payload, lc, kLcBytes);
    b.payload[kLcBytes] = checksum;
    return b;
}

void HandToMac(uint16_t channel_word, const DMR_L2Burst& lc) {
    DMR_MacSendEmbeddedLc(channel_word, &lc, &g.companion);
}

// ---- transmission

uint32_t PayloadLength(const DMR_L2Request* request) {
    const UTIL_Pbuf* payload = request->payload.get();
    return payload != nullptr ? UTIL_PbufLength(payload) : 0;
}

void SendBurst(const DMR_L2Request* request, const DMR_L2Burst& burst) { DMR_L2SendRequestBurst(request, &burst); }

void SendIdle(const DMR_L2Request* request) {
    DMR_L2Burst b{};
    b.type = DMR_L2_BURST_ID;
    std::memcpy(b.payload, DMR_IDLE_PATTERN, sizeof DMR_IDLE_PATTERN);
    SendBurst(request, b);
}

uint32_t Handle(DMR_L2Request* request, uint32_t event);

// A stop completion not yet handed to the request (a stop that came
// before voice was on) hears how the transmission ended, like the start's.
void CallStoredStop(const DMR_L2Request* request, uint32_t status) {
    DMR_L2Completion* stop = g.stop_completion;
    g.stop_completion = nullptr;
    g.stop_requested = false;
    if (stop != nullptr && request != nullptr) {
        stop(request->channel_word, request->service_type, request->handle, status);
    }
}

uint32_t End(const DMR_L2Request* request, uint32_t result) {
    g.s.state = DMR_L2_VOICE_IDLE;
    CallStoredStop(request, result);
    return result;
}

uint32_t Bad(const DMR_L2Request* request, uint32_t event) {
    SYSERR_Report(kErrBadEvent, SYSERR_HERE(), g.s.state, event);
    return End(request, DMR_L2_STEP_FAILED);
}

uint32_t Start(DMR_L2Request* request) {
    g.s.state = DMR_L2_VOICE_HEADERS_PENDING;
    g.s.header_counter = request->lc_value;
    g.s.offset = 0;
    g.s.embedded_counter = g.s.mode;
    g.companion = DMR_L2Burst{};
    g.companion.type = DMR_L2_BURST_EN;
    g.lc_burst = DMR_L2Burst{};
    std::memset(g.lc, 0, sizeof g.lc);
    g.have_lc = request->lc_flag != 0 && request->lc_present != 0 && PayloadLength(request) >= kBlockBytes;
    if (g.have_lc) {
        UTIL_PbufCopyOut(request->payload.get(), g.lc, kBlockBytes, 0);
        g.s.offset = kBlockBytes;
        g.lc_burst.type = DMR_L2_BURST_LC;
        std::memcpy(g.lc_burst.payload, g.lc, kBlockBytes);
        DMR_RsEncode1209(g.lc_burst.payload, DMR_RS_MASK_VOICE_LC);
        g.embedded = EmbeddedBurst(g.lc, Checksum9(g.lc));
    } else {
        g.lc_burst.type = DMR_L2_BURST_ID;
        g.embedded = EmbeddedBurst(g.lc, 0);
    }
    return Handle(request, DMR_L2_DL_CONTINUE);
}

uint32_t Header(DMR_L2Request* request) {
    g.s.state = DMR_L2_VOICE_HEADERS;
    if (g.s.header_counter == 0) return Handle(request, DMR_L2_DL_CONTINUE);
    --g.s.header_counter;
    if (g.have_lc) {
        SendBurst(request, g.lc_burst);
    } else {
        SendIdle(request);
    }
    return DMR_L2_STEP_BURST;
}

uint32_t PiHeader(DMR_L2Request* request) {
    g.s.state = DMR_L2_VOICE_PI_SENT;
    if (PayloadLength(request) < static_cast<uint32_t>(g.s.offset) + kBlockBytes) {
        return Handle(request, DMR_L2_DL_CONTINUE);
    }
    DMR_L2Burst b{};
    b.type = DMR_L2_BURST_PI;
    UTIL_PbufCopyOut(request->payload.get(), b.payload, kBlockBytes, g.s.offset);
    g.s.offset = static_cast<uint16_t>(g.s.offset + kBlockBytes);
    DMR_HeaderSeal(b.payload, DMR_MASK_PI_HEADER);
    g.companion.payload[0] = b.payload[2];
    g.companion.payload[1] = static_cast<uint8_t>(b.payload[0] << 5);
    SendBurst(request, b);
    return DMR_L2_STEP_BURST;
}

// Voice on, started, off and the wait for the DSP's end hold no burst with
// the MAC adapter: the data link must not wait for a burst result then (a
// cancel meanwhile would wait for ever).
uint32_t VoiceOn(DMR_L2Request* request) {
    g.s.state = DMR_L2_VOICE_STARTING;
    DMR_MacStartVoice(request->channel_word, request->burst_count, request->non_urgent);
    return DMR_L2_STEP_WAIT;
}

uint32_t Started(DMR_L2Request* request) {
    g.s.state = DMR_L2_VOICE_ON;
    DMR_L2Completion* completion = request->completion.get();
    if (completion != nullptr) {
        completion(request->channel_word, request->service_type, request->handle, DMR_L2_STATUS_DONE);
    }
    return DMR_L2_STEP_WAIT;
}

uint32_t VoiceOff(DMR_L2Request* request) {
    g.s.state = DMR_L2_VOICE_STOPPING;
    if (g.stop_completion == nullptr) SYSERR_Report(kErrNoStopCompletion, SYSERR_HERE(), request->handle, 0);
    // From here the request's completion is the stop's: the caller of the
    // start heard its answer when voice went on.
    request->completion = g.stop_completion;
    g.stop_completion = nullptr;
    DMR_MacStopVoice(request->channel_word);
    return DMR_L2_STEP_WAIT;
}

uint32_t Terminator(DMR_L2Request* request) {
    g.s.state = DMR_L2_VOICE_TERMINATOR;
    if (!g.have_lc) {
        SendIdle(request);
        return DMR_L2_STEP_BURST;
    }
    DMR_L2Burst b{};
    b.type = DMR_L2_BURST_TC;
    std::memcpy(b.payload, g.lc, kBlockBytes);
    DMR_RsEncode1209(b.payload, DMR_RS_MASK_TERMINATOR);
    SendBurst(request, b);
    return DMR_L2_STEP_BURST;
}

uint32_t Handle(DMR_L2Request* request, uint32_t event) {
    switch (g.s.state) {
    case DMR_L2_VOICE_IDLE:
        if (event == DMR_L2_DL_NEW_WORK) return Start(request);
        break;
    case DMR_L2_VOICE_HEADERS_PENDING:
        if (event == DMR_L2_DL_STOP_VOICE) return End(request, DMR_L2_STEP_DONE);
        if (event == DMR_L2_DL_CONTINUE) return Header(request);
        break;
    case DMR_L2_VOICE_HEADERS:
    case DMR_L2_VOICE_PI_SENT:
        // A stop while a header is with the MAC: once its result is in, the
        // terminator ends what went on the air (voice never went on).
        if (event == DMR_L2_DL_STOP_VOICE) {
            g.stop_requested = true;
            return DMR_L2_STEP_BURST;
        }
        if (event == DMR_L2_DL_BURST_FAILED) return End(request, DMR_L2_STEP_FAILED);
        if (event == DMR_L2_DL_BURST_SENT && g.stop_requested) return Terminator(request);
        if (g.s.state == DMR_L2_VOICE_HEADERS) {
            if (event == DMR_L2_DL_BURST_SENT) return Header(request);
            if (event == DMR_L2_DL_CONTINUE) return PiHeader(request);
        } else if (event == DMR_L2_DL_BURST_SENT || event == DMR_L2_DL_CONTINUE) {
            return VoiceOn(request);
        }
        break;
    case DMR_L2_VOICE_STARTING:
        if (event == DMR_L2_DL_VOICE_DONE) return Started(request);
        if (event == DMR_L2_DL_VOICE_FAILED) return End(request, DMR_L2_STEP_FAILED);
        if (event == DMR_L2_DL_STOP_VOICE) return VoiceOff(request);
        break;
    case DMR_L2_VOICE_ON:
        if (event == DMR_L2_DL_BURST_SENT || event == DMR_L2_DL_STOP_VOICE) return VoiceOff(request);
        break;
    case DMR_L2_VOICE_STOPPING:
        if (event == DMR_L2_DL_VOICE_DONE) return DMR_L2_STEP_WAIT;
        if (event == DMR_L2_DL_VOICE_ENDED) return Terminator(request);
        break;
    case DMR_L2_VOICE_TERMINATOR:
        if (event == DMR_L2_DL_BURST_SENT) return End(request, DMR_L2_STEP_DONE);
        if (event == DMR_L2_DL_BURST_FAILED) return End(request, DMR_L2_STEP_FAILED);
        break;
    default: break;
    }
    return Bad(request, event);
}

// ---- reception

void SetReception(bool on) {
    g.s.reception = on ? 1 : 0;
    DMR_L2SetVoiceReception(g.s.reception);
}

void ToLcHandler(uint32_t kind, const uint8_t* bytes, uint16_t length, uint16_t channel_word, uint32_t burst_type) {
    UTIL_Pbuf* chain = UTIL_PbufAllocCopy(bytes, length);
    if (chain == nullptr) return;
    DMR_L2CallVoiceLcHandler(kind, chain, channel_word, burst_type);
}

}  // namespace

extern "C" {

// ---- transmission

void DMR_L2VoiceInit(DMR_L2Request* request) {
    g.s.state = DMR_L2_VOICE_IDLE;
    g.s.header_counter = 0;
    g.s.offset = 0;
    g.s.last_handle = request != nullptr ? request->handle : 0;
    g.stop_completion = nullptr;
    g.stop_requested = false;
}

uint32_t DMR_L2VoiceStep(DMR_L2Request* request, uint32_t event) {
    if (event == DMR_L2_DL_ABORT) {
        // The DSP is still sending voice (or about to): stop it, so that the
        // transmitter does not stay on without a request behind it.
        if ((g.s.state == DMR_L2_VOICE_STARTING || g.s.state == DMR_L2_VOICE_ON) && request != nullptr) {
            DMR_MacStopVoice(request->channel_word);
        }
        g.s.state = DMR_L2_VOICE_IDLE;
        CallStoredStop(request, DMR_L2_STATUS_CANCELLED);
        return DMR_L2_STEP_CANCELLED;
    }
    if (request == nullptr) return Bad(request, event);
    if (g.s.state != DMR_L2_VOICE_IDLE && request->handle != g.s.last_handle) {
        SYSERR_Report(kErrRequestChanged, SYSERR_HERE(), g.s.last_handle, request->handle);
        g.s.state = DMR_L2_VOICE_IDLE;
    }
    g.s.last_handle = request->handle;
    return Handle(request, event);
}

uint32_t DMR_L2VoiceState(void) { return g.s.state; }

void DMR_L2VoiceSetStopCompletion(DMR_L2Completion* completion) {
    if (g.stop_completion != nullptr) SYSERR_Report(kErrSecondStop, SYSERR_HERE(), g.s.state, 0);
    g.stop_completion = completion;
}

void DMR_L2SupplyEmbeddedLc(uint16_t bits, uint16_t burst_number) {
    DMR_L2TapInput("DMR_L2SupplyEmbeddedLc", bits, burst_number, nullptr, nullptr);
    // Only a voice transmission of this layer has LCs to embed (the MAC test
    // tools run voice past it with their own).
    if (g.s.state == DMR_L2_VOICE_IDLE) return;
    if (g.s.embedded_counter < g.s.mode && g.s.pending == 0) {
        Entry e;
        if (Pop(&e)) {
            HandToMac(bits, EmbeddedBurst(e.record + kRecordLc, Checksum9(e.record + kRecordLc)));
            ++g.s.embedded_counter;
            return;
        }
    }
    if (g.s.pending != 0) {
        g.s.pending = 0;
        HandToMac(bits, EmbeddedBurst(g.table[0] + kRecordLc, g.table[0][kRecordChecksum]));
        return;
    }
    HandToMac(bits, g.embedded);
    g.s.embedded_counter = 0;
    if (g.s.embedded_count == 1) {
        g.s.pending = 1;
    } else if (g.s.embedded_count > 1 && Room(g.s.embedded_count)) {
        const uint8_t* records[DMR_L2_EMBEDDED_RECORDS];
        for (uint32_t i = 0; i < g.s.embedded_count; ++i) records[i] = g.table[i];
        Push(kEntryTable, records, g.s.embedded_count);
    }
}

// ---- LC queue and embedded-LC table

void DMR_L2LcQueueAdd(const void* first, const void* second) {
    if (!QueueTaskAllowed()) return;
    const uint32_t state = g.s.state;
    if (state == DMR_L2_VOICE_IDLE || state == DMR_L2_VOICE_STOPPING || state == DMR_L2_VOICE_TERMINATOR) return;
    if (first == nullptr) {
        SYSERR_Report(kErrNullLc, SYSERR_HERE(), state, 0);
        return;
    }
    const uint8_t* records[2] = {static_cast<const uint8_t*>(first), static_cast<const uint8_t*>(second)};
    const bool two = second != nullptr && RecordKind(records[1]) != DMR_L2_LC_KIND_NONE;
    Push(kEntryQueued, records, two ? 2 : 1);
}

void DMR_L2LcQueueClear(void) {
    if (!QueueTaskAllowed()) return;
    g.s.lc_queue_count = 0;
    std::memset(g.queue, 0, sizeof g.queue);
}

void DMR_L2EmbeddedLcSet(const void* records, uint32_t count) {
    if (count > DMR_L2_EMBEDDED_RECORDS) {
        SYSERR_Report(kErrTooManyRecords, SYSERR_HERE(), count, 0);
        return;
    }
    ClearTable();
    if (records == nullptr || count == 0) return;
    const auto* in = static_cast<const uint8_t*>(records);
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t* record = g.table[i];
        std::memcpy(record, in + i * DMR_L2_LC_RECORD_BYTES, DMR_L2_LC_RECORD_BYTES);
        record[kRecordChecksum] = Checksum9(record + kRecordLc);
    }
    g.s.embedded_count = count;
}

bool DMR_L2LcQueueRoom(uint32_t count) { return QueueTaskAllowed() && Room(count); }

bool DMR_L2LcQueuePush(uint32_t kind, const uint8_t record[DMR_L2_LC_RECORD_BYTES]) {
    if (!QueueTaskAllowed() || record == nullptr) return false;
    const uint8_t* records[1] = {record};
    return Push(kind, records, 1);
}

bool DMR_L2LcQueuePop(uint32_t* kind, uint8_t record[DMR_L2_LC_RECORD_BYTES]) {
    if (!QueueTaskAllowed()) return false;
    Entry e;
    const bool got = Pop(&e);
    if (kind != nullptr) *kind = e.kind;
    if (record != nullptr) std::memcpy(record, e.record, DMR_L2_LC_RECORD_BYTES);
    return got;
}

// ---- reception

uint32_t DMR_L2VoiceReceive(DMR_L2Burst* burst, uint16_t channel_word, const DMR_L2BurstTime*) {
    if (burst == nullptr) return g.s.reception;  // a lost burst: the reception goes on
    uint8_t word[kBlockBytes];
    std::memcpy(word, burst->payload, sizeof word);
    bool valid;
    switch (burst->type) {
    case DMR_L2_BURST_PI: valid = DMR_HeaderValid(word, DMR_MASK_PI_HEADER); break;
    case DMR_L2_BURST_LC: valid = DMR_RsDecode1209(word, DMR_RS_MASK_VOICE_LC) != 0; break;
    case DMR_L2_BURST_TC: valid = DMR_RsDecode1209(word, DMR_RS_MASK_TERMINATOR) != 0; break;
    case DMR_L2_BURST_ES: valid = DMR_EmbeddedLcValid(word); break;
    default: return g.s.reception;
    }
    if (!valid) {
        DMR_L2ReportEvent(channel_word, DMR_L2_EV_BAD_BURST, 0);
        return g.s.reception;
    }
    if (burst->type == DMR_L2_BURST_TC) {
        // The terminator's LC reaches the handler inside the reception it ends.
        ToLcHandler(1, word, kBlockBytes, channel_word, burst->type);
        SetReception(false);
        return 0;
    }
    SetReception(true);
    if (burst->type != DMR_L2_BURST_ES) {
        ToLcHandler(0, word, kBlockBytes, channel_word, burst->type);
        return g.s.reception;
    }
    ToLcHandler(0, word, kLcBytes, channel_word, burst->type);
    UTIL_Pbuf* chain = UTIL_PbufAllocCopy(word, kLcBytes);
    if (chain != nullptr) {
        const DMR_L2BurstTime zero_time{};
        const DMR_L2DataContext zero_context{};
        uint8_t answer = 0;
        DMR_L2Deliver(DMR_L2_SVC_VOICE_LC, 0, 0, 0, chain, channel_word, &zero_time, &zero_context, &answer);
    }
    return g.s.reception;
}

// ---- lifecycle and tests

void DMR_L2VoiceReset(uint32_t mode) {
    g = Voice{};
    g.s.mode = static_cast<uint8_t>(mode);
    ClearTable();
}

const DMR_L2VoiceMachineState* DMR_L2GetVoiceState(void) { return &g.s; }

void DMR_L2SetVoiceStateForTest(uint32_t state) { g.s.state = state; }
}
