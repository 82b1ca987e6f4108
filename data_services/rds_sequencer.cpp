// The preparation step sequencer and the position options (see the header).
#include "data_services/rds_sequencer.h"

#include "callproc/core/fsm_table.h"
#include "data_services/rds_channel_steps.h"
#include "data_services/rds_data_mode.h"
#include "data_services/rds_gated.h"
#include "data_services/rds_stun.h"
#include "location/gps/gps_driver.h"
#include "pers/pers_host.h"
#include "pers/pers_revert_reports.h"
#include "storage/db_image.h"
#include "system/os_ptr32.h"
#include "system/os_time.h"
#include "system/util_text.h"
#include "system/syserr.h"

namespace {

// Walks a job through one of two null-terminated step tables, driven by a five-state machine.
// Starting picks the table, Running calls steps until one starts a request, and the completion of
// that request sends the event that resumes the walk. Idle hands g.result to the completion
// function, so the public calls set the result before they send their event. RDS_SeqInit must come
// before the first start, since it sets that function and starts the machine. The position options
// decide whether the position steps run.
constexpr uint32_t kEvStart = 0, kEvInterrupt = 1, kEvWithdraw = 2, kEvStepDone = 3, kEvAbort = 4, kEvListEnd = 5;
constexpr uint32_t kPositionRequestKind = 1;
constexpr uint8_t kPositionId = 0xFE;

// A step either starts a request (its id stored, true) or is skipped.
typedef bool StepFn(void);

struct Record {
    StepFn* const* step = nullptr;
    uint8_t count = 0;
    uint8_t id = RDS_SEQ_NO_REQUEST;
    uint32_t result = RDS_SEQ_DONE;
    uint8_t list_a = 0;
    RDS_SeqCompletion* completion = nullptr;
    RDS_ArbiterJob* job = nullptr;
};
Record g{};

struct Positions {
    uint32_t mode[3] = {2, 2, 2};
    uint32_t spacing_s = 30;
    uint64_t last_ms = 0;
};
Positions pos{};

void Send(uint32_t event);

// Checked on every use: a null or non-RAM pointer, or a kind above 2, is fatal.
RDS_ArbiterJob* Job() {
    if (g.job == nullptr || !UTIL_IsRamAddress(g.job)) SYSERR_Fatal(0, OS_PtrToU32(g.job), SYSERR_HERE());
    if (g.job->kind > 2) SYSERR_Fatal(g.job->kind, g.job->slot, SYSERR_HERE());
    return g.job;
}

bool Skip() { return Job()->skip != 0; }

bool ChannelStep(uint32_t mode) {
    if (!RDS_IsChannelStepMode(mode)) return false;
    return RDS_RequestChannelStep(0, 0, &g.id) != 0;
}
bool ChannelStep1() { return ChannelStep(1); }
bool ChannelStep2() { return ChannelStep(2); }

bool GatedRequest() {
    if (Skip()) return false;
    return RDS_StartGatedRequest(Job()->kind, nullptr, nullptr, RDS_SeqStepDoneCallback, &g.id);
}

bool Nothing() { return false; }

bool DataRequest(uint8_t flag) {
    // The job's skip flag counts only on list A; list B makes its data request regardless.
    if (g.list_a != 0 && Skip()) return false;
    uint16_t personality = 0;
    RDS_GetFlagAndValue(&personality);
    return RDS_StartDataServiceRequest(static_cast<uint8_t>(Job()->kind), flag, &g.id, personality) != 0;
}
bool DataRequest0() { return DataRequest(0); }
bool DataRequest1() { return DataRequest(1); }

// This callback brings no request id, so it sends the event itself instead of going through
// RDS_SeqStepDone. The spacing is measured from here, the end of the request.
void PositionDone(uint8_t) {
    RDS_NotePositionTime();
    g.id = RDS_SEQ_NO_REQUEST;
    Send(kEvStepDone);
}

bool Position(uint32_t flag) {
    if (g.list_a != 0 && Skip()) return false;
    if (!RDS_PositionAllowed(Job()->kind, flag) || RDS_PositionTooSoon()) return false;
    // The position request has no request id: the outstanding id names none
    // that a data or channel-step completion could carry.
    g.id = kPositionId;
    PERS_StartRequest(PositionDone, kPositionRequestKind, 0, 0, nullptr);
    return true;
}
bool Position0() { return Position(0); }
bool Position1() { return Position(1); }

bool SlotDataRequest() { return RDS_StartSlotDataRequest(static_cast<uint8_t>(Job()->slot), &g.id) != 0; }

constexpr StepFn* kListA[] = {ChannelStep1, GatedRequest, Nothing,   DataRequest0,
                                    ChannelStep2, Position0,    nullptr};
constexpr StepFn* kListB[] = {Nothing, DataRequest1, Position1, SlotDataRequest, nullptr};

void Idle() {
    // The machine also runs this action when it is started, before a job has been given, and then
    // there is nothing to report.
    if (g.job == nullptr) return;
    if (g.completion == nullptr || !UTIL_IsCodeAddress(OS_FnToU32(g.completion))) {
        SYSERR_Report(RDS_ERR_SEQ_COMPLETION, SYSERR_HERE(), OS_FnToU32(g.completion),
                      g.result);
        return;
    }
    g.completion(g.result);
}

void Starting() {
    g.step = g.list_a != 0 ? kListA : kListB;
    g.count = 0;
    // Here the list-end event only means "go on": it leads from starting to running, and from
    // running to idle.
    Send(kEvListEnd);
}

void Running() {
    while (*g.step != nullptr) {
        // The pointer moves on before the step is called, so the next entry resumes behind it. The
        // count includes skipped steps.
        StepFn* step = *g.step++;
        g.count++;
        if (step()) return;  // waits for the request's completion
    }
    Send(kEvListEnd);
}

void Waiting() {}  // withdrawing, restarting: the outstanding request ends them

struct SeqDef {
    static constexpr uint32_t kStates = 5;
    static constexpr uint32_t kEvents = 6;
    static constexpr uint32_t I = kStates + 1;  // ignore
    static constexpr uint32_t F = kStates + 3;  // fatal
    // Columns are events 0..5. A start while withdrawing leads to restarting, and only the old
    // request's step-done event leads on to starting, so the new list waits for that request to
    // end. Step done is ignored in idle because an abort goes there at once and its request may
    // complete later. An interrupt in running changes no state: the remaining steps still run,
    // with the result already set to 3.
    static constexpr uint32_t kNext[kStates][kEvents] = {
        {1, 0, 0, I, 0, F},  // idle
        {F, F, F, F, 0, 2},  // starting
        {I, I, 3, 2, 0, 0},  // running
        {4, I, I, 0, 0, F},  // withdrawing
        {I, I, 3, 1, 0, F},  // restarting
    };
    static constexpr FsmAction* kActions[kStates] = {Idle, Starting, Running, Waiting, Waiting};
    static constexpr FsmOptions kOptions{.initialState = 0,
                                         .startRunsAction = true,
                                         .invalid = FsmInvalidMode::kReport,
                                         .invalidNumber = RDS_ERR_SEQ_TRANSITION,
                                         .unexpected = FsmUnexpectedMode::kFatal};
};
using Seq = FsmTable<SeqDef>;

void Send(uint32_t event) { Seq::Dispatch(event); }

uint32_t PositionField(uint32_t id, uint32_t element, uint32_t fallback) {
    if (!DB_IsLoaded(1)) return fallback;
    uint32_t values[8] = {};
    const uint32_t n = DB_ReadArray(nullptr, id, 0, 8, 3, values, 0);
    return element < n ? values[element] : fallback;
}

}  // namespace

extern "C" {

void RDS_SeqInit(RDS_SeqCompletion* completion) {
    Seq::Stop();  // the next start makes the record again
    g = Record{};
    g.completion = completion;
    Seq::Start();
}

static void StartList(RDS_ArbiterJob* job, uint8_t list_a) {
    g.job = job;
    Job();
    g.result = RDS_SEQ_DONE;
    g.list_a = list_a;
    Send(kEvStart);
}

void RDS_SeqStartA(RDS_ArbiterJob* job) { StartList(job, 1); }
void RDS_SeqStartB(RDS_ArbiterJob* job) { StartList(job, 0); }

void RDS_SeqInterrupt(void) {
    g.result = RDS_SEQ_INTERRUPTED;
    Send(kEvInterrupt);
}
void RDS_SeqWithdraw(void) {
    g.result = RDS_SEQ_WITHDRAWN;
    Send(kEvWithdraw);
}
void RDS_SeqAbort(void) {
    g.result = RDS_SEQ_ABORTED;
    Send(kEvAbort);
}

bool RDS_SeqStepDone(uint8_t id) {
    // g.id rests at 6 between requests, so without the second test a completion carrying 6 would
    // match.
    if (id != g.id || id == RDS_SEQ_NO_REQUEST) return false;
    // Cleared before the event, because Send can run the next step, which stores its own id here.
    g.id = RDS_SEQ_NO_REQUEST;
    Send(kEvStepDone);
    return true;
}

// The failure flag and code are not used, so a failed gated request moves the list on like a
// finished one.
void RDS_SeqStepDoneCallback(void*, uint8_t slot, uint8_t, uint32_t) { RDS_SeqStepDone(slot); }

uint16_t RDS_SeqDiagnosticWord(void) {
    const FsmRecord& r = Seq::Record();
    if (r.running == 0) return 0xFFFF;
    // State 2 with four steps taken gives 0x0042.
    return static_cast<uint16_t>((r.state & 0xFF0F) | (uint32_t{g.count} & 0x0F) << 4);
}

uint32_t RDS_SeqState(void) { return Seq::Record().state; }

// ---- position options

void RDS_LoadPositionOptions(uint16_t element) {
    for (uint32_t k = 0; k < 3; ++k) pos.mode[k] = PositionField(RDS_PARAM_POSITION_MODE_KIND0 + k, element, 2);
    pos.spacing_s = PositionField(RDS_PARAM_POSITION_SPACING, element, 30);
}

bool RDS_PositionAllowed(uint32_t kind, uint32_t flag) {
    if (kind > 2 || !GPS_IsAvailable() || !PERS_ReadFlag1450F()) return false;
    const uint32_t mode = pos.mode[kind];
    // Mode 0 lets the position step of list A through and mode 1 that of list B; other values,
    // such as the default 2, allow neither.
    if (mode == 0) return flag == 0;
    if (mode == 1) return flag == 1;
    return false;
}

void RDS_NotePositionTime(void) { pos.last_ms = OS_GetTimeMs(); }

bool RDS_PositionTooSoon(void) {
    // Zero means no position has been noted yet. With 30 s spacing and the last one at 100000 ms,
    // 129999 is too soon and 130000 is not.
    if (pos.last_ms == 0) return false;
    return OS_GetTimeMs() - pos.last_ms < uint64_t{pos.spacing_s} * 1000;
}

void RDS_SeqResetForTest(void) {
    Seq::ResetForTest();
    g = Record{};
    pos = Positions{};
}

}  // extern "C"
