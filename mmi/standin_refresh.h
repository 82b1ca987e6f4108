// Stand-in until the MMI engine's indication state exists: its refresh
// calls, in their least form: each records its call in the stand-ins' call
// log.
// Any task.
#pragma once

extern "C" {
// Recomputes and redraws the current indication state.
void UIMMI_Refresh(void);
// Resets the indication state, then refreshes.
void UIMMI_ResetAndRefresh(void);
}
