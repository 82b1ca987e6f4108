// The processor's reset entry: the on-chip register set-up that runs before
// the kernel starts.
// Runs once from reset, before the kernel and any task exist.
#pragma once

extern "C" void OS_ResetEntry(void);
