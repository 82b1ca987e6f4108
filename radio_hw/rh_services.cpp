/*
 * Gives call processing its own set of radio calls and forwards many of them directly to the
 * transceiver, receiver status and DSP modules. Others only record a trace entry or answer from
 * values kept here, which tests can set. Real state is small: the last detector result, whether
 * the level statistics run, and the raised RF block inputs. The detector is fed by a sample
 * listener between start and stop, while level input is posted to another task to be handled
 * there.
 */
#include "radio_hw/rh_services.h"

#include "radio_hw/dialup_linkwatch.h"
#include "radio_hw/dsp_audioctl.h"
#include "radio_hw/dsp_diag.h"
#include "radio_hw/dsp_messages.h"
#include "radio_hw/dsp_va_store.h"
#include "radio_hw/fpga.h"
#include "radio_hw/rf_cal.h"
#include "radio_hw/rf_control.h"
#include "radio_hw/rf_power.h"
#include "radio_hw/rx_status.h"
#include "radio_hw/signal_sender.h"
#include "radio_hw/tx_devmeasure.h"
#include "radio_hw/txrx_ctrl.h"
#include "system/os_msg.h"
#include "system/os_ptr32.h"
#include "system/os_task.h"
#include "system/util_standin_log.h"

namespace {
// Lets RXSTAT_ResumeStats tell a first start or a resume after a pause from a repeated resume.
bool g_stats_running = false;
uint8_t g_signal_flag = 1;
uint8_t g_front_end_flag = 1;
uint8_t g_detector_result = 0;
// Separates "no sample yet" from "sampled, nothing detected", which g_detector_result alone cannot
// do, as both would read 0.
bool g_detector_valid = false;
uint8_t g_prepare_inputs = 0;  // bit n: RF block input n raised
uint32_t g_tx_blocked = 0;
uint32_t g_access_mode = 0;
uint8_t g_status_byte = 0;
uint32_t g_receiver_mode = 0;
uint32_t g_front_end_cal = 0;
uint32_t g_front_end_value2 = 0;
// While true, each DMR set-up step calls its completion before returning; while false, a test must
// answer through g_setup_done.
bool g_setup_auto_answer = true;
IOTXRX_DmrSetupDone* g_setup_done = nullptr;

// Payload of the call message that carries a level to the "IO_HI task".
struct LevelInput {
    uint16_t slot_code;
    int16_t level;
};

// Runs in the "IO_HI task". Only the level is passed on; the slot code travels in the message but
// is not read here.
void LevelInputRun(void* payload) { IOTXRX_LevelInput(static_cast<const LevelInput*>(payload)->level); }

// Reduces any non-zero sample to 1, so readers see just 0 or 1.
void OnDetectorSample(const uint8_t* detected) {
    g_detector_result = *detected != 0 ? 1 : 0;
    g_detector_valid = true;
}
}  // namespace

extern "C" {

void IOTXRX_LoadCalibration(void) {
    RFCAL_LoadTxDspSets();
    IOTXRX_Start();
    IOTXRX_LoadDeviationTable();
    IOTXRX_InitController();
}

bool IOTXRX_IsIdle(void) { return IOTXRX_ModeIdle() != 0; }
void IOTXRX_ReportEvent(uint32_t slot, uint32_t event, uint32_t value) { IOTXRX_HandlerReport(slot, event, value); }

void IOTXRX_StartHoldTimers(void) { IOTXRX_StartTxTimeout(); }
void IOTXRX_StopHoldTimers(void) { IOTXRX_StopTxTimeout(); }
bool IOTXRX_IsHoldTimerRunning(void) { return IOTXRX_TxTimeoutRunning() != 0; }
uint8_t IOTXRX_IsHoldEnabled(void) { return IOTXRX_TxTimeoutEnabled(); }

IOTXRX_SequenceObject* IOTXRX_CreateRxSequence(const IOTXRX_RxRecord* parameters) {
    return IOTXRX_CreateRxObject(parameters);
}

void IOTXRX_SetDetectorConfig(uint32_t mode, uint32_t bandwidth, uint32_t value) {
    IOTXRX_SetSquelch(mode, bandwidth, value);
}
void IOTXRX_GetDetectorConfig(uint32_t* mode, uint32_t* bandwidth, uint32_t* value) {
    IOTXRX_GetSquelch(mode, bandwidth, value);
}

// The hook is kept as a 32-bit value and turned back into a function pointer here. It belongs to
// the current mode descriptor, so fetch it again after a mode change instead of keeping it.
IOTXRX_KeyOperation* IOTXRX_GetKeyOperation(void) { return OS_U32ToPtr<IOTXRX_KeyOperation>(IOTXRX_GetHookA()); }
IOTXRX_DekeyOperation* IOTXRX_GetDekeyOperation(void) {
    return OS_U32ToPtr<IOTXRX_DekeyOperation>(IOTXRX_GetHookB());
}

// The old result is dropped before the listener is added; clearing it afterwards could throw away
// the first new sample.
void IOTXRX_DetectorStart(void) {
    g_detector_valid = false;
    IOTXRX_AddSampleListener(OnDetectorSample);
    IOTXRX_StartSquelchMonitor();
}

// Mirrors the start in reverse. The result is dropped last, so a sample that lands while the
// monitor is stopping is not left behind as valid.
void IOTXRX_DetectorStop(void) {
    IOTXRX_StopSquelchMonitor();
    IOTXRX_RemoveSampleListener(OnDetectorSample);
    g_detector_valid = false;
}

// Returns 0 for success. On 1 the caller's byte is left untouched, so it must not be read.
uint32_t IOTXRX_ReadDetectorResult(uint8_t* result) {
    if (!g_detector_valid) return 1;
    *result = g_detector_result;
    return 0;
}

// The configuration is filled by position, so this order must match the fields of
// IOTXRX_LevelConfig. The settings' constant field is not passed on.
void IOTXRX_ConfigureLevelReports(const IOTXRX_LevelReportSettings* s) {
    const IOTXRX_LevelConfig config{s->enable,           s->level_setting,  s->report_flag, s->detector_option1,
                                    s->detector_option2, s->single_offset, s->offset_db};
    IOTXRX_ConfigureLevels(&config);
}

void IOTXRX_StartLevelSampling(void) { IOTXRX_EnableLevelReports(); }
void IOTXRX_StopLevelSampling(void) { IOTXRX_DisableLevelReports(); }

void IOTXRX_PostRxSequenceParams(IOTXRX_SequenceObject* handle, IOTXRX_SequenceCompletion* callback,
                                 uint32_t frequency, uint32_t bandwidth, uint32_t word, uint8_t a, uint8_t b) {
    IOTXRX_UpdateRxObject(handle, callback, frequency, bandwidth, word, a, b);
}
void IOTXRX_PostRxSequenceStart(IOTXRX_SequenceObject* handle, IOTXRX_SequenceCompletion* callback) {
    IOTXRX_PostMeasureOn(handle, callback);
}
void IOTXRX_PostRxSequenceStop(IOTXRX_SequenceObject* handle, IOTXRX_SequenceCompletion* callback) {
    IOTXRX_PostMeasureOff(handle, callback);
}

void IOTXRX_OnControlTimer1054(void) { IOTXRX_SignalOnEvent(0x1054); }
void IOTXRX_OnControlTimer1055(void) { IOTXRX_SignalOnEvent(0x1055); }
void IOTXRX_OnControlTimer1056(void) { IOTXRX_SignalOnEvent(0x1056); }
void IOTXRX_OnControlTimer1057(void) { IOTXRX_SignalOnEvent(0x1057); }

void IOTXRX_StartControlModules(void) { STANDIN_Call("IOTXRX_StartControlModules", nullptr); }
// Every call is traced, but only a message no longer than a plain event, that is one without a
// body, gets the answer. A null message is traced and not answered.
void IOTXRX_OnRequest1805(const OS_Message* msg) {
    STANDIN_Call("IOTXRX_OnRequest1805", msg);
    // The request slots' channel reset (an event without body) is answered
    // with 0x0C0D, as the controller's release does while no transmit
    // session runs.
    if (msg != nullptr && msg->length <= sizeof(OS_EventMessage)) OS_PostEvent(OS_TASK_PERS, 0x0C0D, 0);
}
void IOTXRX_OnRequest180D(const OS_Message* msg) { STANDIN_Call("IOTXRX_OnRequest180D", msg); }
void IOTXRX_ClearRequestFlag(void) { STANDIN_Call("IOTXRX_ClearRequestFlag", nullptr); }
void IOTXRX_FrontEndStartA(void) { STANDIN_Call("IOTXRX_FrontEndStartA", nullptr); }
void IOTXRX_FrontEndStartB(void) { STANDIN_Call("IOTXRX_FrontEndStartB", nullptr); }

// The controller's own answer is passed through. The 3 for another mode is produced here without
// calling the controller, so the client is not used.
uint32_t IOTXRX_BeginChannelChange(uint32_t mode, const IOTXRX_ModeClient* client) {
    if (mode == 1) return IOTXRX_RequestMode(IOTXRX_REQUEST_CHANGE, client);
    if (mode == 2) return IOTXRX_RequestMode(IOTXRX_REQUEST_SWITCH_OFF, client);
    return 3;
}

bool IOTXRX_IsReady(void) { return IOTXRX_ModeActive() != 0; }
// Folds the other raw kinds to 0, so a caller can tell DMR keying from the rest but not the rest
// from each other.
uint32_t IOTXRX_GetMode(void) { return IOTXRX_GetRawKind() == 3 ? 3 : 0; }
uint32_t IOTXRX_GetTxReference(void) { return IOTXRX_GetValueC(); }
// IOTXRX_IsSequenceBusy of the console is the inverse of this answer.
uint8_t IOTXRX_SequenceIdle(void) { return IOTXRX_PathsIdle(); }
void IOTXRX_CallScanHook(uint32_t value) { IOTXRX_NotifyHandler(value); }
uint32_t IOTXRX_IsTransmitBlocked(void) { return IOTXRX_TxLockoutRunning(); }
uint32_t IOTXRX_GetTxReadyTimeMs(void) { return IOTXRX_LastKeyTime(); }
// Shares the signal flag, so RXSTAT_SetSignalFlagForTest changes this answer as well.
uint8_t IOTXRX_GetReadyByte(void) { return RXSTAT_GetSignalFlag(); }
int16_t IOTXRX_GetBusyThreshold(void) { return IOTXRX_ConfiguredSquelchLevel(); }

// The payload must be filled between allocation and sending: the send names only the target task,
// and the receiver may run as soon as it is done. The values are copied into the message, so
// nothing of the caller's has to outlive the call.
void IOTXRX_PostLevelInput(uint16_t slot_code, int16_t level) {
    auto* p = static_cast<LevelInput*>(OS_AllocCallMsg(OS_TASK_IO_HI, LevelInputRun, sizeof(LevelInput)));
    *p = LevelInput{slot_code, level};
    OS_SendCallMsg(OS_TASK_IO_HI);
}

uint8_t IOTXRX_StateAllowsTx(void) { return 1; }
void IOTXRX_EnterTxState4(void) { STANDIN_Call("IOTXRX_EnterTxState4", nullptr); }
void IOTXRX_ApplyKindZeroSetting(void) { STANDIN_Call("IOTXRX_ApplyKindZeroSetting", nullptr); }

uint32_t IOTXRX_GetChannelAccessMode(void) { return g_access_mode; }
void IOTXRX_SetChannelAccessModeForTest(uint32_t mode) { g_access_mode = mode; }

// The first two values go to the trace. With automatic answers the completion runs inside this
// call, so the caller must have its own state ready before starting the step.
void IOTXRX_StartDmrSetup(IOTXRX_SequenceObject* /*sequence*/, IOTXRX_SequenceObject* /*synth*/,
                          const uint32_t values[5], IOTXRX_DmrSetupDone* done) {
    // Stored before the answer, because the completion may start the next step from within;
    // storing it afterwards would overwrite that step's function with this one.
    g_setup_done = done;
    STANDIN_Call("IOTXRX_StartDmrSetup", nullptr, values[0], values[1]);
    if (g_setup_auto_answer && done != nullptr) {
        // The answer lives on the stack and is valid only during the callback, which must copy
        // what it wants to keep.
        const IOTXRX_DmrSetupAnswer ok{1, 0};
        done(&ok);
    }
}

// Second set-up step, built like the first: it traces values[2] and values[3] and answers with
// kind 8. The kind is how a shared completion can tell the two steps apart.
void IOTXRX_ContinueDmrSetup(IOTXRX_SequenceObject* /*sequence*/, IOTXRX_SequenceObject* /*synth*/,
                             const uint32_t values[5], IOTXRX_DmrSetupDone* done) {
    g_setup_done = done;
    STANDIN_Call("IOTXRX_ContinueDmrSetup", nullptr, values[2], values[3]);
    if (g_setup_auto_answer && done != nullptr) {
        const IOTXRX_DmrSetupAnswer ok{8, 0};
        done(&ok);
    }
}

void DSP_SetDmrRoute(uint16_t input, uint16_t output) { STANDIN_Call("DSP_SetDmrRoute", nullptr, input, output); }
void DSP_SetDmrAudioPath(uint32_t receive) { STANDIN_Call("DSP_SetDmrAudioPath", nullptr, receive); }
void IOTXRX_SetDmrSetupAutoAnswerForTest(uint8_t on) { g_setup_auto_answer = on != 0; }
IOTXRX_DmrSetupDone* IOTXRX_DmrSetupDoneForTest(void) { return g_setup_done; }

void RXSTAT_Init(void) { RXSTAT_CreateStats(); }

// Same effect as RXSTAT_PauseStats: a later RXSTAT_ResumeStats restarts the statistics.
void RXSTAT_Stop(void) {
    RXSTAT_DisableStats();
    g_stats_running = false;
}

// Two resumes in a row give one restart and then one enable; a pause between them makes the second
// a restart too. The flag is therefore set on both branches and cleared wherever this code
// disables the statistics.
void RXSTAT_ResumeStats(void) {
    if (g_stats_running) {
        RXSTAT_EnableStats();
    } else {
        RXSTAT_RestartStats();
    }
    g_stats_running = true;
}

void RXSTAT_PauseStats(void) {
    RXSTAT_DisableStats();
    g_stats_running = false;
}

uint8_t RXSTAT_GetSignalFlag(void) { return g_signal_flag; }
void RXSTAT_SetSignalFlagForTest(uint8_t flag) { g_signal_flag = flag; }
uint8_t RXSTAT_GetStatusByte(void) { return g_status_byte; }
void RXSTAT_SetStatusByteForTest(uint8_t value) { g_status_byte = value; }

// The reset level serves as the "no sample" mark, so a real sample of exactly that value also
// reads as none. On false the caller's level is left unchanged.
bool IOTXRX_GetReceiverLevel(int16_t* level) {
    const int16_t last = RXSTAT_GetLastRssi();
    if (last == IOTXRX_LEVEL_RESET) return false;
    *level = last;
    return true;
}
uint32_t IOTXRX_GetReceiverMode(void) { return g_receiver_mode; }
void DSP_SetMeasurementReports(uint8_t on) { STANDIN_Call("DSP_SetMeasurementReports", nullptr, on); }
void DSP_SetMeasurement(uint8_t on) { STANDIN_Call("DSP_SetMeasurement", nullptr, on); }
uint32_t RF_GetFrontEndCalibration(void) { return g_front_end_cal; }
uint32_t RF_GetFrontEndValue2(void) { return g_front_end_value2; }
void IOTXRX_SetReceiverModeForTest(uint32_t mode) { g_receiver_mode = mode; }
void RF_SetFrontEndValuesForTest(uint32_t calibration, uint32_t value2) {
    g_front_end_cal = calibration;
    g_front_end_value2 = value2;
}

uint8_t IOTXRX_GetFrontEndFlag(void) { return g_front_end_flag; }
void IOTXRX_SetFrontEndFlagForTest(uint8_t flag) { g_front_end_flag = flag; }
bool RF_RxStatusIsTwo(void) { return FPGA_RxState() == 2; }
bool IOTXRX_HasTxFrequency(void) { return IOTXRX_TxFrequencySet() != 0; }
void RF_RaiseRxMode(uint32_t mode) { IOTXRX_SelectLevelIndex(mode); }
void RF_ResetRxMode(void) { IOTXRX_ClearLevelIndex(); }

// The number is taken modulo 8, so 9 addresses input 1. Inputs are bits, not counters: raising 0
// and 3 gives 0x09, and lowering 0 leaves 0x08 however often it was raised.
void RF_Prepare(uint32_t n) { g_prepare_inputs = static_cast<uint8_t>(g_prepare_inputs | (1u << (n & 7))); }
void RF_ReceiveReady(uint32_t n) { g_prepare_inputs = static_cast<uint8_t>(g_prepare_inputs & ~(1u << (n & 7))); }
// True only when each raised input has been lowered again; one user's RF_ReceiveReady does not
// clear another input.
bool RF_NoPrepareInputs(void) { return g_prepare_inputs == 0; }
uint8_t RF_PrepareInputsForTest(void) { return g_prepare_inputs; }
void RF_ClaimTake(uint8_t* handle) { IOTXRX_TakeTxUser(handle); }
void RF_ClaimGive(uint8_t* handle, uint32_t flag) { IOTXRX_ReleaseTxUser(handle, flag); }

void RF_PrepareTransmitter(void) { STANDIN_Call("RF_PrepareTransmitter", nullptr); }
uint32_t RF_IsTxBlocked(void) { return g_tx_blocked; }
void RF_SetTxBlockedForTest(uint32_t bits) { g_tx_blocked = bits; }
void RF_ApplyTxSetting(uint32_t value) { STANDIN_Call("RF_ApplyTxSetting", nullptr, value); }
void RF_UndoTxSetting(void) { STANDIN_Call("RF_UndoTxSetting", nullptr); }
void RF_SetFrontEndGain(uint32_t value) { STANDIN_Call("RF_SetFrontEndGain", nullptr, value); }
void RF_SetGain(uint32_t value) { STANDIN_Call("RF_SetGain", nullptr, value); }
void RF_SetAudioOption(uint32_t value) { STANDIN_Call("RF_SetAudioOption", nullptr, value); }

void DSP_ReadIdWords(uint16_t words[13]) { DSP_SendMsg99(words); }
void DSP_ResetAudioTaps(void) { DSP_ClearAllTapSlots(); }
// Tap A drives slot C and tap B drives slot B, so the letters do not match for A.
void DSP_SetAudioTapA(uint32_t point, uint32_t mode) { DSP_SetTapSlotCMode(point, mode); }
void DSP_SetAudioTapB(uint32_t point, uint32_t mode) { DSP_SetTapSlotBMode(point, mode); }

void DSP_InitAudioFeatures(void) { DSP_OverRecordStart(); }
void DSP_StartAudioController(void) { DSP_AudioCtlStart(); }
void DSP_StopAudioController(void) { DSP_AudioCtlStop(); }
void DSP_LoadStoredSettings(void) { DSP_LoadPeakEnable(); }

void DSP_ArmAudioFeatureTimers(void) { STANDIN_Call("DSP_ArmAudioFeatureTimers", nullptr); }
void DSP_StopAudioFeatureTimers(void) { STANDIN_Call("DSP_StopAudioFeatureTimers", nullptr); }
// Does nothing and, unlike the two timer calls before it, leaves no trace entry.
void DSP_AudioFeaturesShutdownStep(void) {}

void DSP_SigSetupStepA(uint32_t a) { STANDIN_Call("DSP_SigSetupStepA", nullptr, a); }
void DSP_SigSetupStepB(uint32_t a, uint32_t b) { STANDIN_Call("DSP_SigSetupStepB", nullptr, a, b); }
void DSP_SigSetupStepC(void) { STANDIN_Call("DSP_SigSetupStepC", nullptr); }
void DSP_SigSetupStepD(uint32_t a) { STANDIN_Call("DSP_SigSetupStepD", nullptr, a); }

void IO_InitEventTimer(void) { PERS_LinkWatchInit(); }

// Restores the start values of the settable answers, the raised inputs and the set-up state. The
// detector result and the statistics flag are not touched, so a test that used them has to call
// IOTXRX_DetectorStop or RXSTAT_Stop itself.
void RH_ServicesResetForTest(void) {
    g_signal_flag = 1;
    g_front_end_flag = 1;
    g_prepare_inputs = 0;
    g_tx_blocked = 0;
    g_access_mode = 0;
    g_status_byte = 0;
    g_receiver_mode = 0;
    g_front_end_cal = g_front_end_value2 = 0;
    g_setup_auto_answer = true;
    g_setup_done = nullptr;
}

}  // extern "C"
