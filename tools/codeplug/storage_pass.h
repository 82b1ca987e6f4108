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

// Runs body in a kernel thread once the volume has started and the
// databases are enabled (nothing loaded); the run ends when body returns,
// or after limit_ms of virtual time. The board must be set up
// (plat::SetUpBoard). kStopped means body ran to its end.
plat::RunEnd RunStoragePass(std::function<void()> body, uint64_t limit_ms = 3600u * 1000u);

}  // namespace codeplug
