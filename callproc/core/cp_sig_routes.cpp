// The analog signalling requests of the "CP task"'s operating router.
#include "callproc/core/cp_sig_routes.h"

#include "signalling/ffsk/ffsk_link.h"
#include "signalling/ffsk/sig_switchboard.h"

// Hands each request to the switchboard or FFSK link handler its number selects, within the call.
// True means only that the number was claimed; no handler outcome is passed back.
extern "C" bool CP_RouteSignallingRequest(OS_Message* msg) {
    switch (msg->number) {
        case SIG_MSG_SEND: SIG_SendRequest(msg); return true;
        case SIG_MSG_FIXED_SEQUENCE: SIG_SendFixedSequence(msg); return true;
        case SIG_MSG_DIGIT_LIMIT: SIG_OnDigitLimitRequest(msg); return true;
        case FFSK_MSG_RX_ENABLE: FFSK_SetReceiveEnable(msg); return true;
        case FFSK_MSG_NOOP: FFSK_NoOp1816(msg); return true;
        case FFSK_MSG_ATTACH: FFSK_AttachBuffer(msg); return true;
        case FFSK_MSG_OPTIONS: FFSK_SetOptions(msg); return true;
        // The number alone carries the setting for these four, so the message body is not passed
        // on.
        case FFSK_MSG_GATE_ON: FFSK_SetAudioGateOn(); return true;
        case FFSK_MSG_GATE_OFF: FFSK_SetAudioGateOff(); return true;
        case FFSK_MSG_MUTE_ON: FFSK_SetRxMuteOn(); return true;
        case FFSK_MSG_MUTE_OFF: FFSK_SetRxMuteOff(); return true;
        // False lets CP_RouteOperatingMessage try its own table, then CP_HandleCommon1800, where a
        // still unmatched number is a fatal stop.
        default: return false;
    }
}
