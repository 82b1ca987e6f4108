// Stand-in until the PERS-side digital inputs A and B exist: whether each
// is configured and whether it is configured and reads active; every answer
// is "not configured" (false), recorded in the stand-ins' call log.
// Any task.
#pragma once

extern "C" {
bool PERS_IsInputAConfigured(void);
bool PERS_IsInputAActive(void);
bool PERS_IsInputBConfigured(void);
bool PERS_IsInputBActive(void);
}
