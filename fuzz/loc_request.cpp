// Location requests and reports from the air into the LIP end
// (LOC_HandleRequest), with a sender and a report receiver registered and
// reporting enabled by a profile, as the data service hands them over.
//
// Input: messages, each a length byte n then n bytes (the last one cut at
// the end of the input); each message is an exact-size heap copy, so a
// read past the received bytes is caught. The "PERS task"'s queue runs
// after each message.
// Findings: a fatal stop, a read or write outside the message or the
// records (AddressSanitizer), an answer longer than 10 bytes, a report of
// another unit that is not 10 bytes.
#include <cstdint>
#include <cstring>
#include <iterator>
#include <vector>

#include "board_run.h"
#include "gps_checks.h"
#include "location/reporting/loc_engine.h"
#include "signalling/stun/sig_stun.h"
#include "system/os_heap.h"
#include "system/os_task.h"
#include "tests/system/os_queue_drop.h"

namespace {

constexpr uint32_t kTasks[] = {OS_TASK_PERS};
constexpr size_t kMaxInput = 4096;

std::vector<uint8_t> g_image;
const uint8_t* g_data;
size_t g_size;

uint32_t Sender(const LOC_SendRecord* r) {
    if (r->length == 0 || r->length > LOC_SHORT_REPORT_BYTES) fuzz::Finding("an answer of an unexpected length");
    OS_Free(r->data.get());
    return 0;
}

void Receiver(const uint8_t*, uint32_t length, uint32_t) {
    if (length != LOC_SHORT_REPORT_BYTES) fuzz::Finding("a received report that is not 10 bytes");
}

void RunInput() {
    GPS_ResetForTest();
    GPS_StartFromConfig();
    LOC_EngineResetForTest();
    LOC_LipResetForTest();
    SIG_InitRadioEventList();
    LOC_EngineStart();
    LOC_RegisterSender(5, &Sender);
    LOC_SetReportReceiver(&Receiver);
    size_t pos = 0;
    while (pos < g_size) {
        const size_t n = g_data[pos] < g_size - pos - 1 ? g_data[pos] : g_size - pos - 1;
        const std::vector<uint8_t> message(g_data + pos + 1, g_data + pos + 1 + n);
        LOC_HandleRequest(message.empty() ? nullptr : message.data(), static_cast<uint32_t>(n), 0x123456);
        spine::DropQueued(OS_TASK_PERS);
        fuzz::RunCalls(OS_TASK_PERS);
        pos += n + 1;
    }
    LOC_EngineResetForTest();
    LOC_LipResetForTest();
    GPS_ResetForTest();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::InstallFatalStopHook();
    g_image = fuzz::TrunkedImage([](codeplug::Config& config) {
        auto& gps = config.tables[1][0x45].cells;
        gps[{0x16, 0}] = {1u};
        gps[{0x00, 0}] = {2u};
        // Profile 5 in row 1 of table 0x2D: a periodic interval of 300 s.
        auto& profiles = config.tables[1][0x2D];
        profiles.entries = 2;
        profiles.cells[{0x00, 1}] = {5u};
        profiles.cells[{0x06, 1}] = {300u};
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kMaxInput || size == 0) return -1;
    g_data = data;
    g_size = size;
    fuzz::LoadDatabaseImage(g_image);
    fuzz::RunBare(&RunInput, fuzz::BareRun{.queues = kTasks, .queue_count = std::size(kTasks), .name = "pers"});
    return 0;
}
