// Board audio operations under the names call processing calls them by
// (thin aliases; each comment names the operation it maps onto).
#pragma once

extern "C" {
// = PERS_AudioPathsReset: reset of the two-path audio module.
void PERS_ResetAudioPaths(void);
}
