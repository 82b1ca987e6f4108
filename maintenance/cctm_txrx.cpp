// Transmitter and receiver test commands (see the header).
#include "maintenance/cctm_txrx.h"

#include <cstring>

#include "callproc/audio/cp_rf_tracker.h"
#include "callproc/core/cp_channel_activation.h"
#include "callproc/core/cp_radio_mode.h"
#include "callproc/transmit/tx_machine.h"
#include "callproc/transmit/tx_session.h"
#include "drivers/port.h"
#include "maintenance/cctm_common.h"
#include "maintenance/console.h"
#include "maintenance/sicctm_reply.h"
#include "radio_hw/dsp_messages.h"
#include "radio_hw/rf_frontend.h"
#include "radio_hw/rf_control.h"
#include "radio_hw/rh_console.h"
#include "radio_hw/rx_status.h"
#include "radio_hw/txrx_ctrl.h"
#include "signalling/codeword/sig_owner.h"
#include "storage/db_accessors.h"
#include "storage/db_image.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"

namespace {

// Answers test commands for the transmitter, receiver and RF tracker: a handler checks its
// parameters, calls the radio modules and fills in the reply body it is given. Bandwidth changes,
// and the ending of a test transmission by the transmit control module, are moved to the CP task
// by call messages. The level search outlives its command: a timer and posted messages step it
// through a coarse pass over the level range and a fine pass around the best coarse level. Its
// progress sits in one shared record, and the last step posts the result as a further reply.
constexpr uint32_t kIdFrequencies = 43;
constexpr uint32_t kIdDspTx = 211;
constexpr uint32_t kIdDspTx17 = 217;
constexpr uint32_t kIdRaster = 30;
constexpr uint32_t kIdFrontEndSwitch = 146;
constexpr uint32_t kIdFrontEndLevel = 137;
constexpr uint32_t kIdRfStateOne = 13;
constexpr uint32_t kIdTrackerKind = 37;
constexpr uint32_t kIdTrackerMode = 38;
constexpr uint32_t kIdRadioMode = 201;
constexpr uint32_t kIdBandwidthByNumber = 75;
constexpr uint32_t kIdTrackerSetting = 48;
constexpr uint32_t kIdOffsetPair = 49;
constexpr uint32_t kIdFrontEndControl = 161;
// Lies outside the 0 to 2 that CCTM_RfTrackerMode accepts; in this module the tracker gets this
// mode from CCTM_TrackerSetting.
constexpr uint32_t kTrackerModeSet = 3;
constexpr int32_t kPinAgcMax = 65535;

constexpr uint32_t kModeMax = 22;
constexpr uint16_t kMode716 = 17;
constexpr uint32_t kCodecBit = 1;
constexpr uint32_t kLevelCurve = 4;
constexpr uint32_t kLevelScaleMv = 3000;
constexpr uint16_t kDefaultSamples = 10;
constexpr uint8_t kCoarseStride = 5;
constexpr uint8_t kWindow = 10;
constexpr uint8_t kTopLevel = 255;
constexpr uint8_t kLogMark = 0xEE;
// Two mark bytes, twelve bytes of values and one trailing byte: 2 + 12 + 1 = 15.
constexpr uint32_t kLogBytes = 15;

// Progress of the level search, carried from one CP task message to the next. Both passes use the
// same accumulator (sum, count) and the same best pair, so these must be cleared between the
// passes. window_start and window_end are the first and last fine level, both included.
struct Search {
    uint16_t coarse_samples = kDefaultSamples;
    uint16_t fine_samples = kDefaultSamples;
    uint8_t coarse_level = 0;
    uint8_t fine_level = 0;
    uint8_t window_start = 0;
    uint8_t window_end = kTopLevel;
    uint8_t best_level = 0;
    uint32_t best_average = 0;
    // 64 bits wide because up to 65535 readings are added: a 32-bit sum would overflow once they
    // averaged above 65537.
    uint64_t sum = 0;
    uint16_t count = 0;
    OS_Timer* timer = nullptr;
};
Search g;
CCTM_StopHook* g_hook = nullptr;
// Toggles the front end's attenuation while it exists.
OS_Timer* g_toggle_timer = nullptr;

// The entry checks of this module's handlers; false when nothing can be
// answered.
bool Check(const SICCTM_Request* request, const SICCTM_ReplyBody* reply, uint32_t command) {
    if (request == nullptr) {
        SYSERR_Report(CCTM_TXRX_ERR_NO_REQUEST, SYSERR_CALLER(), command, 0);
    } else if (request->command != command) {
        // A foreign id is reported but does not stop the handler; the result depends on the two
        // pointers alone.
        SYSERR_Report(CCTM_TXRX_ERR_FOREIGN_ID, SYSERR_CALLER(), request->command, command);
    }
    if (reply == nullptr) SYSERR_Report(CCTM_TXRX_ERR_NO_REPLY, SYSERR_CALLER(), command, 0);
    return request != nullptr && reply != nullptr;
}

bool IsNone(const SICCTM_Request* r) { return r->params.flavour == sidata_FLAVOUR_NONE; }
// Gives 0 when the parameters are of another kind, so a caller that tests the count turns away
// text or byte parameters as well.
uint32_t IntCount(const SICCTM_Request* r) {
    return r->params.flavour == sidata_FLAVOUR_INT_32S ? sidata_GetInt32sCount(&r->params) : 0;
}
int32_t Int(const SICCTM_Request* r, uint32_t i) { return sidata_GetInt32s(&r->params, i); }
// One value within min..max.
bool OneIn(const SICCTM_Request* r, int32_t min, int32_t max, int32_t* value) {
    // The count is tested before the value is fetched. *value is already written when the range
    // test fails, so callers use it only after a true result.
    if (IntCount(r) != 1) return false;
    *value = Int(r, 0);
    return *value >= min && *value <= max;
}

void Status(SICCTM_ReplyBody* reply, uint32_t status) { reply->status = status; }
void Value(SICCTM_ReplyBody* reply, int32_t value) {
    reply->status = SICCTM_STATUS_REPLY;
    sidata_Init(&reply->results, sidata_FLAVOUR_INT_32S);
    sidata_AddInt32s(&reply->results, value);
}
void Text(SICCTM_ReplyBody* reply, const char* text, uint32_t status) {
    reply->status = status;
    sidata_SetStringOrFail(&reply->results, text);
}

// The text goes ahead as a reply part of its own: the console shows no
// result of a reply whose status is not 0, only its trailer.
void Unsupported(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    SICCTM_SendTextReply(request->command, "Unsupported Input");
    reply->status = SICCTM_STATUS_BAD_PARAMS;
}

// ---- test transmissions

void StopSteps() {
    // A stop command runs these steps without asking whether a transmission is going on, and the
    // stop hook may have run them already, so each step has to bear being repeated.
    IOTXRX_PostIdleRequest();
    g_hook = nullptr;
    CP_PostTxHookValue(nullptr);
    DSP_SendMsg112(0);
}

// Carries the stop over to the CP task, so that the steps run as a message of that task and not
// inside the transmit control module's own call.
void StopInCp(void*) { StopSteps(); }

// Called by the transmit control module when it ends the transmission.
void StopHook() { OS_PostCall(OS_TASK_CP, &StopInCp); }

bool StartTestTransmit(uint16_t mode) {
    // A busy sequence refuses the start before anything is changed, so the caller can answer
    // without undoing a step.
    if (IOTXRX_IsSequenceBusy() != 0) return false;
    SIG_SetDspDataLoggingOn();
    IOTXRX_PostL1TimedRequest();
    g_hook = &StopHook;
    CP_PostTxHookValue(&StopHook);
    // The mode goes to the DSP last, once the timing request and the stop hook are in place. The
    // same message with 0 is what StopSteps sends.
    DSP_SendMsg112(mode);
    return true;
}

// ---- bandwidth and tracker

void BandwidthInCp(void* payload) {
    uint32_t code = 0;
    std::memcpy(&code, payload, sizeof code);
    // The tracker's state is read before the reconfiguration, so the restart below depends on how
    // the tracker stood beforehand and an idle one is not started.
    const bool active = CP_IsRfTrackerActive();
    IOTXRX_SetBandwidth(code);
    CP_ReconfigureRfTracker(code);
    if (active) CP_StartRfStateTracker();
}

void ChangeBandwidth(uint32_t code) {
    // The profile is set at once in the caller's task, while the bandwidth itself changes when the
    // CP task takes the call message. The code is copied into the message because the local
    // variable is gone by then. The command's reply does not wait for the change.
    IOTXRX_SetFrontEndProfile(0);
    void* p = OS_AllocCallMsg(OS_TASK_CP, &BandwidthInCp, sizeof code);
    std::memcpy(p, &code, sizeof code);
    OS_SendCallMsg(OS_TASK_CP);
}

void UpdateTracker() {
    // Applies changed tracker settings at the current bandwidth, with the same rule as
    // BandwidthInCp: a restart only for a tracker that was active.
    const bool active = CP_IsRfTrackerActive();
    CP_ReconfigureRfTracker(IOTXRX_GetBandwidth());
    if (active) CP_StartRfStateTracker();
}

void TrackerSetting(const SICCTM_Request* request, SICCTM_ReplyBody* reply, uint32_t (*get)(),
                    void (*set)(uint32_t), int32_t max) {
    // Without parameters the setting is read; with one value in 0..max it is stored and the
    // tracker updated. The accessors come in as function pointers, so kind (0 to 3) and mode (0 to
    // 2) share this path.
    if (IsNone(request)) {
        Value(reply, static_cast<int32_t>(get()));
        return;
    }
    int32_t v = 0;
    if (!OneIn(request, 0, max, &v)) return Status(reply, SICCTM_STATUS_BAD_PARAMS);
    set(static_cast<uint32_t>(v));
    UpdateTracker();
    Status(reply, SICCTM_STATUS_REPLY);
}

void ToggleAttenuator() {
    // Runs at each expiry of the periodic toggle timer. It asks the front end for the present
    // position and keeps none of its own, so a manual switch between two expiries is simply
    // reversed at the next one.
    if (FE_IsAttenuatorIn()) {
        FE_AttenuatorOut();
    } else {
        FE_AttenuatorIn();
    }
}

void DeleteToggleTimer() {
    // The pointer is handed over by address: elsewhere a null g_toggle_timer means that no
    // toggling runs, so it has to be null after the deletion.
    if (g_toggle_timer != nullptr) OS_TimerDelete(&g_toggle_timer);
}

// ---- level search

void PostToCp(uint16_t number) { OS_PostEvent(OS_TASK_CP, number, 0); }

void PostCoarseSample() { PostToCp(CCTM_MSG_COARSE_SAMPLE); }
void PostFineSample() { PostToCp(CCTM_MSG_FINE_SAMPLE); }

void StartStepTimer(OS_TimerFunction* expiry) {
    // The expiry function is fixed when the timer is created and differs between the coarse and
    // the fine pass, so the old timer is deleted and a new one made for each step. The delay lies
    // between setting a level and sampling it.
    if (g.timer != nullptr) OS_TimerDelete(&g.timer);
    g.timer = OS_TimerCreate(expiry);
    OS_TimerStart(g.timer, CCTM_LEVEL_SEARCH_STEP_MS);
}

void DeleteTimer() {
    if (g.timer != nullptr) OS_TimerDelete(&g.timer);
}

void EmptyAccumulator() {
    g.sum = 0;
    g.count = 0;
}

uint32_t TakeMean() {
    if (g.count == 0) SYSERR_Fatal(CCTM_TXRX_FATAL_EMPTY_MEAN, 0, SYSERR_HERE());
    // Adding half the count rounds to the nearest whole number: a sum of 25 over 10 samples gives
    // (25 + 5) / 10 = 3. The accumulator is emptied afterwards so that the next level starts from
    // zero. An empty one is a fatal stop, since the division would be by zero.
    const uint32_t mean = static_cast<uint32_t>((g.sum + g.count / 2) / g.count);
    EmptyAccumulator();
    return mean;
}

void Sample(uint16_t wanted, uint16_t done_message) {
    // Takes all the samples of one level in a single message, then posts the step message. wanted
    // is at least 1 because SampleCount turns away 0, so TakeMean finds something to average.
    while (g.count < wanted) {
        g.sum += DSP_ReadDetectorPair();
        ++g.count;
    }
    PostToCp(done_message);
}

void Keep(uint32_t mean, uint8_t level) {
    // Only a strictly larger mean replaces the best. Levels are tried in rising order, so on a tie
    // the lower level stays; if every mean is 0, level 0 stays.
    if (mean > g.best_average) {
        g.best_average = mean;
        g.best_level = level;
    }
}

struct Completion {
    uint32_t record[3];
};

void SequenceDoneInCp(void* payload) {
    Completion c;
    std::memcpy(&c, payload, sizeof c);
    // An error word is reported only; the search goes on from here with level 0 all the same.
    if (c.record[2] != 0) SYSERR_Report(CCTM_TXRX_ERR_SEARCH_SEQUENCE, SYSERR_HERE(), c.record[2], 0);
    IO_CodecRelease(kCodecBit);
    IOTXRX_SetFrontEndLevel(0);
    IOTXRX_RerunTestSequence(nullptr);
    // Starts the coarse pass. From here timer expiry, sample message and step message follow each
    // other until the top level has been measured.
    StartStepTimer(&PostCoarseSample);
}

void SequenceDone(const uint32_t* record) {
    // The three-word record is copied into the call message, so the CP task does not depend on the
    // caller's memory when it handles the completion.
    void* p = OS_AllocCallMsg(OS_TASK_CP, &SequenceDoneInCp, sizeof(Completion));
    std::memcpy(p, record, sizeof(Completion));
    OS_SendCallMsg(OS_TASK_CP);
}

// A sample count parameter: present and above 0, or absent (the default).
bool SampleCount(const SICCTM_Request* request, uint32_t index, uint16_t* out) {
    if (IntCount(request) <= index) {
        *out = kDefaultSamples;
        return true;
    }
    const int32_t v = Int(request, index);
    // The count must fit the 16-bit field: 65535 is accepted, 65536 and 0 are refused. A refusal
    // leaves *out unwritten.
    if (v <= 0 || v > 0xFFFF) return false;
    *out = static_cast<uint16_t>(v);
    return true;
}

}  // namespace

extern "C" {

void CCTM_TestFrequencies(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!Check(request, reply, kIdFrequencies)) return;
    if (IntCount(request) != 3) return Status(reply, SICCTM_STATUS_BAD_PARAMS);
    const int32_t tx = Int(request, 0);
    const int32_t rx = Int(request, 1);
    const int32_t flag = Int(request, 2);
    const auto in_range = [](int32_t hz) {
        return hz >= static_cast<int32_t>(CCTM_TEST_FREQ_MIN) && hz <= static_cast<int32_t>(CCTM_TEST_FREQ_MAX);
    };
    if (!in_range(tx) || !in_range(rx) || flag < 0 || flag > 1) return Status(reply, SICCTM_STATUS_BAD_PARAMS);
    if (CP_GetTxState() != 0) return Status(reply, CCTM_STATUS_REFUSED);
    // The flag only adds this condition: with 1 the database image must be loaded, with 0 the
    // frequencies are taken without asking.
    if (flag == 1 && !DB_IsLoaded(0)) return Status(reply, SICCTM_STATUS_BAD_PARAMS);
    IOTXRX_SetTxFrequency(static_cast<uint32_t>(tx));
    IOTXRX_SetRxFrequency(static_cast<uint32_t>(rx));
    // A zero result is reported, and the command is still answered as carried out.
    if (CP_TxApplyFrequencies() == 0) SYSERR_Report(CCTM_TXRX_ERR_APPLY_BUSY, SYSERR_HERE(), 0, 0);
    Status(reply, SICCTM_STATUS_REPLY);
}

void CCTM_LevelSearch(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!Check(request, reply, CCTM_LEVEL_SEARCH_ID)) return;
    const uint32_t n = IntCount(request);
    if (n < 1 || n > 3) return Status(reply, SICCTM_STATUS_BAD_PARAMS);
    const int32_t hz = Int(request, 0);
    uint16_t coarse = 0;
    uint16_t fine = 0;
    // The last two parameters may be left out from the end: a frequency alone uses the default
    // sample count for both passes, and a second value sets the coarse count only.
    if (hz < static_cast<int32_t>(CCTM_TEST_FREQ_MIN) || hz > static_cast<int32_t>(CCTM_TEST_FREQ_MAX) ||
        !SampleCount(request, 1, &coarse) || !SampleCount(request, 2, &fine)) {
        return Status(reply, SICCTM_STATUS_BAD_PARAMS);
    }
    g.coarse_samples = coarse;
    g.fine_samples = fine;
    g.coarse_level = 0;
    g.best_level = 0;
    g.best_average = 0;
    EmptyAccumulator();
    if (CP_GetTxState() != 0) return Status(reply, CCTM_STATUS_REFUSED);
    // Held from here until SequenceDoneInCp releases it; the hold comes before the sequence
    // starts, so the completion cannot release it first.
    IO_CodecHold(kCodecBit);
    IOTXRX_RunTestSequence(static_cast<uint32_t>(hz), &SequenceDone);
    IOTXRX_KeyTransmitter();
    reply->status = SICCTM_STATUS_REPLY;
    // Marks this reply as not the last, so the console prints no prompt and takes no new line
    // until a later reply. CCTM_OnFineStep posts the result.
    reply->final_part = 0;
}

void CCTM_OnCoarseSample(const OS_Message*) { Sample(g.coarse_samples, CCTM_MSG_COARSE_STEP); }
void CCTM_OnFineSample(const OS_Message*) { Sample(g.fine_samples, CCTM_MSG_FINE_STEP); }

void CCTM_OnCoarseStep(const OS_Message*) {
    // The mean is credited to the level that was set while sampling, so this must come before
    // coarse_level moves on. Level 255 is measured too before the fine window is requested.
    Keep(TakeMean(), g.coarse_level);
    if (g.coarse_level == kTopLevel) {
        PostToCp(CCTM_MSG_FINE_WINDOW);
        return;
    }
    // 0, 5, ..., 250, then 255.
    g.coarse_level = g.coarse_level > kTopLevel - kCoarseStride ? kTopLevel
                                                                  : static_cast<uint8_t>(g.coarse_level + kCoarseStride);
    IOTXRX_SetFrontEndLevel(g.coarse_level);
    StartStepTimer(&PostCoarseSample);
}

void CCTM_OnFineWindow(const OS_Message*) {
    DeleteTimer();
    EmptyAccumulator();
    // The coarse best is dropped so that the fine pass ranks its own means alone; otherwise a high
    // coarse mean could keep every fine level from being kept.
    g.best_average = 0;
    const uint8_t b = g.best_level;
    // The window reaches 10 levels to each side and is cut at 0 and 255: a coarse best of 130
    // gives 120 to 140, a best of 5 gives 0 to 15, and a best of 250 gives 240 to 255.
    g.window_start = b <= kWindow ? 0 : static_cast<uint8_t>(b - kWindow);
    g.window_end = b > kTopLevel - kWindow - 1 ? kTopLevel : static_cast<uint8_t>(b + kWindow);
    g.fine_level = g.window_start;
    // The old best level may be cleared only now, after the window has been worked out from its
    // copy.
    g.best_level = 0;
    IOTXRX_SetFrontEndLevel(g.fine_level);
    StartStepTimer(&PostFineSample);
}

void CCTM_OnFineStep(const OS_Message*) {
    Keep(TakeMean(), g.fine_level);
    // The end test comes before the increment, so a window ending at 255 cannot wrap the 8-bit
    // level round to 0.
    if (g.fine_level == g.window_end) {
        // The front end is left at the best level found, and the reply carries that level followed
        // by its mean.
        IOTXRX_SetFrontEndLevel(g.best_level);
        SICCTM_Reply* r = SICCTM_AllocReply(CCTM_LEVEL_SEARCH_ID);
        r->body.status = SICCTM_STATUS_REPLY;
        sidata_Init(&r->body.results, sidata_FLAVOUR_INT_32U);
        sidata_AddInt32u(&r->body.results, g.best_level);
        sidata_AddInt32u(&r->body.results, g.best_average);
        SICCTM_PostReply(r);
        DeleteTimer();
        return;
    }
    ++g.fine_level;
    IOTXRX_SetFrontEndLevel(g.fine_level);
    StartStepTimer(&PostFineSample);
}

void CCTM_DspTestTransmit(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!Check(request, reply, kIdDspTx)) return;
    int32_t mode = 0;
    if (!OneIn(request, 0, static_cast<int32_t>(kModeMax), &mode)) return Status(reply, SICCTM_STATUS_BAD_PARAMS);
    // Mode 0 is the stop and is answered as carried out, whether or not a transmission was
    // running; 1 to 22 start one.
    if (mode == 0) {
        StopSteps();
        return Status(reply, SICCTM_STATUS_REPLY);
    }
    Status(reply, StartTestTransmit(static_cast<uint16_t>(mode)) ? SICCTM_STATUS_REPLY : CCTM_STATUS_REFUSED);
}

void CCTM_DspTestTransmit17(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!Check(request, reply, kIdDspTx17)) return;
    int32_t on = 0;
    if (!OneIn(request, 0, 1, &on)) return Status(reply, SICCTM_STATUS_BAD_PARAMS);
    if (on == 0) {
        // Stopping goes in the reverse order of starting: message 143 is withdrawn before the
        // transmission ends, and below it is sent only after the start succeeded, so a refused
        // start leaves it unsent.
        DSP_SendMsg143(0);
        StopSteps();
        return Status(reply, SICCTM_STATUS_REPLY);
    }
    if (!StartTestTransmit(kMode716)) return Status(reply, CCTM_STATUS_REFUSED);
    DSP_SendMsg143(1);
    Status(reply, SICCTM_STATUS_REPLY);
}

// No entry checks.
void CCTM_TxTimingSource(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    // A wrong number of values becomes -1, which matches neither choice and ends in Unsupported.
    const int32_t v = IntCount(request) == 1 ? Int(request, 0) : -1;
    if (v == 0) {
        IOTXRX_PostIdleRequest();
        return Text(reply, "Selected MPU", SICCTM_STATUS_REPLY);
    }
    if (v == 1) {
        IOTXRX_PostL1TimedRequest();
        return Text(reply, "Selected DMR L1 Timer", SICCTM_STATUS_REPLY);
    }
    Unsupported(request, reply);
}

// No entry checks.
void CCTM_DataLogging(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    // Codes 2 and 3 work the same DSP logging switch that StartTestTransmit turns on.
    switch (IntCount(request) == 1 ? Int(request, 0) : -1) {
        case 0:
            SIG_SetRxModemLoggingOff();
            return Text(reply, "Disabled Rx Modem Data Logging", SICCTM_STATUS_REPLY);
        case 1:
            SIG_SetRxModemLoggingOn();
            return Text(reply, "Enabled Rx Modem Data Logging", SICCTM_STATUS_REPLY);
        case 2:
            SIG_SetDspDataLoggingOff();
            return Text(reply, "Disabled DSP Data Logging", SICCTM_STATUS_REPLY);
        case 3:
            SIG_SetDspDataLoggingOn();
            return Text(reply, "Enabled DSP Data Logging", SICCTM_STATUS_REPLY);
        default: Unsupported(request, reply);
    }
}

void CCTM_RasterSwitch(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!Check(request, reply, kIdRaster)) return;
    int32_t v = 0;
    if (!OneIn(request, 0, 2, &v)) return Status(reply, SICCTM_STATUS_BAD_PARAMS);
    // 0 and 1 set the switch to a fixed position, 2 hands it over to automatic control.
    const uint32_t ok = v == 2 ? IOTXRX_SetRasterSwitchAuto() : IOTXRX_SetRasterSwitch(static_cast<uint32_t>(v));
    Status(reply, ok != 0 ? SICCTM_STATUS_REPLY : CCTM_STATUS_REFUSED);
}

void CCTM_FrontEndSwitch(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!Check(request, reply, kIdFrontEndSwitch)) return;
    int32_t v = 0;
    if (!OneIn(request, 0, 1, &v)) return Status(reply, SICCTM_STATUS_BAD_PARAMS);
    Status(reply, IOTXRX_SetFrontEndSwitch(static_cast<uint32_t>(v)) != 0 ? SICCTM_STATUS_REPLY
                                                                           : CCTM_STATUS_REFUSED);
}

void CCTM_FrontEndLevel(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!Check(request, reply, kIdFrontEndLevel)) return;
    const uint32_t n = IntCount(request);
    int32_t mv = 0;
    int32_t mode = 0;
    // The number of parameters chooses the default mode: none reads the present level (mode 0),
    // one value sets it (mode 1), and a second value names the mode. For example, 1500 with 3
    // stores the counts for 1500 mV in the current transmit sequence. The millivolt range is
    // checked for the reading modes too.
    if (!IsNone(request)) {
        if (n < 1 || n > 2) return Status(reply, SICCTM_STATUS_BAD_PARAMS);
        mv = Int(request, 0);
        mode = n == 2 ? Int(request, 1) : 1;
        if (mv < 0 || mv > static_cast<int32_t>(kLevelScaleMv) || mode < 0 || mode > 3) {
            return Status(reply, SICCTM_STATUS_BAD_PARAMS);
        }
    }
    const uint32_t counts = IOTXRX_MillivoltsToCounts(kLevelCurve, static_cast<uint32_t>(mv));
    switch (mode) {
        case 0: {
            // Unless the transmit state is 0, the reading is reported as level 0 and the front end
            // is not asked.
            const uint32_t level = CP_GetTxState() != 0 ? 0 : IOTXRX_GetFrontEndLevel();
            return Value(reply, static_cast<int32_t>(IOTXRX_CountsToMillivolts(kLevelCurve, level)));
        }
        case 1:
            return Status(reply, IOTXRX_SetFrontEndLevel(counts) != 0 ? SICCTM_STATUS_REPLY
                                                                     : CCTM_STATUS_REFUSED);
        case 2: {
            const uint32_t level = IOTXRX_GetSequenceLevel(IOTXRX_GetTxSequence());
            return Value(reply, static_cast<int32_t>(IOTXRX_CountsToMillivolts(kLevelCurve, level)));
        }
        // The range check above leaves only mode 3 for this branch.
        default:
            IOTXRX_SetSequenceLevel(counts, IOTXRX_GetTxSequence());
            return Status(reply, SICCTM_STATUS_REPLY);
    }
}

void CCTM_RfStateOne(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!Check(request, reply, kIdRfStateOne)) return;
    if (!IsNone(request)) return Status(reply, SICCTM_STATUS_BAD_PARAMS);
    Value(reply, CP_IsRfStateOne() ? 1 : 0);
}

void CCTM_RfTrackerKind(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!Check(request, reply, kIdTrackerKind)) return;
    TrackerSetting(request, reply, &CP_GetRfTrackerKind, &CP_SetRfTrackerKind, 3);
}

void CCTM_RfTrackerMode(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!Check(request, reply, kIdTrackerMode)) return;
    TrackerSetting(request, reply, &CP_GetRfTrackerMode, &CP_SetRfTrackerMode, 2);
}

void CCTM_TrackerSetting(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!Check(request, reply, kIdTrackerSetting)) return;
    if (IsNone(request)) return Value(reply, RFHW_GetTrackerSetting());
    int32_t v = 0;
    if (!OneIn(request, RFHW_TRACKER_SETTING_MIN, RFHW_TRACKER_SETTING_MAX, &v)) {
        return Status(reply, SICCTM_STATUS_BAD_PARAMS);
    }
    // The hardware value, the mode and the tracker's own copy are all set before UpdateTracker, so
    // the reconfiguration finds them in place.
    RFHW_SetTrackerSetting(v, IOTXRX_GetBandwidth());
    CP_SetRfTrackerMode(kTrackerModeSet);
    CP_SetTrackerSettingValue(v);
    UpdateTracker();
    Status(reply, SICCTM_STATUS_REPLY);
}

void CCTM_TrackerOffsets(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!Check(request, reply, kIdOffsetPair)) return;
    if (IntCount(request) != 2) return Status(reply, SICCTM_STATUS_BAD_PARAMS);
    RFHW_SetOffsetPair(static_cast<int16_t>(Int(request, 0)), Int(request, 1));
    UpdateTracker();
    Status(reply, SICCTM_STATUS_REPLY);
}

void CCTM_FrontEndControl(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!Check(request, reply, kIdFrontEndControl)) return;
    // Without parameters the operations are listed as two text replies, ahead of the closing reply
    // that has no text.
    if (IsNone(request)) {
        SICCTM_SendTextReply(kIdFrontEndControl,
                             "FE AGC Gain Config\r0   Auto AGC Ctrl on\r1   Auto AGC Ctrl off\r2   FE Atten Switched "
                             "In\r3   FE Atten Switched Out\r");
        SICCTM_SendTextReply(kIdFrontEndControl,
                             "4 t Atten on switching period t5   Stop Atten Toggle operation\r6 g Pin AGC Factor g "
                             "dB\r7   Current FE AGC setup");
        return Status(reply, SICCTM_STATUS_REPLY);
    }
    const uint32_t count = IntCount(request);
    if (count < 1 || count > 2) return Status(reply, SICCTM_STATUS_BAD_PARAMS);
    const int32_t op = Int(request, 0);
    const bool two = count == 2;
    // A case that finds the wrong number of values, or a second value out of range, breaks out to
    // the common bad-parameter reply at the end. The second value is fetched only after two has
    // been tested.
    switch (op) {
        case 0: if (two) break; FE_AutoAgcOn(); return Status(reply, SICCTM_STATUS_REPLY);
        case 1: if (two) break; FE_AutoAgcOff(); return Status(reply, SICCTM_STATUS_REPLY);
        case 2: if (two) break; FE_AttenuatorIn(); return Status(reply, SICCTM_STATUS_REPLY);
        case 3: if (two) break; FE_AttenuatorOut(); return Status(reply, SICCTM_STATUS_REPLY);
        case 4:
            if (!two || Int(request, 1) <= 0) break;
            // A second start while toggling keeps the timer and only starts it with the new
            // period. The timer's existence is also what operation 7 shows as the switching
            // status.
            if (g_toggle_timer == nullptr) g_toggle_timer = OS_TimerCreate(&ToggleAttenuator);
            OS_TimerStartPeriodic(g_toggle_timer, static_cast<uint32_t>(Int(request, 1)));
            return Status(reply, SICCTM_STATUS_REPLY);
        case 5: if (two) break; DeleteToggleTimer(); return Status(reply, SICCTM_STATUS_REPLY);
        case 6:
            if (!two || Int(request, 1) < 0 || Int(request, 1) > kPinAgcMax) break;
            FE_SetPinAgcFactor(static_cast<uint32_t>(Int(request, 1)));
            return Status(reply, SICCTM_STATUS_REPLY);
        case 7:
            if (two) break;
            SICCTM_SendTextReply(kIdFrontEndControl, FE_IsAutoAgcOff() ? "Automatic Pin Switch Control Off"
                                                                      : "Automatic PinSwitch Control On");
            SICCTM_SendTextReply(kIdFrontEndControl, FE_IsAttenuatorIn() ? "Rx Front-end Attenuation Switched In"
                                                                        : "Rx Front-end Attenuation Switched Out");
            SICCTM_SendTextReply(kIdFrontEndControl, g_toggle_timer != nullptr ? "Pin Switch switching status On"
                                                                              : "Pin Switch switching status Off");
            return Status(reply, SICCTM_STATUS_REPLY);
        default: break;
    }
    Status(reply, SICCTM_STATUS_BAD_PARAMS);
}

// Serves 63 (id 28) and 64 (id 29).
void CCTM_LastRssi(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!Check(request, reply, request != nullptr && request->command == 29 ? 29 : 28)) return;
    if (!IsNone(request)) return Status(reply, SICCTM_STATUS_BAD_PARAMS);
    Value(reply, RXSTAT_GetLastRssi());
}

// Serves 84 (id 34, code 2), 85 (id 35, code 1) and 86 (id 36, code 0).
void CCTM_Bandwidth(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    // A null request or an id outside 34 to 36 is checked as 34, so Check has one expected id to
    // report against.
    const uint32_t id = request != nullptr && request->command >= 34 && request->command <= 36 ? request->command : 34;
    if (!Check(request, reply, id)) return;
    if (!IsNone(request)) return Status(reply, SICCTM_STATUS_BAD_PARAMS);
    // Turns the id into the bandwidth code: 34 gives 2, 35 gives 1, 36 gives 0.
    ChangeBandwidth(36 - id);
    Status(reply, SICCTM_STATUS_REPLY);
}

void CCTM_BandwidthByNumber(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!Check(request, reply, kIdBandwidthByNumber)) return;
    int32_t v = 0;
    if (!OneIn(request, 1, 3, &v)) return Status(reply, SICCTM_STATUS_BAD_PARAMS);
    // Numbers 1 to 3 are codes 0 to 2, so number 3 has the same effect as id 34.
    ChangeBandwidth(static_cast<uint32_t>(v - 1));
    Status(reply, SICCTM_STATUS_REPLY);
}

void CCTM_RadioMode(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!Check(request, reply, kIdRadioMode)) return;
    if (IsNone(request)) {
        const uint32_t mode = CP_GetRadioModeRecord()->mode;
        // The reported number is not the internal mode: 2 is shown as 1, 3 as 3, and any other
        // mode as 0.
        return Value(reply, mode == 2 ? 1 : mode == 3 ? 3 : 0);
    }
    int32_t v = 0;
    if (!OneIn(request, 0, 0, &v)) return Status(reply, SICCTM_STATUS_BAD_PARAMS);
    // The override is set before the active channel is activated again, so the activation runs
    // with it in force. Setting accepts the value 0 alone.
    DB_SetKindOverride(1);
    CP_ActivateChannel(CP_GetActiveChannel(), 0, nullptr);
    Status(reply, SICCTM_STATUS_REPLY);
}

void CCTM_WriteDataLogRecord(const void* payload) {
    PORT_Port* port = CONSOLE_GetPort();
    // Writes straight to the port, without the check of the port's function that CONSOLE_Write
    // makes. The payload must hold 16 bytes.
    if (port == nullptr || payload == nullptr) return;
    const auto* in = static_cast<const uint8_t*>(payload);
    uint8_t out[kLogBytes];
    out[0] = kLogMark;
    out[1] = kLogMark;
    std::memcpy(out + 2, in + 4, 12);  // the six values, already big-endian
    out[14] = in[3];                   // low byte of the second word
    PORT_Write(port, out, kLogBytes);
}

CCTM_StopHook* CCTM_TestTransmitStopHook(void) { return g_hook; }

// Fills the state by position, so the order of values here must follow the order of the fields in
// CCTM_LevelSearchState.
void CCTM_GetLevelSearchForTest(CCTM_LevelSearchState* out) {
    *out = CCTM_LevelSearchState{g.coarse_samples, g.fine_samples, g.coarse_level, g.fine_level, g.window_start,
                                 g.window_end,     g.best_level,   g.best_average, g.sum,        g.count};
}

void CCTM_TxrxResetForTest(void) {
    // The timer goes first, because resetting the record would overwrite the only pointer to it.
    DeleteTimer();
    g = Search{};
    g_hook = nullptr;
    DeleteToggleTimer();
}

}  // extern "C"
