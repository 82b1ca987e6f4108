// A run of the storage layers alone on the mapped board: the flash driver,
// the retained RAM, the error log and the file-system volume, with the
// "DATABASE task" serving call-messages and nothing else started. Host
// programs use it to work on the flash file before (or instead of) a boot:
// radio-sim's provisioning of the configuration databases and the codeplug
// tool.
#pragma once

#include <cstdint>
#include <functional>

#include "plat/kernel.h"

namespace codeplug {

// From a kernel start (the heap, the timers, the flash driver and the
// retained RAM set up): the "DATABASE task" without its init (the error log
// on its retained-RAM client, then call-messages only; any other message is
// handed to `other`, which may be null) and the hardware watchdog's kick
// that the "WDOG task" gives in a boot.
void StartDatabaseService(void (*other)(uint32_t number));

// Runs body in a kernel thread once the volume has started and the
// databases are enabled (nothing loaded); the run ends when body returns,
// or after limit_ms of virtual time. The board must be set up
// (plat::SetUpBoard). kStopped means body ran to its end.
plat::RunEnd RunStoragePass(std::function<void()> body, uint64_t limit_ms = 3600u * 1000u);

}  // namespace codeplug
