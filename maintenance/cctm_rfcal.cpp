// RF calibration test commands (see the header).
#include "maintenance/cctm_rfcal.h"

#include <cstdio>

#include "callproc/transmit/tx_machine.h"
#include "callproc/transmit/tx_session.h"
#include "maintenance/cctm_common.h"
#include "maintenance/sicctm_reply.h"
#include "pers/pers_testcmd.h"
#include "radio_hw/dsp_messages.h"
#include "radio_hw/fpga.h"
#include "radio_hw/rf_cal.h"
#include "radio_hw/rf_calproc.h"
#include "radio_hw/rf_control.h"
#include "radio_hw/rf_power.h"
#include "radio_hw/rf_vcocal.h"
#include "radio_hw/rh_console.h"
#include "radio_hw/rh_test_services.h"
#include "radio_hw/txrx_ctrl.h"
#include "storage/nv_store.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"

namespace {

// These ids tie a handler to its replies: Check compares the request's command with one, and
// replies posted later must carry the same one to reach the right exchange. The ids not listed
// here are the CCTM_ constants used below.
constexpr uint32_t kId299 = 71;
constexpr uint32_t kIdVcxo = 73;
constexpr uint32_t kIdVco = 74;
constexpr uint32_t kIdStored = 179;
constexpr uint32_t kIdOffsets = 132;
constexpr uint32_t kIdLoop = 140;
constexpr uint32_t kIdLoopRelease = 143;
constexpr uint32_t kIdDetector = 139;
constexpr uint32_t kIdLevelOffset = 138;
constexpr uint32_t kIdRebuild = 101;
constexpr uint32_t kIdClear = 102;
constexpr uint32_t kIdCurve = 148;
constexpr uint32_t kIdControl11 = 178;
constexpr uint32_t kIdTrimWords = 165;
// The channel selects the analog input that LoopSample reads, while kLoopCurve selects the
// conversion to millivolts in LoopCompletion. The two numbers are equal but are passed to
// different functions, so change each on its own.
constexpr uint32_t kLoopChannel = 6;
constexpr uint32_t kLoopCurve = 6;
constexpr uint32_t kLoopOverrideBit = 13;
constexpr uint32_t kReferenceHz = 26000000;
constexpr uint32_t kCurvePoints = 5;
constexpr const char* kUnsupported = "Unsupported command for this platform.";

// The 64-bit sum and 16-bit count of the measurements.
struct Accumulator {
    // 64 bits wide, so 65535 additions of the largest 32-bit value, as many as the count can hold,
    // still fit.
    uint64_t sum = 0;
    uint16_t count = 0;
    void Clear() { *this = Accumulator{}; }
    void Add(uint32_t v) {
        sum += v;
        ++count;
    }
    // Rounds to the nearest integer, halves upward, by adding half the count before dividing: a
    // sum of 10 over 4 samples gives (10 + 2) / 4 = 3, where plain division would give 2.
    uint32_t Mean() const {
        // An empty accumulator would otherwise lead to a division by zero, so at least one Add
        // must come before Mean.
        if (count == 0) SYSERR_Fatal(CCTM_RFCAL_FATAL_EMPTY_MEAN, 0, SYSERR_HERE());
        return static_cast<uint32_t>((sum + count / 2) / count);
    }
};

typedef void CompletionStep(void);

// Carries what a deferred command needs after its handler has returned: the handler fills it in,
// and the callback or timer sample that finishes the work reads it. There is one instance, so a
// new start of the same measurement overwrites the values of the previous one.
struct State {
    uint32_t tcxo_command = 0;  // the command whose reply the TCXO callbacks close
    // Loop-voltage measurement (313).
    Accumulator loop;
    // Signed 16-bit range, enforced by CCTM_LoopMeasurement; the DSP level is subtracted from it
    // in LoopCompletion.
    int32_t reference = 0;
    // What to run once the samples are complete. Null means that no measurement is waiting, and a
    // completion message arriving then is fatal.
    CompletionStep* step = nullptr;
    // Created at the first measurement and kept for later ones, unlike level_timer, which is
    // deleted after each average.
    OS_Timer* loop_timer = nullptr;
    // DSP level average (387); signed readings summed with an offset so
    // the unsigned accumulator holds them.
    Accumulator level;
    // The signed readings are added here directly; of the level accumulator, the sampling uses
    // just the count.
    int64_t level_sum = 0;
    // Doubles as the running flag: LevelSample ignores a call that finds it null.
    OS_Timer* level_timer = nullptr;
};
State g;

// Only a null pointer stops the handler. A request with a foreign id is reported but still
// handled, and it is then answered under the handler's own id wherever replies are posted. Both
// pointers are tested, so one call can report two errors.
bool Check(const SICCTM_Request* request, const SICCTM_ReplyBody* reply, uint32_t command) {
    if (request == nullptr) {
        SYSERR_Report(CCTM_RFCAL_ERR_NO_REQUEST, SYSERR_CALLER(), command, 0);
    } else if (request->command != command) {
        SYSERR_Report(CCTM_RFCAL_ERR_FOREIGN_ID, SYSERR_CALLER(), request->command, command);
    }
    if (reply == nullptr) SYSERR_Report(CCTM_RFCAL_ERR_NO_REPLY, SYSERR_CALLER(), command, 0);
    return request != nullptr && reply != nullptr;
}

bool IsNone(const SICCTM_Request* r) { return r->params.flavour == sidata_FLAVOUR_NONE; }
// Gives 0 for a list of another flavour, so one comparison with the expected count rejects both a
// wrong type and a wrong number of values. Handlers call it before Int, so that Int reads only
// elements that exist.
uint32_t IntCount(const SICCTM_Request* r) {
    return r->params.flavour == sidata_FLAVOUR_INT_32S ? sidata_GetInt32sCount(&r->params) : 0;
}
int32_t Int(const SICCTM_Request* r, uint32_t i) { return sidata_GetInt32s(&r->params, i); }

// Sets the list up as an integer list first and then appends, so the values come out in array
// order.
void Values(sidata_ParamList* results, const int32_t* values, uint32_t count) {
    sidata_Init(results, sidata_FLAVOUR_INT_32S);
    for (uint32_t i = 0; i < count; ++i) sidata_AddInt32s(results, values[i]);
}
void OwnValues(SICCTM_ReplyBody* reply, const int32_t* values, uint32_t count) {
    reply->status = SICCTM_STATUS_REPLY;
    Values(&reply->results, values, count);
}
void OwnValue(SICCTM_ReplyBody* reply, int32_t value) { OwnValues(reply, &value, 1); }

// A reply of its own for the command: values (or none), status, final flag.
void Post(uint32_t command, uint32_t status, const int32_t* values, uint32_t count, uint8_t final_part) {
    SICCTM_Reply* reply = SICCTM_AllocReply(command);
    reply->body.status = status;
    // With no values the result list stays as SICCTM_AllocReply delivered it, which is how
    // status-only replies are made.
    if (count != 0) Values(&reply->body.results, values, count);
    reply->body.final_part = final_part;
    SICCTM_PostReply(reply);
}
// Ends an exchange without values. Used after texts or values that were sent earlier as non-final
// parts, or alone for a plain refusal.
void Close(uint32_t command, uint32_t status) { Post(command, status, nullptr, 0, 1); }

// Answers the request at once but leaves the exchange open. Every path that completes the work
// later must therefore send a final part, or the command stays unfinished.
void Deferred(SICCTM_ReplyBody* reply) {
    reply->status = SICCTM_STATUS_REPLY;
    reply->final_part = 0;
}

// Writes the current frequencies back unchanged and applies them. Its callers have just changed
// the reference offsets, so it must come after both offset setters. A failed apply is reported but
// does not change the reply to the console.
void Retune() {
    IOTXRX_SetTxFrequency(IOTXRX_GetTxFrequency());
    IOTXRX_SetRxFrequency(IOTXRX_GetRxFrequency());
    if (CP_TxApplyFrequencies() == 0) SYSERR_Report(CCTM_RFCAL_ERR_APPLY_BUSY, SYSERR_HERE(), 0, 0);
}

// ---- TCXO procedure callbacks (run in the "CP task")

void TcxoRecord(const RFCAL_RefCalRecord* record) {
    // The seventh value is a constant 0 and the eighth the reference frequency in Hz. The position
    // of a value is its only label, so the order must stay.
    const int32_t values[8] = {static_cast<int32_t>(record->divider), static_cast<int32_t>(record->integer),
                               static_cast<int32_t>(record->fraction), static_cast<int32_t>(record->modulus),
                               static_cast<int32_t>(record->frequency), record->error,
                               0, static_cast<int32_t>(kReferenceHz)};
    // The calibration and the verification share these callbacks, so the id comes from
    // g.tcxo_command, which the handler sets before starting the procedure. The record is a
    // complete answer and closes the exchange.
    Post(g.tcxo_command, SICCTM_STATUS_REPLY, values, 8, 1);
}

void TcxoResult(uint32_t ok, int32_t rx_offset, int32_t tx_offset, int32_t error) {
    if (ok == 0) {
        // A failed procedure leaves the offsets and the tuning as they were.
        Close(g.tcxo_command, SICCTM_STATUS_REFUSED);
        return;
    }
    IOTXRX_SetRxRefOffset(rx_offset);
    IOTXRX_SetTxRefOffset(tx_offset);
    Retune();
    // The transmit offset comes first here, although the callback receives the receive offset
    // first and CCTM_FrequencyOffsets also reports receive before transmit.
    const int32_t values[3] = {tx_offset, rx_offset, error};
    Post(g.tcxo_command, SICCTM_STATUS_REPLY, values, 3, 1);
}

// ---- deviation calibration completion

void DevCalDone(uint32_t result, uint32_t value) {
    // Indexed by the result code. Entry 0 is null because success returns before the table is
    // used.
    static const char* const kTexts[] = {
        nullptr,
        "IOTXRX_TX_VCO_DEV_CAL_RSSI_TOO_LOW_ERROR",
        "IOTXRX_TX_VCO_DEV_CAL_LOCK_CHECK_FAIL_ERROR",
        "IOTXRX_TX_VCO_DEV_CAL_VERIFICATION_OF_RESULT_FAILED",
        "IOTXRX_TX_VCO_DEV_CAL_DSP_REPLY_TIMEOUT_ERROR",
    };
    // Sent for success and failure alike, ahead of the closing part, so the console sees the value
    // even when the calibration is refused.
    SICCTM_SendIntReply(CCTM_DEV_CAL_ID, static_cast<int32_t>(value));
    if (result == 0) {
        Close(CCTM_DEV_CAL_ID, SICCTM_STATUS_REPLY);
        return;
    }
    // A code beyond the table, such as 5, gets no text but is still closed as refused.
    if (result < sizeof kTexts / sizeof kTexts[0]) SICCTM_SendTextReply(CCTM_DEV_CAL_ID, kTexts[result]);
    Close(CCTM_DEV_CAL_ID, SICCTM_STATUS_REFUSED);
}

// ---- VCO calibration completion

// The procedure's outcome, carried from the "IO_HI task" to the "CP task",
// where it is answered after the handler's own reply.
struct VcoOutcome {
    uint32_t result;
    uint32_t accepted;
    // Held by value, because the answer is built later in another task, when the procedure's own
    // record may have changed.
    IOTXRX_VcoCalRecord record;
};

void VcoCalAnswer(void* payload) {
    const VcoOutcome& o = *static_cast<const VcoOutcome*>(payload);
    // Comes before the outcome is examined, so the calibration is ended on each path, including
    // the early returns for errors.
    IOTXRX_EndVcoCal();
    switch (o.result) {
        case IOTXRX_VCO_CAL_DATABASE_ERROR:
            SICCTM_SendTextReply(kIdVco, "Cal failed: database error");
            return Close(kIdVco, SICCTM_STATUS_REFUSED);
        case IOTXRX_VCO_CAL_LOCK_ERROR:
            SICCTM_SendTextReply(kIdVco, "Cal failed: lock error");
            return Close(kIdVco, SICCTM_STATUS_REFUSED);
        case IOTXRX_VCO_CAL_DONE: break;
        // An unknown result closes the exchange without a text, so the console is not left
        // waiting.
        default: return Close(kIdVco, SICCTM_STATUS_REFUSED);
    }
    int32_t values[IOTXRX_VCO_VALUES];
    for (uint32_t i = 0; i < IOTXRX_VCO_VALUES; ++i) values[i] = o.record.values[i];
    // Not final, because the sentence about the sanity check follows. The measured values are
    // shown even when they are not accepted.
    Post(kIdVco, SICCTM_STATUS_REPLY, values, IOTXRX_VCO_VALUES, 0);
    // Only accepted values take effect, and they do so before the text that announces it is
    // posted.
    if (o.accepted != 0) IOTXRX_ApplyVcoCalValues(&o.record, o.record.values);
    CCTM_PostAnswer(kIdVco, SICCTM_STATUS_REPLY,
                    o.accepted != 0 ? "passed sanity check. Cal'd values put into effect"
                                    : "failed sanity check. Cal'd values not in effect",
                    1);
}

void VcoCalDone(uint32_t result, uint32_t accepted, const IOTXRX_VcoCalRecord* record) {
    // Copies the outcome into a message whose payload is VcoCalAnswer's argument. The record is
    // copied before the result is looked at, so it must point to a valid record on failures too.
    auto* o = static_cast<VcoOutcome*>(OS_AllocCallMsg(OS_TASK_CP, &VcoCalAnswer, sizeof(VcoOutcome)));
    *o = VcoOutcome{result, accepted, *record};
    OS_SendCallMsg(OS_TASK_CP);
}

// ---- loop-voltage measurement (313)

void LoopCompletion() {
    // The samples are averaged as raw counts and converted once, so a single conversion applies to
    // the mean.
    const int32_t mv = static_cast<int32_t>(IOTXRX_CountsToMillivolts(kLoopCurve, g.loop.Mean()));
    uint16_t level = 0;
    // A nonzero return means that no level was obtained; the millivolts are then dropped as well
    // and the command is refused.
    if (DSP_QueryLevel35(&level) != 0) {
        Close(CCTM_LOOP_MEASURE_ID, SICCTM_STATUS_REFUSED);
        return;
    }
    // The level arrives as an unsigned word but is read as signed: 0xFFF6 counts as -10, so a
    // reference of 100 gives 110.
    const int32_t values[2] = {mv, g.reference - static_cast<int16_t>(level)};
    Post(CCTM_LOOP_MEASURE_ID, SICCTM_STATUS_REPLY, values, 2, 1);
}

// Takes one sample per timer expiry. The timer is started again only after a sample has been
// taken, so calls cannot pile up, and after the last one it is simply not restarted.
void LoopSample(void*) {
    g.loop.Add(FPGA_GetAnalogControl(kLoopChannel));
    if (g.loop.count >= CCTM_MEASUREMENT_SAMPLES) {
        // The result is not computed here: the message leads to CCTM_OnMeasurementDone, which runs
        // the step stored in g.step.
        const OS_Message m{sizeof(OS_Message), CCTM_MSG_MEASUREMENT_DONE, OS_MSG_KIND_QUEUED};
        OS_PostMessage(OS_TASK_CP, &m);
        return;
    }
    OS_TimerStart(g.loop_timer, CCTM_MEASUREMENT_STEP_MS);
}
// The expiry only posts a call, so the hardware access and the changes to the sums happen in the
// "CP task".
void LoopExpiry() { OS_PostCall(OS_TASK_CP, &LoopSample); }

// ---- DSP level average (387)

void LevelSample(void*) {
    if (g.level_timer == nullptr) return;  // an expiry posted before the last sample
    // The cast restores the sign of a 16-bit reading; without it -1 would be added as 65535.
    g.level_sum += static_cast<int16_t>(IOTXRX_DspQuery130());
    ++g.level.count;
    if (g.level.count < CCTM_MEASUREMENT_SAMPLES) return;
    // The timer is periodic and would go on sampling, so it is deleted before the result is worked
    // out. The check at the top relies on the pointer being null from here on.
    OS_TimerDelete(&g.level_timer);
    // A signed copy keeps the division below signed. For example, 4 samples with the sum -10 give
    // -((10 + 2) / 4) = -3, and the sum 10 gives 3.
    const int64_t n = g.level.count;
    // Rounded to the nearest, halves away from zero.
    const int64_t mean = g.level_sum >= 0 ? (g.level_sum + n / 2) / n : -((-g.level_sum + n / 2) / n);
    const int32_t value = static_cast<int32_t>(mean);
    Post(CCTM_DSP_LEVEL_AVERAGE_ID, SICCTM_STATUS_REPLY, &value, 1, 1);
}
void LevelExpiry() { OS_PostCall(OS_TASK_CP, &LevelSample); }

}  // namespace

extern "C" {

void CCTM_TcxoCal(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!Check(request, reply, CCTM_TCXO_CAL_ID)) return;
    // The count is tested first, so Int is evaluated only when the element exists. Negative values
    // are refused because the argument is passed on as unsigned.
    if (IntCount(request) != 1 || Int(request, 0) < 0) {
        reply->status = SICCTM_STATUS_BAD_PARAMS;
        return;
    }
    // A start while a TCXO procedure runs would be ignored by it and never
    // answered: refused at once.
    if (CP_GetTxState() != 0 || RFCAL_RefCalBusy()) {
        reply->status = SICCTM_STATUS_REFUSED;
        return;
    }
    // Must be set before the start, since both callbacks answer under this id.
    g.tcxo_command = CCTM_TCXO_CAL_ID;
    RFCAL_RefCalStart(&TcxoRecord, &TcxoResult, static_cast<uint32_t>(Int(request, 0)));
    Deferred(reply);
}

void CCTM_TcxoVerify(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!Check(request, reply, CCTM_TCXO_VERIFY_ID)) return;
    const uint32_t n = IntCount(request);
    if (n != 1 && n != 2) {
        SICCTM_SendTextReply(CCTM_TCXO_VERIFY_ID, "Verify TCXO cal\r300 RxOffset\r300 RxOffset TxOffset");
        reply->status = SICCTM_STATUS_BAD_PARAMS;
        return;
    }
    if (CP_GetTxState() != 0) {
        reply->status = SICCTM_STATUS_REFUSED;
        return;
    }
    // A running procedure is ended through the result callback: status 4
    // closes this command's exchange (the console runs one exchange at a
    // time, so the procedure's own command has answered already).
    g.tcxo_command = CCTM_TCXO_VERIFY_ID;
    // The offsets are passed transmit first, the reverse of the typed order: the parameters -12 7
    // mean receive -12 and transmit 7 and are passed as 7, -12. A missing transmit offset counts
    // as 0.
    RFCAL_RefCalRestart(&TcxoRecord, &TcxoResult, n == 2 ? Int(request, 1) : 0, Int(request, 0));
    Deferred(reply);
}

void CCTM_TxVcoDevCal(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!Check(request, reply, CCTM_DEV_CAL_ID)) return;
    if (IntCount(request) != 1 || Int(request, 0) < 0) {
        reply->status = SICCTM_STATUS_BAD_PARAMS;
        return;
    }
    // A start while the calibration runs would stop the radio: refused.
    if (CP_GetTxState() != 0 || RFCAL_DevCalBusy()) {
        reply->status = SICCTM_STATUS_REFUSED;
        return;
    }
    // DevCalDone finishes the exchange opened here: the value, a text for a known error, then the
    // closing status.
    RFCAL_DevCalStart(&DevCalDone, static_cast<uint32_t>(Int(request, 0)));
    Deferred(reply);
}

void CCTM_Unsupported299(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!Check(request, reply, kId299)) return;
    SICCTM_SendTextReply(kId299, kUnsupported);
    reply->status = SICCTM_STATUS_REFUSED;
}

void CCTM_VcxoCal(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!Check(request, reply, kIdVcxo)) return;
    const uint32_t n = IntCount(request);
    // The first parameter selects the form: 1 alone reads the values, 0 with a level from 0 to 255
    // asks for a calibration. CCTM_VcoCal takes the same two forms.
    if (n == 1 && Int(request, 0) == 1) {
        // This board has no VCXO calibration: its four values read 0.
        const int32_t zeros[4] = {};
        OwnValues(reply, zeros, 4);
        return;
    }
    if (n != 2 || Int(request, 0) != 0 || Int(request, 1) < 0 || Int(request, 1) > 255) {
        reply->status = SICCTM_STATUS_BAD_PARAMS;
        return;
    }
    if (CP_GetTxState() != 0) {
        reply->status = SICCTM_STATUS_REFUSED;
        return;
    }
    SICCTM_SendTextReply(kIdVcxo, "Cal failed: not supported");
    reply->status = SICCTM_STATUS_REFUSED;
}

void CCTM_VcoCal(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!Check(request, reply, kIdVco)) return;
    const uint32_t n = IntCount(request);
    // Reading comes before the transmitter check, so the values can be queried while a
    // transmission is in progress.
    if (n == 1 && Int(request, 0) == 1) {
        uint16_t v[IOTXRX_VCO_VALUES];
        IOTXRX_GetVcoCalValues(v);
        int32_t values[IOTXRX_VCO_VALUES];
        for (uint32_t i = 0; i < IOTXRX_VCO_VALUES; ++i) values[i] = v[i];
        OwnValues(reply, values, IOTXRX_VCO_VALUES);
        return;
    }
    if (n != 2 || Int(request, 0) != 0 || Int(request, 1) < 0 || Int(request, 1) > 255) {
        reply->status = SICCTM_STATUS_BAD_PARAMS;
        return;
    }
    if (CP_GetTxState() != 0) {
        reply->status = SICCTM_STATUS_REFUSED;
        return;
    }
    const uint32_t level = static_cast<uint32_t>(Int(request, 1));
    // Preparation comes before the start and gets the same level. The outcome arrives through
    // VcoCalDone and is answered by VcoCalAnswer.
    IOTXRX_PrepareVcoCal(level);
    IOTXRX_StartVcoCal(&VcoCalDone, level);
    Deferred(reply);
}

void CCTM_StoredCalValues(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!Check(request, reply, kIdStored)) return;
    if (!IsNone(request)) {
        reply->status = SICCTM_STATUS_BAD_PARAMS;
        return;
    }
    // The stored VCXO state is a fixed answer, "NOT VALID" with four zeros. These parts are posted
    // separately, while the VCO values travel in the handler's own reply.
    SICCTM_SendTextReply(kIdStored, "vcxo values: NOT VALID");
    const int32_t zeros[4] = {};
    Post(kIdStored, SICCTM_STATUS_REPLY, zeros, 4, 0);
    // Zeroed beforehand, so the values reported below are defined even when the item cannot be
    // read; the text sent before them tells the two cases apart.
    uint8_t raw[2 * CCTM_VCO_VALUES] = {};
    const bool set = NV_ReadItem(CCTM_VCO_CAL_ITEM, raw, sizeof raw);
    SICCTM_SendTextReply(kIdStored, set ? "vco values: VALID" : "vco values: NOT VALID");
    int32_t values[CCTM_VCO_VALUES];
    // Each value takes two bytes, so value 3 is read from bytes 6 and 7.
    for (uint32_t i = 0; i < CCTM_VCO_VALUES; ++i) values[i] = be::Get16(raw + 2 * i);
    OwnValues(reply, values, CCTM_VCO_VALUES);
}

void CCTM_FrequencyOffsets(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!Check(request, reply, kIdOffsets)) return;
    if (IsNone(request)) {
        // Receive first, then transmit, the same order in which the two parameters are taken when
        // setting.
        const int32_t values[2] = {IOTXRX_GetRxRefOffset(), IOTXRX_GetTxRefOffset()};
        OwnValues(reply, values, 2);
        return;
    }
    if (IntCount(request) != 2) {
        reply->status = SICCTM_STATUS_BAD_PARAMS;
        return;
    }
    if (CP_GetTxState() != 0) {
        reply->status = SICCTM_STATUS_REFUSED;
        return;
    }
    IOTXRX_SetRxRefOffset(Int(request, 0));
    IOTXRX_SetTxRefOffset(Int(request, 1));
    // Needed after both setters, so that the tuning is applied with the new pair of offsets.
    Retune();
    reply->status = SICCTM_STATUS_REPLY;
}

void CCTM_LoopVoltage(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!Check(request, reply, kIdLoop)) return;
    if (IsNone(request)) {
        OwnValue(reply, static_cast<int32_t>(IOTXRX_RxGetAnalog6()));
    } else if (IntCount(request) == 1 && Int(request, 0) >= 0 && Int(request, 0) <= 3000) {
        IOTXRX_RxSetAnalog6(static_cast<uint32_t>(Int(request, 0)));
        reply->status = SICCTM_STATUS_REPLY;
    } else {
        reply->status = SICCTM_STATUS_BAD_PARAMS;
    }
}

void CCTM_ReleaseLoopVoltage(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!Check(request, reply, kIdLoopRelease)) return;
    if (!IsNone(request)) {
        reply->status = SICCTM_STATUS_BAD_PARAMS;
        return;
    }
    FPGA_WriteStatusField(4, 1, kLoopOverrideBit, 0);
    reply->status = SICCTM_STATUS_REPLY;
}

void CCTM_LoopMeasurement(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!Check(request, reply, CCTM_LOOP_MEASURE_ID)) return;
    // The range is that of a signed 16-bit number, like the DSP level that is subtracted from it,
    // so the difference cannot overflow 32 bits.
    if (IntCount(request) != 1 || Int(request, 0) < -32768 || Int(request, 0) > 32767) {
        reply->status = SICCTM_STATUS_BAD_PARAMS;
        return;
    }
    g.loop.Clear();
    g.reference = Int(request, 0);
    // The sum, the reference and the step are all in place before the timer starts, because the
    // sampling and its completion depend on them.
    g.step = &LoopCompletion;
    if (g.loop_timer == nullptr) g.loop_timer = OS_TimerCreate(&LoopExpiry);
    OS_TimerStart(g.loop_timer, CCTM_MEASUREMENT_STEP_MS);
    Deferred(reply);
}

void CCTM_OnMeasurementDone(const OS_Message*) {
    CompletionStep* step = g.step;
    if (step == nullptr) SYSERR_Fatal(CCTM_RFCAL_FATAL_NO_STEP, 0, SYSERR_HERE());
    // Cleared before the step runs, so each start allows one completion, and a step may store a
    // successor without losing it.
    g.step = nullptr;
    step();
}

void CCTM_DetectorAverage(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!Check(request, reply, kIdDetector)) return;
    if (!IsNone(request)) {
        reply->status = SICCTM_STATUS_BAD_PARAMS;
        return;
    }
    Accumulator a;
    // Reads the samples back to back inside the handler, without a timer, so the answer is
    // immediate and no shared state is involved.
    for (uint32_t i = 0; i < CCTM_MEASUREMENT_SAMPLES; ++i) a.Add(DSP_ReadDetectorPair());
    OwnValue(reply, static_cast<int32_t>(a.Mean()));
}

void CCTM_DspLevelAverage(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!Check(request, reply, CCTM_DSP_LEVEL_AVERAGE_ID)) return;
    if (!IsNone(request)) {
        reply->status = SICCTM_STATUS_BAD_PARAMS;
        return;
    }
    // Starts from zero even when an earlier average is unfinished; its partial sum is dropped and
    // the existing timer is reused.
    g.level.Clear();
    g.level_sum = 0;
    if (g.level_timer == nullptr) g.level_timer = OS_TimerCreate(&LevelExpiry);
    // Periodic, so LevelSample does not restart it but must delete it after the last sample, which
    // also sends the final part.
    OS_TimerStartPeriodic(g.level_timer, CCTM_MEASUREMENT_STEP_MS);
    Deferred(reply);
}

void CCTM_RxLevelOffset(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!Check(request, reply, kIdLevelOffset)) return;
    if (!IsNone(request)) {
        reply->status = SICCTM_STATUS_BAD_PARAMS;
        return;
    }
    OwnValue(reply, IOTXRX_GetLevelOffset());
}

void CCTM_RebuildRxLevelCurve(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!Check(request, reply, kIdRebuild)) return;
    if (!IsNone(request)) {
        reply->status = SICCTM_STATUS_BAD_PARAMS;
        return;
    }
    IOTXRX_RebuildLevelTable();  // sends the DSP the level offsets (request 40)
    reply->status = SICCTM_STATUS_REPLY;
}

void CCTM_ClearRxLevelAdjust(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!Check(request, reply, kIdClear)) return;
    if (!IsNone(request)) {
        reply->status = SICCTM_STATUS_BAD_PARAMS;
        return;
    }
    IOTXRX_ClearLevelCorrection();  // sends request 40 as well
    reply->status = SICCTM_STATUS_REPLY;
}

void CCTM_CalCurve5(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!Check(request, reply, kIdCurve)) return;
    // Ten integers, all five x values first and then the five y values: the pair for point 0 is
    // parameters 0 and 5, for point 4 parameters 4 and 9.
    if (IntCount(request) != 2 * kCurvePoints) {
        reply->status = SICCTM_STATUS_BAD_PARAMS;
        return;
    }
    uint16_t x[kCurvePoints], y[kCurvePoints];
    for (uint32_t i = 0; i < kCurvePoints; ++i) {
        x[i] = static_cast<uint16_t>(Int(request, i));
        y[i] = static_cast<uint16_t>(Int(request, kCurvePoints + i));
    }
    reply->status = RFCAL_SetGainPoints(x, y) != 0 ? SICCTM_STATUS_REPLY : SICCTM_STATUS_REFUSED;
}

void CCTM_Control11Low(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!Check(request, reply, kIdControl11)) return;
    if (IsNone(request)) {
        // Only the low byte is reported, the same 0 to 255 range that may be written: a reading of
        // 0x1A5 is answered as 165.
        OwnValue(reply, static_cast<int32_t>(IOTXRX_Ctl11Read() & 0xFF));
    } else if (IntCount(request) == 1 && Int(request, 0) >= 0 && Int(request, 0) <= 255) {
        IOTXRX_Ctl11Write(static_cast<uint32_t>(Int(request, 0)));
        reply->status = SICCTM_STATUS_REPLY;
    } else {
        reply->status = SICCTM_STATUS_BAD_PARAMS;
    }
}

void CCTM_FrontEndTrims(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    // No entry checks for this command.
    if (request == nullptr || reply == nullptr) return;
    if (IsNone(request)) {
        const int32_t trims[3] = {IOTXRX_GetTrimA(), IOTXRX_GetTrimB(), IOTXRX_GetTrimC()};
        OwnValues(reply, trims, 3);
        return;
    }
    // With a wrong flavour or count, the index becomes 0 and the value -1. Both fail the range
    // check below, so that one check covers malformed requests too.
    const int32_t index = IntCount(request) == 2 ? Int(request, 0) : 0;
    const int32_t value = IntCount(request) == 2 ? Int(request, 1) : -1;
    if (index < 1 || index > 3 || value < 0 || value > 32768) {
        reply->status = SICCTM_STATUS_BAD_PARAMS;
        return;
    }
    uint32_t accepted = 0;
    // The index is known to be 1 to 3 here, so the default case stands for 3.
    switch (index) {
        case 1: accepted = IOTXRX_SetTrimA(value); break;
        case 2: accepted = IOTXRX_SetTrimB(value); break;
        default: accepted = IOTXRX_SetTrimC(static_cast<uint16_t>(value)); break;
    }
    reply->status = accepted != 0 ? SICCTM_STATUS_REPLY : SICCTM_STATUS_REFUSED;
}

void CCTM_TrimWords(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!Check(request, reply, kIdTrimWords)) return;
    if (IsNone(request)) {
        const int32_t words[2] = {static_cast<int32_t>(IOTXRX_GetTrimWord()), IOTXRX_GetTrimRaw()};
        OwnValues(reply, words, 2);
        return;
    }
    const uint32_t n = IntCount(request);
    // Without integers the selector becomes 0, which avoids reading a missing element and is
    // rejected by the next check.
    const int32_t selector = n != 0 ? Int(request, 0) : 0;
    if ((n != 1 && n != 2) || (selector != 1 && selector != 2)) {
        reply->status = SICCTM_STATUS_BAD_PARAMS;
        return;
    }
    // A selector alone reads that one word; a selector with a value writes it. No parameters at
    // all returned both words above.
    if (n == 1) {
        OwnValue(reply, selector == 1 ? static_cast<int32_t>(IOTXRX_GetTrimWord()) : IOTXRX_GetTrimRaw());
        return;
    }
    const auto value = static_cast<uint32_t>(Int(request, 1));
    const uint32_t accepted =
        selector == 1 ? IOTXRX_SetTrimWord(value) : IOTXRX_SetTrimRaw(static_cast<uint16_t>(value));
    if (accepted == 0) {
        // The text goes into this reply's own results, so the refusal and its reason arrive as one
        // part.
        sidata_SetStringOrFail(&reply->results, "Unsupported command for this platform.");
        reply->status = SICCTM_STATUS_REFUSED;
        return;
    }
    reply->status = SICCTM_STATUS_REPLY;
}

void CCTM_RfcalResetForTest(void) {
    // Both timers are deleted before the state is overwritten, since the assignment below would
    // lose the only pointers to them.
    if (g.loop_timer != nullptr) OS_TimerDelete(&g.loop_timer);
    if (g.level_timer != nullptr) OS_TimerDelete(&g.level_timer);
    g = State{};
}

}  // extern "C"
