// The names other subsystems call the reporting engine by: call
// processing's 0-ok forms, the trunked application's session of an event
// and a data function, the "PERS task" start, and the application API.
#include "location/reporting/loc_engine.h"

namespace {

LOC_SessionFunctions g_functions{};

void ReportToEvent(const LOC_Notice* notice, const GPS_Position*) {
    if (g_functions.event != nullptr) g_functions.event(notice);
}

void EventReportToData(const LOC_EventReport* report, uint32_t) {
    if (g_functions.data != nullptr) g_functions.data(reinterpret_cast<const uint8_t*>(report));
}

const LOC_Session kDefaultSession = {&LOC_SendReport, nullptr, nullptr};
const LOC_Session kFunctionSession = {&ReportToEvent, &EventReportToData, nullptr};

}  // namespace

extern "C" {

uint32_t LOC_ConfigureReportingResult(const LOC_ReportingProfile* profile) {
    return LOC_ConfigureReporting(profile) ? 0 : 1;
}

uint32_t LOC_StartDefaultSession(void) { return LOC_StartSession(&kDefaultSession) ? 0 : 1; }

bool LOC_StartReportSession(const LOC_SessionFunctions* functions) {
    const LOC_SessionFunctions previous = g_functions;
    g_functions = *functions;
    if (LOC_StartSession(&kFunctionSession)) return true;
    g_functions = previous;
    return false;
}

void LOC_PostDataResult(uint32_t code) { LOC_EventReportResult(code); }

void LOC_InitReporting(void) { LOC_EngineStart(); }
void LOC_InitPositionClient(void) { LOC_OpenJournal(); }

void LOC_RequestReport(uint32_t reasons) { LOC_AddReasons(reasons); }
bool LOC_IsReportingAvailable(void) { return LOC_CanReport(); }
void LOC_PostEventAlias(uint32_t code) { LOC_PostEvent(code); }

}  // extern "C"
