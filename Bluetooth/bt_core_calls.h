// What the link side and the request interface of the Bluetooth manager use
// of its power side (the power state machine and the stack start).
#pragma once

#include <cstdint>

#include "Bluetooth/bt_requests.h"
#include "platform/bt/bt_host_stack.h"

extern "C" {
// The power state (0..11; 5 on) and the stack state (0..2; 2 running).
uint32_t BT_GetPowerState(void);
uint32_t BT_GetStackState(void);
// The stack reported its start with this GAP handle (task 14).
void BT_OnStackReady(ClxHandle gap);
// The start request and the power query (task 14).
void BT_RequestStart(uint32_t kind, BT_StartCallback* callback);
void BT_QueryPower(BT_PowerCallback* callback);
}
