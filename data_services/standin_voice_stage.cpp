// Stand-in until the emergency voice stage is built (see the header).
#include "data_services/standin_voice_stage.h"

#include "system/util_standin_log.h"

extern "C" {
void RDS_VoicePause(bool slot_gone) { STANDIN_Call("RDS_VoicePause", nullptr, slot_gone ? 1 : 0); }
void RDS_VoiceResume(void) { STANDIN_Call("RDS_VoiceResume", nullptr); }
}
