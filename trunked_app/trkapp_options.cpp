// Placeholder bodies; the module is being built.
#include "trunked_app/trkapp_options.h"

extern "C" {
void TRKAPP_PostOptionsRecord(const TRKAPP_OptionsRecord* record) {
    (void)record;
}

void TRKAPP_PostOptionsFinished(void) {
}

const TRKAPP_OptionsRecord* TRKAPP_GetOptionsRecord(void) {
    return {};
}
}
