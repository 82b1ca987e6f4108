// Placeholder: being built.
#include "otap/otap_bearer.h"

#pragma GCC diagnostic ignored "-Wunused-parameter"

extern "C" {
void OTAP_PostBearerUp(uint32_t bearerId, const OTAP_BearerRecord* record) {}
void OTAP_PostBearerDown(uint32_t bearerId) {}
uint32_t OTAP_BearerEventCountForTest(void) { return 0; }
const OTAP_BearerEvent* OTAP_BearerEventAtForTest(uint32_t i) { return nullptr; }
void OTAP_BearerResetForTest(void) {}
}
