// The OTAP entity's receive dispatch: datagrams from the bearer, one after
// the other, to a started entity whose UDP bearer is connected through the
// socket layer (dial-up bearer 192.0.2.1, server 192.0.2.2:4000).
//
// Input: records {source byte, length byte, length bytes}; the source byte's
// low 2 bits choose the sender (0 the server's first address, 1 its second,
// 2 another host, 3 the server again after 2 s of virtual time). Each
// datagram goes to OTAP_ReceiveBytes; the "CP task"'s and "FS_CLIENT
// task"'s calls then run and the transmit queue is emptied as if every send
// succeeded.
// Findings: a fatal stop; more than 8 datagrams queued; a queued datagram
// that is not a REGISTER_COMMAND or QUERY_STATUS_RESPONSE (nothing else is
// answered without the file engines); heap blocks left after the entity
// shut down.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "board_run.h"
#include "fuzz_support.h"
#include "lwip/init.h"
#include "lwip/ip4.h"
#include "lwip/netif.h"
#include "net/ipif.h"
#include "net/ipsock.h"
#include "otap/otap_bearer.h"
#include "otap/otap_datagram.h"
#include "otap/otap_entity.h"
#include "otap/otap_register.h"
#include "otap/otap_udp.h"
#include "storage/db_image.h"
#include "storage/db_memimage.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "tools/codeplug/codeplug.h"
#include "tools/codeplug/config.h"
#include "tools/codeplug/config_image.h"
#include "tools/codeplug/schema.h"
#include "tools/codeplug/variant.h"

namespace {

std::vector<uint8_t> g_db1;
const uint8_t* g_data;
size_t g_size;

constexpr uint32_t kRadio = 0xC0000201;
constexpr uint32_t kServer = 0xC0000202;

void LoadDb1() {
    DB_MemReset();
    DB_SetClassAccess(DB_MemClassAccess());
    DB_SetUseAllowedCheck(nullptr);
    DB_LoadAll(1);
    DB_MemSetImage(1, g_db1.data(), static_cast<uint32_t>(g_db1.size()));
    DB_InstallVersion(1, DB_OpenInstance(1, 1));
}

void RunTasks() {
    for (int i = 0; i < 100; ++i) {
        if (fuzz::RunCalls(OS_TASK_CP) + fuzz::RunCalls(OS_TASK_FS_CLIENT) == 0) return;
    }
}

// Every queued datagram taken as sent; each must be one the entity answers.
void DrainQueue() {
    if (OTAP_TxQueueCount() > OTAP_TX_QUEUE_ENTRIES) fuzz::Finding("more than 8 datagrams queued");
    while (OTAP_TxQueueCount() != 0) {
        const OTAP_Buffer* b = OTAP_TxQueueAt(0, nullptr);
        const uint8_t b0 = b != nullptr && b->length != 0 ? b->data[0] : 0;
        if (b0 != (0x80 | OTAP_REGISTER_COMMAND) && b0 != (0x80 | OTAP_QUERY_STATUS_RESPONSE)) {
            fuzz::Finding("an unexpected datagram queued");
        }
        OTAP_TxSendComplete();
    }
}

uint32_t LiveBlocks() {
    OS_HeapStats heap;
    OS_HeapGetStats(&heap);
    return heap.live_count;
}

void Body() {
    LoadDb1();
    netif_list = nullptr;
    netif_default = nullptr;
    lwip_init();
    IPLINK_Init();
    IPSOCK_ResetForTest();
    IPSOCK_Init(0, 1);
    IPSOCK_InitSettings();
    OTAP_EntityResetForTest();
    OTAP_BearerResetForTest();
    OTAP_UdpResetForTest();
    OTAP_RegistrationResetForTest();
    OTAP_SetNsCounterForTest(0x100);
    const uint32_t before = LiveBlocks();
    OTAP_StartEntityNow();
    if (OTAP_GetEntity() == nullptr) fuzz::Finding("the entity did not start");
    const OTAP_BearerEntry dialup{kRadio, {0, 1500, 115200, 15, 0}};
    OTAP_OnBearerUp(&dialup);
    RunTasks();
    if (OTAP_UdpState() != OTAP_UDP_CONNECTED) fuzz::Finding("the UDP bearer did not connect");
    const OTAP_AddressKey sources[] = {{kServer, 4000}, {kServer, 4001}, {0x0A000001, 4000}, {kServer, 4000}};
    size_t at = 0;
    while (at + 2 <= g_size) {
        const uint8_t source = g_data[at] & 3;
        size_t n = g_data[at + 1];
        at += 2;
        if (n > g_size - at) n = g_size - at;
        if (source == 3) {
            for (int i = 0; i < 200; ++i) {
                OS_SleepMs(10);
                RunTasks();
            }
        }
        OTAP_ReceiveBytes(&sources[source], g_data + at, static_cast<uint32_t>(n));
        at += n;
        RunTasks();
        DrainQueue();
    }
    OTAP_ShutdownEntity();
    RunTasks();
    OTAP_BearerResetForTest();
    OTAP_RegistrationResetForTest();
    if (LiveBlocks() > before + 4) fuzz::Finding("heap blocks left after the entity shut down");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::InstallFatalStopHook();
    spine::MapRam();
    // The dial-up variant with over-the-air programming (tools/codeplug/otap.overlay).
    const std::string overlay =
        "base default.cfg\n0x01EC00 = 1\n0x01EC01 = 7\n0x01EC02 = 1\n0x01EC03 = 192 0 2 1\n"
        "0x01EC04 = 192 0 2 2\n0x01EC08 = 1\n0x01EC09 = 1\n0x01EC0A = 0\n0x01F500 = 1\n0x01F501 = 0x000123\n"
        "0x01F602 = 192 0 2 2\n0x01F603 = 4000\n0x01F604 = 192 0 2 2\n0x01F605 = 4001\n0x01F609 = 1\n";
    std::string text;
    std::vector<std::string> errors;
    codeplug::Config config;
    if (!codeplug::GenerateVariant(codeplug::EmbeddedDefaultConfig(), overlay, "default.cfg", "otap_receive.overlay",
                                   text, errors) ||
        !codeplug::ParseConfig(text, codeplug::BuiltInSchema(), config, errors)) {
        std::fprintf(stderr, "otap_receive: configuration: %s\n", errors.empty() ? "?" : errors[0].c_str());
        std::abort();
    }
    g_db1 = codeplug::ConfigDatabaseImage(config, 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 2048) return -1;
    g_data = data;
    g_size = size;
    static const uint32_t kQueues[] = {OS_TASK_FS_CLIENT};
    fuzz::RunOnBoard(Body, kQueues, 1);
    return 0;
}
