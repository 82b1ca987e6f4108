// Stand-in until the MMI screens' list models exist: their generic message
// handler in the least form the supervision timers and the trunked lists
// need: event 0x2C5C (the motion sensor's indication) hands its argument
// byte to the arming of supervision timer A; 0x2C10 (the trunked list
// changed) goes to the trunked list model, which frees its entry copy.
// "PERS task".
#pragma once

struct OS_Message;

extern "C" {
// The list models' generic message handler (keys, list navigation).
void UILIST_HandleListMessage(OS_Message* msg);
}
