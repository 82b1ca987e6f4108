// Stand-in until the host's tone-report gate is built.
#include "pers/standin_tones.h"

namespace {
bool g_permit = true;
}  // namespace

extern "C" {

bool PERS_ToneReportPermit(void) { return g_permit; }
void PERS_SetToneReportPermitForTest(bool permit) { g_permit = permit; }

}  // extern "C"
