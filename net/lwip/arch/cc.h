// Compiler and platform glue of the IP stack: fixed-width types from the C
// library, assertions and diagnostics through the system error report (the
// stack carries on after a report), critical sections on the kernel's
// scheduler lock.
#ifndef RADIO_LWIP_ARCH_CC_H
#define RADIO_LWIP_ARCH_CC_H

#include <stdint.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int sys_prot_t;

void radio_lwip_assert(const char* message, const char* file, int line);
void radio_lwip_diag(const char* message);
uint32_t radio_lwip_rand(void);

#ifdef __cplusplus
}
#endif

#define LWIP_PLATFORM_ASSERT(x) radio_lwip_assert((x), __FILE__, __LINE__)
#define LWIP_PLATFORM_DIAG(x) do { (void)0; } while (0)

#define BYTE_ORDER LITTLE_ENDIAN
#define LWIP_NO_STDINT_H 0
#define LWIP_NO_INTTYPES_H 0


#endif
