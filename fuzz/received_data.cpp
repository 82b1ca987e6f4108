// The radio data services' receive side with the data services started:
// the input as one received-data indication 0x0C37 (its 64-byte body) run
// through the received data router, the data-request dispatcher and the
// services it hands the request to, then as one data-call indication 0x2C04
// (80 bytes) through the call-record builder. The "PERS task"'s queue is
// served through its dispatcher after each, a bounded number of rounds.
//
// Then one 24-byte DMR service record through the status transactions'
// indication step, and one received status record 0x1D5E through the "PERS
// task"'s router, with the received message store started.
//
// Input: up to 64 bytes of the 0x0C37 body, then up to 80 bytes of the
// 0x2C04 indication (its length and number are set), then up to 24 bytes of
// the DMR service record, then the body of the received status record (its
// length and number are set); missing bytes read as 0.
// Property: nothing stops the radio (a fatal stop caused by the input is a
// finding).
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "board_run.h"
#include "callproc/context/cp_activity.h"
#include "callproc/context/cp_context.h"
#include "callproc/context/cp_data_session.h"
#include "data_services/rds_callreq.h"
#include "data_services/rds_dispatch.h"
#include "data_services/rds_indications.h"
#include "data_services/rds_router.h"
#include "data_services/rds_runner.h"
#include "data_services/rds_rxdata_codec.h"
#include "data_services/rds_session_job.h"
#include "data_services/rds_status_txn.h"
#include "data_services/rds_store.h"
#include "pers/pers_task.h"
#include "storage/db_image.h"
#include "storage/db_memimage.h"
#include "system/os_heap.h"
#include "tools/codeplug/codeplug.h"
#include "tools/codeplug/config_image.h"

namespace {

const uint8_t* g_data = nullptr;
size_t g_size = 0;
std::vector<uint8_t> g_database;

void LoadDatabase() {
    DB_MemReset();
    DB_SetClassAccess(DB_MemClassAccess());
    DB_SetUseAllowedCheck(nullptr);
    DB_LoadAll(1);
    DB_MemSetImage(1, g_database.data(), static_cast<uint32_t>(g_database.size()));
    DB_InstallVersion(1, DB_OpenInstance(1, 1));
    if (!DB_IsLoaded(1)) fuzz::Finding("database 1 did not load");
}

// Serves the "PERS task" through its dispatcher (the "CP task"'s queue is
// taken unread), a bounded number of rounds.
void Serve() {
    for (int round = 0; round < 64; ++round) {
        unsigned n = 0;
        OS_Queue* q = OS_GetTaskQueue(OS_TASK_PERS);
        while (OS_MessageBlock* b = OS_QueueTake(q)) {
            auto* msg = reinterpret_cast<OS_Message*>(b + 1);
            if (msg->number == OS_MSG_CALL) {
                auto* call = reinterpret_cast<OS_CallMessage*>(msg);
                reinterpret_cast<OS_CallFunction*>(static_cast<uintptr_t>(call->function))(call->payload.get());
            } else {
                if (PERS_GetAppState() == PERS_APP_STARTUP) PERS_SetAppStateForTest(PERS_APP_CONVENTIONAL);
                PERS_RouteMessage(msg);
            }
            OS_FreeMessage(q, msg);
            ++n;
        }
        n += fuzz::RunCalls(OS_TASK_CP);
        if (n == 0) return;
    }
}

void Body() {
    LoadDatabase();
    CP_ResetContexts();
    CP_ResetActivities();
    CP_ResetDataSend();
    RDS_InitDataServices();
    RDS_ResetSession();
    RDS_DataJobInit();
    RDS_ResetStatusTxn();
    RDS_StoreResetForTest();
    RDS_StoreConfig store{};
    store.reset = 1;
    store.mode = 1;
    RDS_StoreStart(&store);
    Serve();

    uint8_t body[RDS_RECEIVED_DATA_BODY_BYTES] = {};
    std::memcpy(body, g_data, g_size < sizeof body ? g_size : sizeof body);
    RDS_ReceivedDataInd ind{};
    RDS_DecodeReceivedData(body, &ind);
    RDS_PostReceivedData(&ind);
    Serve();

    RDS_DataCallIndication call{};
    if (g_size > sizeof body) {
        const size_t n = g_size - sizeof body;
        std::memcpy(&call, g_data + sizeof body, n < sizeof call ? n : sizeof call);
    }
    call.length = RDS_DATA_CALL_INDICATION_BYTES;
    call.number = RDS_MSG_DATA_CALL_INDICATION;
    RDS_RecordIncomingDataCall(&call);
    Serve();

    size_t at = sizeof body + sizeof call;
    auto take = [&](uint8_t* out, size_t n) {
        if (at < g_size) std::memcpy(out, g_data + at, g_size - at < n ? g_size - at : n);
        at += n;
    };
    uint8_t service[24] = {};
    take(service, sizeof service);
    RDS_OnDmrServiceIndication(service);
    Serve();

    uint8_t status[RDS_STATUS_RECEIVED_BYTES] = {};
    take(status + sizeof(OS_Message), sizeof status - sizeof(OS_Message));
    *reinterpret_cast<OS_Message*>(status) =
        OS_Message{static_cast<uint16_t>(sizeof status), RDS_MSG_STATUS_RECEIVED, OS_MSG_KIND_QUEUED};
    PERS_RouteMessage(reinterpret_cast<OS_Message*>(status));
    Serve();

    RDS_ResetSession();
    RDS_DataJobInit();
    RDS_ResetCallRequest();
    RDS_ResetStatusTxn();
    RDS_StoreResetForTest();
    CP_ResetContexts();
    CP_ResetActivities();
    DB_SetClassAccess(nullptr);
    DB_MemReset();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::InstallFatalStopHook();
    codeplug::Config config;
    std::vector<std::string> errors;
    if (!codeplug::ParseConfig(codeplug::EmbeddedDefaultConfig(), codeplug::BuiltInSchema(), config, errors)) {
        fuzz::Finding("the default configuration does not parse");
    }
    g_database = codeplug::ConfigDatabaseImage(config, 1, [](uint32_t, uint32_t) { return false; });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return -1;
    g_data = data;
    g_size = size;
    fuzz::RunOnBoard(&Body, nullptr, 0, 600000);
    return 0;
}
