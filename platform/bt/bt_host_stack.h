// The Bluetooth host stack ("ClarinoxBlue"): a component of its own with its
// own threads. This header is everything the radio calls in it and every hook
// and callback through which it calls back into the radio.
//
// Calling conventions: "sync" calls answer 0; "async" calls answer 1
// (accepted) and their outcome follows as an event through the event callback
// of the handle they were made on. Event callbacks run in the stack's worker
// thread and must only sort the event and post it on; event data is valid
// only during the callback.
//
// Inside, the stack is split in two: the core (start, threads, pools, HCI
// command and event transport over H4, persisted device records) and the link
// half (GAP procedures, profiles, ACL traffic), which plugs into the core
// through bt_stack_links.h.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// ---- handles and types --------------------------------------------------

// Opaque handles: the stack handle (also the GAP handle) and the profile
// handles (audio gateway, serial port, service discovery).
typedef void* ClxHandle;
typedef void* ClxMutex;
typedef void* ClxSemaphore;
typedef void* ClxOSThread;

// An event of the stack: (stack handle, profile handle or null for GAP
// events, event code, event data or null, status) -> 1 handled, 0 not.
typedef uint32_t (*ClxEventCallback)(ClxHandle stack, ClxHandle profile, uint32_t event,
                                     const void* data, uint32_t status);
// The stack's exception callback (two values).
typedef void (*ClxExceptionCallback)(uint32_t value1, uint32_t value2);

// ---- event codes ------------------------------------------------------------

// GAP events (on the stack handle).
inline constexpr uint32_t CLX_EV_GAP_STACK_STARTED = 0x850F;   // data: none; first argument = stack handle
inline constexpr uint32_t CLX_EV_GAP_INQUIRY_COMPLETE = 0x4501;
inline constexpr uint32_t CLX_EV_GAP_BONDING_COMPLETE = 0x4503;
inline constexpr uint32_t CLX_EV_GAP_PAIRED_DEVICES = 0x4509;  // data: ClxDeviceList
inline constexpr uint32_t CLX_EV_GAP_UNPAIR_COMPLETE = 0x450C;
inline constexpr uint32_t CLX_EV_GAP_UNPAIR_ALL_COMPLETE = 0x450D;
inline constexpr uint32_t CLX_EV_GAP_DEVICE_FOUND = 0x8510;    // data: ClxDeviceRecord
inline constexpr uint32_t CLX_EV_GAP_PIN_REQUEST = 0x8511;     // data: ClxDeviceRecord
inline constexpr uint32_t CLX_EV_GAP_INFO_8513 = 0x8513;       // informational
inline constexpr uint32_t CLX_EV_GAP_INFO_8517 = 0x8517;       // informational
inline constexpr uint32_t CLX_EV_GAP_FATAL_4500 = 0x4500;
inline constexpr uint32_t CLX_EV_GAP_FATAL_450F = 0x450F;
inline constexpr uint32_t CLX_EV_GAP_FATAL_8516 = 0x8516;
inline constexpr uint32_t CLX_EV_GAP_FATAL_85FF = 0x85FF;
// Audio gateway events.
inline constexpr uint32_t CLX_EV_AG_CONNECTED = 0x4900;
inline constexpr uint32_t CLX_EV_AG_DISCONNECTED = 0x4905;
inline constexpr uint32_t CLX_EV_AG_AUDIO_CONNECTED = 0x4906;
inline constexpr uint32_t CLX_EV_AG_AUDIO_DISCONNECTED = 0x4907;
inline constexpr uint32_t CLX_EV_AG_REMOTE_DISCONNECTION = 0x8902;
inline constexpr uint32_t CLX_EV_AG_INFO_8903 = 0x8903;
inline constexpr uint32_t CLX_EV_AG_INFO_8905 = 0x8905;
inline constexpr uint32_t CLX_EV_AG_FATAL_8900 = 0x8900;
// Service discovery events.
inline constexpr uint32_t CLX_EV_SDAP_SERVICES_FOUND = 0x4600;  // data: ClxServiceList
// Serial port events.
inline constexpr uint32_t CLX_EV_SPP_CONNECTED = 0x4700;
inline constexpr uint32_t CLX_EV_SPP_PORTS_FOUND = 0x4701;      // data: ClxPortList
inline constexpr uint32_t CLX_EV_SPP_DISCONNECTED = 0x4702;
inline constexpr uint32_t CLX_EV_SPP_SEND_COMPLETE = 0x4703;
inline constexpr uint32_t CLX_EV_SPP_DATA_RECEIVED = 0x4704;    // data: ClxSppData
inline constexpr uint32_t CLX_EV_SPP_REMOTE_DISCONNECTION = 0x8701;
inline constexpr uint32_t CLX_EV_SPP_FATAL_8700 = 0x8700;

// ---- event data ---------------------------------------------------------

// A device as the stack knows it: name (at most 32 characters used, NUL
// terminated), 6-byte address least significant byte first, the stack's
// 16-bit device id and the device kind.
struct ClxDeviceRecord {
    char name[33];
    uint8_t address[6];
    uint16_t device_id;
    uint32_t kind;
};
struct ClxDeviceList {
    const ClxDeviceRecord* records;
    uint32_t count;
};
// A service-discovery result record: starts with the service kind.
struct ClxServiceRecord {
    uint32_t kind;
    uint32_t channel;
};
struct ClxServiceList {
    const ClxServiceRecord* records;
    uint32_t count;
};
// A remote serial port: the device value and the server channel.
struct ClxPortRecord {
    uint16_t device;
    uint8_t channel;
};
struct ClxPortList {
    const ClxPortRecord* records;
    uint32_t count;
};
struct ClxSppData {
    uint8_t* buffer;
    uint32_t length;
};
// Inquiry parameters (the radio passes an all-zero record).
struct ClxInquiryParams {
    uint32_t words[4];
};
// A PIN: length and up to 16 characters.
struct ClxPin {
    uint8_t length;
    uint8_t text[16];
};

// ---- hooks the radio installs before the start ----------------------------

// Private heap behind clxMemory...PrivateHeap.
struct ClxHeapHooks {
    void (*init)(void);
    void (*destroy)(void);
    void* (*allocate)(uint32_t size);
    void (*free)(void* p);
};
void clxInstallHeapHooks(const ClxHeapHooks* hooks);
void clxMemoryInitPrivateHeap(void);
void clxMemoryDestroyPrivateHeap(void);
void* clxMemoryAllocateFromPrivateHeap(uint32_t size);
void clxMemoryFreeFromPrivateHeap(void* p);

// Byte transport to the controller (H4).
struct ClxTransportHooks {
    void (*write)(const uint8_t* data, uint32_t length);
    uint32_t (*read)(uint8_t* buffer, uint32_t length);  // blocks until all or aborted
    void (*close)(void);
};
void clxInstallTransportHooks(const ClxTransportHooks* hooks);

// Operating-system port: the kernel primitives the stack's threads use.
struct ClxOsPort {
    ClxMutex (*mutex_create)(void);
    void (*mutex_destroy)(ClxMutex m);
    void (*mutex_lock)(ClxMutex m);
    void (*mutex_unlock)(ClxMutex m);
    ClxSemaphore (*semaphore_create)(uint32_t initial, uint32_t ignored);
    void (*semaphore_destroy)(ClxSemaphore s);
    void (*semaphore_acquire)(ClxSemaphore s);
    void (*semaphore_release)(ClxSemaphore s);
    int32_t (*semaphore_timed_acquire)(ClxSemaphore s, int32_t ms);  // 0 or -1 on time-out
    // Creates and starts a thread running clxThreadEntry(entry_data).
    ClxOSThread (*thread_create)(void* entry_data, const char* name, uint32_t stack_size);
    void (*thread_destroy)(ClxOSThread t);
    void (*sleep)(uint32_t ms);
    uint32_t (*time_ms)(void);
    void (*yield)(void);
};
void clxInstallOsPort(const ClxOsPort* port);
// The stack's own thread entry, handed to the kernel by the OS port's
// thread_create with the entry data it was given.
void clxThreadEntry(uintptr_t entry_data);

// Pool configuration: rows of (block size, block count), smallest first.
struct ClxPoolRow {
    uint32_t block_size;
    uint32_t block_count;
};
struct ClxPoolTable {
    const ClxPoolRow* rows;
    uint32_t row_count;
};
// Configuration the stack reads at its start.
struct ClxStackConfig {
    const ClxPoolTable* pools;
    const uint32_t* constants;  // 18 words
    const char* const* config_lines;  // null-terminated
};
void clxInstallConfig(const ClxStackConfig* config);

// Start-time hooks: controller configure (runs once in a stack thread while
// the stack starts; 1 ok), store (ignored, data, length -> 1 accepted) and
// load (buffer of 1500 bytes -> length) of the persistent data.
typedef uint32_t (*ClxConfigureHook)(void);
typedef uint32_t (*ClxStoreHook)(void* ignored, const uint8_t* data, uint32_t length);
typedef uint32_t (*ClxLoadHook)(uint8_t* buffer);
void clxInstallStartHooks(ClxConfigureHook configure, ClxStoreHook store, ClxLoadHook load);

// ---- calls into the stack -----------------------------------------------------

inline constexpr uint32_t CLX_PERSIST_MAX_BYTES = 1500;

// Starts the stack; the outcome arrives as event 0x850F.
uint32_t clxInitClarinoxBlue(const void* parameters, bool flag1, ClxEventCallback event_callback,
                             ClxExceptionCallback exception_callback, ClxHandle* handle_out, bool flag2);

// GAP (on the stack handle).
uint32_t clxGapStartInquiry(ClxHandle stack, const ClxInquiryParams* params);  // sync
uint32_t clxGapStopInquiry(ClxHandle stack);                                     // sync
uint32_t clxGapSetDiscoverable(ClxHandle stack, bool on);                        // sync
uint32_t clxGapSetConnectable(ClxHandle stack, bool on);                         // sync
uint32_t clxGapSetBondable(ClxHandle stack, bool on);                            // sync
uint32_t clxGapInitiateBonding(ClxHandle stack, uint16_t device_id, uint32_t requirement);  // async
uint32_t clxGapPinCodeReply(ClxHandle stack, uint16_t device_id, const ClxPin* pin);  // async; null = negative
uint32_t clxGapGetListOfPairedDevices(ClxHandle stack);                          // async
uint32_t clxGapUnpairDevice(ClxHandle stack, uint16_t device_id);                // async
uint32_t clxGapUnpairAllDevices(ClxHandle stack);                                // async

// Audio gateway.
ClxHandle clxHspAgCreateHandle(ClxHandle stack, ClxEventCallback callback);
uint32_t clxHspAgConnect(ClxHandle ag, uint16_t device_id);                     // async
uint32_t clxHspAgDisconnect(ClxHandle ag);                                       // async
uint32_t clxHspAgConnectAudio(ClxHandle ag, uint32_t tx_bandwidth, uint32_t rx_bandwidth,
                              uint16_t max_latency, uint16_t voice_setting, uint8_t retransmission,
                              uint16_t packet_types);                            // async
uint32_t clxHspAgDisconnectAudio(ClxHandle ag);                                  // async

// Serial port.
ClxHandle clxSppCreateHandle(ClxHandle stack, const char* service_name, uint32_t kind,
                             ClxEventCallback callback);
uint32_t clxSppDiscoverRemoteComPorts(ClxHandle spp, uint16_t device_id);        // async
uint32_t clxSppConnect(ClxHandle spp, uint16_t device, uint8_t channel);         // async
uint32_t clxSppDisconnect(ClxHandle spp);                                        // async
uint32_t clxSppSend(ClxHandle spp, uint8_t* buffer, uint32_t length);            // async; buffer passes to the stack
uint32_t clxSppReceive(ClxHandle spp, uint8_t* buffer, uint32_t length);         // async

// Service discovery.
ClxHandle clxSdapCreateHandle(ClxHandle stack, ClxEventCallback callback);
uint32_t clxSdapDiscoverRemoteServices(ClxHandle sdap, uint16_t device_id, ClxServiceRecord* results,
                                       uint32_t count, uint32_t* result_out, uint32_t selector);  // async

// Hands back a profile handle the radio has finished with -> 0.
uint32_t clxA2lStartHandle(ClxHandle profile);

// One HCI command while the stack runs: waits up to timeout_ms for its
// completion; 0 when it completed with status 0. The result out receives the
// status byte.
uint32_t clxHciVendorCommand(uint8_t ogf, uint16_t ocf, const uint8_t* params, uint8_t length,
                             uint8_t* result_out, uint32_t timeout_ms);

// The stack's pools.
void* _clxAlloc_(uint32_t module_id, uint32_t tag, uint32_t size);
void clxFree(void* p);

// ---- diagnostics (tests and the stack monitor) -------------------------

// True while the stack's threads run.
bool clxStackRunning(void);
// Stops the stack's threads and forgets everything (a new power-on in the
// same process).
void clxStackShutdown(void);
// True once 0x850F reported a successful start.
bool clxStackStarted(void);
// Calls of clxFree so far, and the free blocks of one pool row.
uint32_t clxPoolReleaseCount(void);
uint32_t clxPoolFreeBlocks(uint32_t row);

}  // extern "C"
