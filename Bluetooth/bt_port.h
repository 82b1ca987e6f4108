// The Bluetooth host stack's platform port: kernel primitives for its
// threads, its private heap, the byte transport to the controller and the
// controller's serial port. Called from the stack's threads or from the
// "BLUETOOTH_MAIN task"; keeps no task of its own.
#pragma once

#include <cstdint>

#include "Bluetooth/bt_heap.h"
#include "platform/bt/bt_host_stack.h"

struct PORT_Port;
struct PORTMGR_ServiceRecord;

extern "C" {

// ---- OS port (the stack's threads)
ClxMutex BT_OsMutexCreate(void);
void BT_OsMutexDestroy(ClxMutex mutex);
void BT_OsMutexLock(ClxMutex mutex);
void BT_OsMutexUnlock(ClxMutex mutex);
ClxSemaphore BT_OsSemaphoreCreate(uint32_t initial, uint32_t ignored);
ClxSemaphore BT_OsSemaphoreCreateEx(uint32_t initial, uint32_t ignored1, uint32_t ignored2);
void BT_OsSemaphoreDestroy(ClxSemaphore semaphore);
void clxAcquireSemaphore(ClxSemaphore semaphore);
void BT_OsSemaphoreRelease(ClxSemaphore semaphore);
// 0 when acquired, -1 on time-out (ms / 10 ticks from now).
int32_t BT_OsSemaphoreTimedAcquire(ClxSemaphore semaphore, int32_t ms);
// Thread named "UartReceiveThread": its own priority; stack size 0: 8192.
ClxOSThread BT_OsCreateThread(void* entry_data, const char* name, uint32_t stack_size);
void clxBspThreadInterfaceDestroy(ClxOSThread thread);
uint32_t BT_OsThreadExit(void);
void BT_OsYield(void);
uint32_t BT_OsThreadSelf(void);
void BT_OsSleep(uint32_t ms);
uint32_t BT_OsTimeMs(void);
void BT_OsConsoleWrite(const char* text);
// The kernel handle of a thread record.
uint32_t BT_OsThreadHandle(ClxOSThread thread);
// The stack size a thread record was given.
uint32_t BT_OsThreadStackBytes(ClxOSThread thread);
// Priorities of "UartReceiveThread" and of every other stack thread.
void BT_OsSetThreadPriorities(uint32_t uart_receive, uint32_t others);
// Installs the OS port in the stack.
void BT_InstallOsPort(void);

// Thread record as the port keeps it (256 bytes from the pools).
inline constexpr uint32_t BT_THREAD_RECORD_BYTES = 256;
inline constexpr uint32_t BT_OS_MODULE_ID = 2000;
inline constexpr uint32_t BT_DEFAULT_STACK_BYTES = 8192;

// ---- private heap hooks
void BT_HeapInit(void);
void BT_HeapDestroy(void);
void* BT_HeapAllocate(uint32_t size);
void BT_HeapFree(void* p);
void BT_InstallHeapCallbacks(void);
// Bytes handed out so far (the bump pointer's distance from the start).
uint32_t BT_HeapUsed(void);

// ---- transport hooks
void BT_UartWrite(const uint8_t* data, uint32_t length);
uint32_t BT_UartRead(uint8_t* buffer, uint32_t length);
void BT_UartClose(void);
void BT_InstallUartHooks(void);

// ---- controller port (serial port 1, function 16)
inline constexpr uint32_t BT_CTRL_PORT_INDEX = 1;
inline constexpr uint32_t BT_CTRL_PORT_FUNCTION = 16;
inline constexpr uint32_t BT_CTRL_PORT_BAUD_CODE = 7;
extern const PORTMGR_ServiceRecord BT_CtrlPortService;
void BT_CtrlPortBind(void);
void BT_CtrlPortUnbind(void);
uint32_t BT_CtrlPortOpen(PORT_Port* port);
void BT_CtrlPortClose(PORT_Port* port);
uint16_t BT_CtrlPortWrite(uint32_t slot, const uint8_t* data, uint16_t length);
uint16_t BT_CtrlPortRead(uint32_t slot, uint8_t* buffer, uint16_t length, uint32_t timeout);
// The port in slot 0, or null.
PORT_Port* BT_CtrlPort(void);
// Back to power-on: empty slots, priorities 4 and 28.
void BT_PortResetForTest(void);

// ---- stack configuration the stack reads
extern const ClxPoolTable BT_PoolTable;
extern const uint32_t BT_StackConstants[18];
inline constexpr uint32_t BT_POOL_ROWS = 17;
inline constexpr uint32_t BT_POOL_TOTAL_BYTES = 221452;
}
