#include "pers/standin_feature_state.h"

#include <cstring>

namespace {
PERS_FeatureStateLog g_log{};
}

extern "C" {

void PERS_PostFeatureState(const uint32_t* words) {
    ++g_log.count;
    std::memcpy(g_log.last, words, sizeof g_log.last);
}

const PERS_FeatureStateLog* PERS_GetFeatureStateLog(void) { return &g_log; }

void PERS_ClearFeatureStateLog(void) { g_log = PERS_FeatureStateLog{}; }
}
