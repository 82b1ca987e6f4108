// The Bluetooth device manager's requests from the MMI (message 0x1D23) on
// database 1 of the default configuration (several devices allowed by the
// first byte's bit 0, power mode from its bits 1..2).
//
// Input: the first byte as above, then records, each a length byte n (at
// most 40) and n bytes: the message from its address block on (request code
// at body offset 4, device index at 8, name length at 9, name from 10); the
// header's length is 8 + n, so short messages come too. Two devices are
// known before the first record. The requests the manager posts to the
// Bluetooth manager are dropped (no stack runs); its reports are taken.
// Findings: a fatal stop, AddressSanitizer, more than 6 known devices, a
// state outside 0..23, a known-device name without its end.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Bluetooth/bt_devmgr.h"
#include "Bluetooth/bt_serial_peers.h"
#include "board_run.h"
#include "callproc/shutdown/cp_shutdown.h"
#include "storage/db_image.h"
#include "storage/db_memimage.h"
#include "system/be_bytes.h"
#include "tests/system/os_queue_drop.h"
#include "tools/codeplug/codeplug.h"
#include "tools/codeplug/config_image.h"

namespace {

constexpr uint32_t kTasks[] = {OS_TASK_PERS, OS_TASK_BLUETOOTH_MAIN, OS_TASK_SISCM_LOW_LATENCY};

std::vector<uint8_t> g_databases[4];  // by the first byte's bits 0..2 (several, power mode 0 or 1)
const uint8_t* g_data;
size_t g_size;

void LoadDatabase(const std::vector<uint8_t>& image) {
    DB_MemReset();
    DB_SetClassAccess(DB_MemClassAccess());
    DB_SetUseAllowedCheck(nullptr);
    DB_LoadAll(1);
    DB_MemSetImage(1, image.data(), static_cast<uint32_t>(image.size()));
    DB_InstallVersion(1, DB_OpenInstance(1, 1));
    if (!DB_IsLoaded(1)) fuzz::Finding("database 1 did not load");
}

void Check() {
    if (BT_GetKnownDeviceCount() > BT_KNOWN_DEVICES) fuzz::Finding("more devices than the table holds");
    if (BT_DevMgrState() > 23) fuzz::Finding("a state outside the machine");
    for (uint32_t i = 0; i < BT_GetKnownDeviceCount(); ++i) {
        BT_DeviceEntry e{};
        if (!BT_DevMgrKnownEntry(i, &e)) fuzz::Finding("a counted device cannot be read");
        if (std::memchr(e.name, '\0', sizeof e.name) == nullptr) fuzz::Finding("a name without its end");
    }
}

void Body() {
    fuzz::Input in(g_data, g_size);
    const uint8_t setup = in.U8();
    LoadDatabase(g_databases[setup & 3]);
    SIG_ShutdownResetForTest();  // each initialisation registers the power-down hook anew
    BT_DevMgrPowerOnForTest();
    BT_SerialPeersResetForTest();
    bool loaded = false;
    while (in.left() > 0) {
        const uint8_t n = in.U8() % 41;
        alignas(8) uint8_t message[8 + 40] = {};
        const size_t take = n < in.left() ? n : in.left();
        std::memcpy(message + 8, in.rest(), take);
        in.Skip(n);
        auto* header = reinterpret_cast<OS_Message*>(message);
        header->length = static_cast<uint16_t>(8 + n);
        header->number = BT_MSG_DEVICE_REQUEST;
        header->kind = OS_MSG_KIND_QUEUED;
        BT_DevMgrDeviceEvent(header);
        if (!loaded && BT_DevMgrState() != 0) {
            // Two known devices after the initialisation: a headset and a
            // console device.
            std::vector<uint8_t> t(BT_KNOWN_TABLE_BYTES, 0);
            t[0] = 2;
            const char* names[2] = {"HS", "CON"};
            const uint16_t profiles[2] = {BT_PROFILE_HEADSET, BT_PROFILE_SERIAL};
            for (uint32_t i = 0; i < 2; ++i) {
                uint8_t* e = t.data() + 8 + i * BT_ENTRY_BYTES;
                e[0] = 1;
                be::Put32(e + 12, 0x33440001u + i);
                be::Put32(e + 8, 0x1122);
                be::Put16(e + 16, profiles[i]);
                std::memcpy(e + 18, names[i], std::strlen(names[i]));
            }
            BT_DecodeKnownTable(t.data(), BT_KNOWN_TABLE_BYTES);
            loaded = true;
        }
        fuzz::RunCalls(OS_TASK_PERS);
        spine::DropQueued(OS_TASK_BLUETOOTH_MAIN);
        spine::DropQueued(OS_TASK_SISCM_LOW_LATENCY);
        Check();
    }
    BT_DevMgrResetForTest();
    BT_SerialPeersResetForTest();
    fuzz::RunCalls(OS_TASK_PERS);
    spine::DropQueued(OS_TASK_BLUETOOTH_MAIN);
    spine::DropQueued(OS_TASK_SISCM_LOW_LATENCY);
    DB_SetClassAccess(nullptr);
    DB_MemReset();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::InstallFatalStopHook();
    for (uint32_t v = 0; v < 4; ++v) {
        codeplug::Config config;
        std::vector<std::string> errors;
        if (!codeplug::ParseConfig(codeplug::EmbeddedDefaultConfig(), codeplug::BuiltInSchema(), config, errors)) {
            fuzz::Finding("the default configuration does not parse");
        }
        config.tables[1][0xF3].cells[{0x01, 0}] = {v & 1};         // several devices
        config.tables[1][0xF3].cells[{0x00, 0}] = {(v >> 1) & 1};  // power mode
        g_databases[v] = codeplug::ConfigDatabaseImage(config, 1, [](uint32_t, uint32_t) { return false; });
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096 || size == 0) return -1;
    g_data = data;
    g_size = size;
    fuzz::BareRun run;
    run.queues = kTasks;
    run.queue_count = 3;
    fuzz::RunBare(&Body, run);
    return 0;
}
