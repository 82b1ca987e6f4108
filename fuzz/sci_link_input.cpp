// The serial command interface's link input: arbitrary byte streams on the
// bound port, assembled into lines and frames and dispatched to every
// command handler, against the default configuration.
//
// Input: a set-up byte (bit 0: trunked instead of conventional operation;
// bit 1: the start message arrives before the first read; bit 2: checksum
// echo; bit 3: the extended command groups; bit 4: transparent mode; bit 5:
// the message-send service is enabled, so 'a' and 's' start their data
// transactions), then
// reads, each a length byte and that many bytes arriving on the port. After
// each read the "PERS task"'s calls run and the port's notices fire until
// nothing is left to do; the requests the commands post to other tasks are
// taken unread.
// Findings: a fatal stop, a line longer than its buffer, output that ends
// inside a frame.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "board_run.h"
#include "callproc/context/cp_context.h"
#include "data_services/sdm_send.h"
#include "port_run.h"
#include "maintenance/sci_commands.h"
#include "maintenance/sci_extended.h"
#include "maintenance/sci_link.h"
#include "maintenance/sci_params.h"
#include "maintenance/sci_reports.h"
#include "maintenance/sci_transparent.h"
#include "net/portmgr.h"
#include "pers/pers_startup.h"
#include "storage/db_image.h"
#include "storage/db_memimage.h"
#include "tools/codeplug/config.h"
#include "tools/codeplug/config_image.h"
#include "tools/codeplug/schema.h"

namespace {

const uint8_t* g_data = nullptr;
size_t g_size = 0;
std::vector<uint8_t> g_images[DB_COUNT];

// The messages queued for a task, freed unread.
void Drop(uint32_t task_id) {
    OS_Queue* q = OS_GetTaskQueue(task_id);
    while (OS_MessageBlock* b = OS_QueueTake(q)) OS_FreeMessage(q, reinterpret_cast<OS_Message*>(b + 1));
}

void Settle(fakeport::FakePort& port) {
    fuzz::SettlePort(port, {OS_TASK_PERS, OS_TASK_SISCM_LOW_LATENCY});
    Drop(OS_TASK_CP);
    Drop(OS_TASK_BLUETOOTH_MAIN);
    Drop(OS_TASK_UIMMI_ENGINE);
}

void Body() {
    fuzz::Input in(g_data, g_size);
    const uint8_t setup = in.U8();
    DB_MemReset();
    DB_SetClassAccess(DB_MemClassAccess());
    DB_SetUseAllowedCheck(nullptr);
    DB_LoadAll(1);
    for (uint32_t db = 0; db < DB_COUNT; ++db) {
        if (g_images[db].empty()) continue;
        DB_MemSetImage(db, g_images[db].data(), static_cast<uint32_t>(g_images[db].size()));
        DB_InstallVersion(db, DB_OpenInstance(db, 1));
    }
    SCI_LinkResetForTest();
    SCI_CommandsResetForTest();
    SCI_ParamsResetForTest();
    SCI_ReportsResetForTest();
    SCI_ExtendedResetForTest();
    SCI_TransparentResetForTest();
    PORTMGR_ResetForTest();
    CP_ResetContexts();
    SDM_ResetSendService();
    if (setup & 32) SDM_SetEnabled(1);
    PERS_SetRadioModeForTest((setup & 1) ? PERS_MODE_TRUNKED : PERS_MODE_CONVENTIONAL);
    fakeport::FakePort& port = fuzz::BindFakePort(0, SCI_FUNCTION, &SCI_ServiceOps);
    if (SCI_Context* c = SCI_GetContext()) {
        c->checksum_echo = (setup & 4) != 0;
        if (setup & 16) c->transparent = true;
    }
    SCI_GetReportSwitches()->extended = (setup & 8) != 0;
    if (setup & 2) {
        OS_Message start{sizeof(OS_Message), SCI_MSG_STARTED, 0};
        SCI_OnPersMessage(&start);
    }
    Settle(port);
    port.written.clear();
    while (in.left() > 0) {
        fuzz::FeedRead(in, port);
        if (port.rx_callback != nullptr) fakeport::FireRx(&port);
        Settle(port);
        const SCI_Context* c = SCI_GetContext();
        if (c != nullptr && c->line_length > SCI_LINE_BYTES) fuzz::Finding("a line beyond its buffer");
        if (!port.written.empty()) {
            const uint8_t last = port.written.back();
            if (last != '\r' && last != '\n' && last != '.') fuzz::Finding("output that ends inside a frame");
        }
        port.written.clear();
    }
    SCI_LinkResetForTest();
    SCI_CommandsResetForTest();
    SCI_ParamsResetForTest();
    SCI_ReportsResetForTest();
    SCI_ExtendedResetForTest();
    SCI_TransparentResetForTest();
    PORTMGR_ResetForTest();
    Settle(port);
    CP_ResetContexts();
    SDM_ResetSendService();
    DB_SetClassAccess(nullptr);
    DB_MemReset();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::InstallFatalStopHook();
    codeplug::Config c;
    std::vector<std::string> errors;
    if (!codeplug::ParseConfig(std::string(codeplug::EmbeddedDefaultConfig()), codeplug::BuiltInSchema(), c,
                               errors)) {
        fuzz::Finding("the default configuration does not parse");
    }
    c.tables[1][0x09].cells[{0x19, 0}] = {1};  // reports on
    for (uint32_t db = 0; db < DB_COUNT; ++db) g_images[db] = codeplug::ConfigDatabaseImage(c, db);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 14) return -1;
    g_data = data;
    g_size = size;
    static const uint32_t kQueues[] = {OS_TASK_SISCM_LOW_LATENCY, OS_TASK_BLUETOOTH_MAIN, OS_TASK_UIMMI_ENGINE};
    fuzz::RunOnBoard(&Body, kQueues, 3);
    return 0;
}
