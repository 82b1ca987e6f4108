// Stand-in until the override layer answers the detail screens' call tests.
//
// The detail information lines ask the radio value override layer whether
// an override of a given kind is active and two call tests of the current
// record. Until the override layer answers them, these give the values set
// with UIMMI_StandinSetDetailOverride (all 0 at start) and record each call.
#pragma once

#include <cstdint>

extern "C" {
uint32_t UIMMI_OvrDetailOverrideKind(void);
bool UIMMI_OvrDetailCallTestA(void);
bool UIMMI_OvrDetailCallTestB(void);
// Tests: the answers of the three calls above.
void UIMMI_StandinSetDetailOverride(uint32_t kind, bool test_a, bool test_b);
}
