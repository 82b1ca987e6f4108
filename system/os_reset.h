// The processor's reset entry: the on-chip register set-up that runs before
// the kernel starts.
#pragma once

extern "C" void OS_ResetEntry(void);
