#include "pers/standin_feature_state.h"

#include <cstring>

namespace {
PERS_FeatureStateLog g_log{};
const void* g_app_record = nullptr;
}

void PERS_PostFeatureState(const uint32_t* words) {
    ++g_log.count;
    std::memcpy(g_log.last, words, sizeof g_log.last);
}

extern "C" {

const PERS_FeatureStateLog* PERS_GetFeatureStateLog(void) { return &g_log; }

void PERS_ClearFeatureStateLog(void) { g_log = PERS_FeatureStateLog{}; }
}

extern "C" {
const void* PERS_GetAppRecord(void) { return g_app_record; }
void PERS_SetAppRecordForTest(const void* record) { g_app_record = record; }
}
