// Status and position reports (bodies follow).
#include "trunked_app/trkapp_reports.h"

extern "C" {
void TRKAPP_GatherStatusReport(uint8_t*) {  }
uint8_t TRKAPP_SignalLevelCode(int32_t, bool) { return {}; }
bool TRKAPP_IsPositionAvailableForReports(void) { return {}; }
bool TRKAPP_GetPositionSnapshot(GPS_Position*) { return {}; }
bool TRKAPP_IsPollEnabled(void) { return {}; }
bool TRKAPP_IsCommandEnabled(void) { return {}; }
void TRKAPP_InitPositionReports(void) {  }
void TRKAPP_StopPositionReports(void) {  }
void TRKAPP_RequestPositionReport(uint32_t) {  }
void TRKAPP_OnPositionRequestDone(uint32_t) {  }
void TRKAPP_OnLocationEvent(const TRKAPP_LocationEvent*) {  }
void TRKAPP_OnLocationRequestData(const uint8_t*) {  }
void TRKAPP_ReportByKind(uint32_t) {  }
void TRKAPP_SendPositionReport(uint32_t, uint32_t, TRK_PackedAddress, uint8_t) {  }
void TRKAPP_ScheduleReport(TRK_PackedAddress, uint32_t, uint8_t) {  }
void TRKAPP_ReportToCaller(TRK_PackedAddress) {  }
void TRKAPP_OnEmergencyState(uint32_t) {  }
void TRKAPP_SendStatusDataReport(uint32_t) {  }
void TRKAPP_SendStatusDataReportKind(uint32_t) {  }
void TRKAPP_PostStatusBlock(void) {  }
void TRKAPP_LoadReportingSetting(void) {  }
void TRKAPP_StoreReportingSetting(const TRKAPP_ReceivedSetting*) {  }
void TRKAPP_EncodeReportingSetting(const TRKAPP_ReportingSetting*, uint8_t*) {  }
void TRKAPP_DecodeReportingSetting(const uint8_t*, TRKAPP_ReportingSetting*) {  }
void TRKAPP_GetReportingSetting(TRKAPP_ReportingSetting*) {  }
void TRKAPP_OnReportCommand(const TRKAPP_ReportCommand*) {  }
void TRKAPP_OnReportPoll(const uint8_t*, uint32_t) {  }
void TRKAPP_StartValueWatch(void) {  }
void TRKAPP_StopValueWatch(void) {  }
void TRKAPP_OnListenedValue(const CP_ValueNotice*) {  }
uint32_t TRKAPP_SendLocationAnswer(const TRKAPP_LocationAnswer*) { return {}; }
uint32_t TRKAPP_QueueStatusReport(TRKAPP_CallRequest*) { return {}; }
void TRKAPP_SendQueuedReport(void) {  }
void TRKAPP_OnReportQueueRequestDone(uint32_t) {  }
void TRKAPP_FinishQueuedReport(uint32_t) {  }
void TRKAPP_PostDefaultDestination(const TRKAPP_ReportDestination*) {  }
void TRKAPP_GetDefaultDestination(TRKAPP_ReportDestination*) {  }
void TRKAPP_ReportsStateForTest(TRKAPP_ReportsTestState*) {  }
void TRKAPP_ReportsSetSubmitForTest(TRKAPP_ReportsSubmit*) {  }
void TRKAPP_ReportsGrantForTest(uint32_t) {  }
void TRKAPP_ReportsForgetForTest(void) {  }
}
