// Stand-in until the network voice service exists: its start from the
// "PERS task" initialisation, recorded in the stand-ins' call log.
#pragma once

extern "C" {
void API_VoiceServiceInit(void);
}
