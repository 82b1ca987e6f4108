// Stand-in until the application's call record is built (see the header).
#include "pers/standin_feature_state.h"

namespace {
const void* g_app_record = nullptr;
}

extern "C" {
const void* PERS_GetAppRecord(void) { return g_app_record; }
void PERS_SetAppRecordForTest(const void* record) { g_app_record = record; }
}
