// Stand-in until the emergency voice stage is built: the slot job arbiter
// pauses it while a job owns the channel and resumes it afterwards. Both
// calls are recorded.
#pragma once

extern "C" {
void RDS_VoicePause(bool slot_gone);
void RDS_VoiceResume(void);
}
