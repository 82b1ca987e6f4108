// Stand-in until the SIBT tone signalling lands.
#include "signalling/tones/standin_signalling.h"

#include "callproc/core/cp_receivers.h"

extern "C" {
uint16_t SIG_SibtConfigValue16(void) { return 0; }
uint16_t SIG_SibtConfigValue18(void) { return 0; }
void SIG_SibtSetEncoderBits(uint32_t) { CP_Receive("SIG_SibtSetEncoderBits", nullptr); }
}
