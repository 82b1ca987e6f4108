// Stand-in until the DMR Tier III stack is built: its protocol-operations
// variable, which the trunking core's registry lists first. Null: the core
// finds no Tier III table (tests point it at a scripted one).
#pragma once

#include "trunking/core/trk_ops.h"

extern "C" {
extern const TRK_ProtocolOps* T3_ProtocolOps;
}
