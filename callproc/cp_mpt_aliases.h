// Call processing's services as the MPT1327 channel operations and
// transmitter name them, each mapped onto the module that provides it:
//   CP_RfWatchRegister (callback, kind) = CP_AddRfStateListener (callback, kind)
//   CP_RfWatchRemove (callback)         = CP_RemoveRfStateListener (callback)
//   CP_NotifyTxEnded ()                 = the 0x0C06 post to the "PERS task"
//   CP_NotifyTxStarted (argument)       = the same post with 0x0C07
//   MPT_ChanResetCpTransmit ()          = CP_TxStepDone: the reset of the
//       transmit machine on message 0x1000 (its guard timer stopped, machine
//       event 0)
#pragma once

#include <cstdint>

#include "callproc/audio/cp_rf_tracker.h"
#include "callproc/transmit/tx_listener.h"
#include "callproc/transmit/tx_machine.h"
#include "system/os_msg.h"
#include "system/os_task.h"

inline constexpr uint16_t CP_EVT_TX_ENDED = 0x0C06;
inline constexpr uint16_t CP_EVT_TX_STARTED = 0x0C07;

inline void CP_RfWatchRegister(CP_RfStateListener* callback, uint32_t kind) {
    CP_AddRfStateListener(callback, kind);
}
inline void CP_RfWatchRemove(CP_RfStateListener* callback) { CP_RemoveRfStateListener(callback); }
inline void CP_NotifyTxEnded(void) { CP_NotifyPers0C06(); }
inline void CP_NotifyTxStarted(uint8_t argument) { OS_PostEvent(OS_TASK_PERS, CP_EVT_TX_STARTED, argument); }
inline void MPT_ChanResetCpTransmit(void) { CP_TxStepDone(); }
