#include "dmr_tier3/pdu/t3_position.h"

#include "dmr_tier3/pdu/t3_pdu.h"
#include "signalling/stun/sig_stun.h"

extern "C" {

bool T3_IsStunned(void) { return SIG_IsStunned(); }

bool T3_LevelAtLeast3AndAbove99(uint8_t status) { return T3_ProtocolLevelAtLeast3() && status > 99; }
}
