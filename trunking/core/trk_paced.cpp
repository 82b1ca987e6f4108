// PLACEHOLDER: replaced by the paced-signalling block.
#include "trunking/core/trk_paced.h"

void TRK_InitPacedSignalling(void) {}
