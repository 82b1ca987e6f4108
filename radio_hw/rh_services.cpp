#include "radio_hw/rh_services.h"

#include "radio_hw/dsp_audioctl.h"
#include "radio_hw/dsp_diag.h"
#include "radio_hw/dsp_messages.h"
#include "radio_hw/dsp_va_store.h"
#include "radio_hw/fpga.h"
#include "radio_hw/rf_cal.h"
#include "radio_hw/rf_control.h"
#include "radio_hw/rx_status.h"
#include "radio_hw/signal_sender.h"
#include "radio_hw/tx_devmeasure.h"
#include "radio_hw/txrx_ctrl.h"
#include "system/os_ptr32.h"
#include "system/util_standin_log.h"

namespace {
bool g_stats_running = false;
uint8_t g_signal_flag = 1;
uint8_t g_front_end_flag = 1;
uint8_t g_detector_result = 0;
bool g_detector_valid = false;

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

IOTXRX_KeyOperation* IOTXRX_GetKeyOperation(void) { return OS_U32ToPtr<IOTXRX_KeyOperation>(IOTXRX_GetHookA()); }
IOTXRX_DekeyOperation* IOTXRX_GetDekeyOperation(void) {
    return OS_U32ToPtr<IOTXRX_DekeyOperation>(IOTXRX_GetHookB());
}

void IOTXRX_DetectorStart(void) {
    g_detector_valid = false;
    IOTXRX_AddSampleListener(OnDetectorSample);
    IOTXRX_StartSquelchMonitor();
}

void IOTXRX_DetectorStop(void) {
    IOTXRX_StopSquelchMonitor();
    IOTXRX_RemoveSampleListener(OnDetectorSample);
    g_detector_valid = false;
}

uint32_t IOTXRX_ReadDetectorResult(uint8_t* result) {
    if (!g_detector_valid) return 1;
    *result = g_detector_result;
    return 0;
}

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
void IOTXRX_OnRequest1805(const OS_Message* msg) { STANDIN_Call("IOTXRX_OnRequest1805", msg); }
void IOTXRX_OnRequest180D(const OS_Message* msg) { STANDIN_Call("IOTXRX_OnRequest180D", msg); }
void IOTXRX_ClearRequestFlag(void) { STANDIN_Call("IOTXRX_ClearRequestFlag", nullptr); }
void IOTXRX_FrontEndStartA(void) { STANDIN_Call("IOTXRX_FrontEndStartA", nullptr); }
void IOTXRX_FrontEndStartB(void) { STANDIN_Call("IOTXRX_FrontEndStartB", nullptr); }

void RXSTAT_Init(void) {
    RXSTAT_CreateStats();
    STANDIN_Call("RXSTAT_Init", nullptr);
}

void RXSTAT_Stop(void) {
    RXSTAT_DisableStats();
    g_stats_running = false;
    STANDIN_Call("RXSTAT_Stop", nullptr);
}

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

uint8_t IOTXRX_GetFrontEndFlag(void) { return g_front_end_flag; }
void IOTXRX_SetFrontEndFlagForTest(uint8_t flag) { g_front_end_flag = flag; }
bool RF_RxStatusIsTwo(void) { return FPGA_RxState() == 2; }
bool IOTXRX_HasTxFrequency(void) { return IOTXRX_TxFrequencySet() != 0; }
void RF_RaiseRxMode(uint32_t mode) { IOTXRX_SelectLevelIndex(mode); }
void RF_ResetRxMode(void) { IOTXRX_ClearLevelIndex(); }

void DSP_ReadIdWords(uint16_t words[13]) { DSP_SendMsg99(words); }
void DSP_ResetAudioTaps(void) { DSP_ClearAllTapSlots(); }
void DSP_SetAudioTapA(uint32_t point, uint32_t mode) { DSP_SetTapSlotCMode(point, mode); }
void DSP_SetAudioTapB(uint32_t point, uint32_t mode) { DSP_SetTapSlotBMode(point, mode); }

void DSP_InitAudioFeatures(void) { DSP_OverRecordStart(); }
void DSP_StartAudioController(void) { DSP_AudioCtlStart(); }
void DSP_StopAudioController(void) {
    DSP_AudioCtlStop();
    STANDIN_Call("DSP_StopAudioController", nullptr);
}
void DSP_LoadStoredSettings(void) { DSP_LoadPeakEnable(); }

void DSP_ArmAudioFeatureTimers(void) { STANDIN_Call("DSP_ArmAudioFeatureTimers", nullptr); }
void DSP_StopAudioFeatureTimers(void) { STANDIN_Call("DSP_StopAudioFeatureTimers", nullptr); }
void DSP_AudioFeaturesShutdownStep(void) { STANDIN_Call("DSP_AudioFeaturesShutdownStep", nullptr); }

}  // extern "C"
