// Stand-in until the board drivers' modem receive-done step lands: the step
// after a signalling reception has nothing to do while modem logging has no
// audio output of its own.
#include "drivers/audio_route.h"

extern "C" void IO_AudioModemRxDone(void) {}
