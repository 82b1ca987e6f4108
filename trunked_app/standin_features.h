// Least forms, kept on purpose: the trunked side of feature kind 0 (set, the
// two resets and its status) and whether the trunked indication is forced,
// as the feature switchboard of the "PERS task" asks them. Nothing gives
// them an effect beyond their names; each call is recorded in the stand-ins'
// call log and the setters keep their value so that the queries answer it
// back.
// "PERS task".
#pragma once

#include <cstdint>

extern "C" {
// Feature kind 0 in trunked state: set, the reset (value non-zero or zero
// select two resets) and the trunked status.
void TRKAPP_FeatureKind0Set(void);
void TRKAPP_FeatureKind0Reset(uint32_t value_nonzero);
uint32_t TRKAPP_GetFeatureKind0Status(void);
// Whether the trunked indication is forced (indication bit 2 itself belongs
// to the trunked alerts, trunked_app/trkapp_alerts.h).
bool TRKAPP_IsIndicationForced(void);
// The list mode is the trunked list's (trunked_app/trkapp_lists.h).
void TRKAPP_SetListMode(uint32_t mode, uint32_t value, uint32_t refresh);
uint32_t TRKAPP_GetListMode(void);

void TRKAPP_SetIndicationForcedForTest(bool forced);
void TRKAPP_FeaturesResetForTest(void);
}
