// The Bluetooth test console on arbitrary command lines (command id 194)
// and remote requests of the serial command interface.
//
// Input: a first byte: bit 0 the console as after a start (else before),
// bits 1..4 how many devices were found (0..15), bits 5..7 how many are
// paired (0..6); then records, each a kind byte (bit 0: 0 a command line,
// 1 a remote request) and a length byte, then that many bytes: the line's
// text, or the remote request (keyword byte, count byte, two 20-byte
// arguments; missing bytes read 0). The requests the console posts are
// dropped (no manager runs), its replies are taken.
// Findings: a fatal stop, AddressSanitizer, a reply text over 340
// characters, a remote answer without its terminating zero.
#include <cstdint>
#include <cstring>

#include "Bluetooth/bt_console.h"
#include "Bluetooth/bt_requests.h"
#include "board_run.h"
#include "tests/system/os_queue_drop.h"

namespace {

constexpr uint32_t kTasks[] = {OS_TASK_PERS, OS_TASK_BLUETOOTH_MAIN};

const uint8_t* g_data;
size_t g_size;

void Check(const BT_ConsoleResponse* r) {
    if (std::memchr(r->text, 0, sizeof r->text) == nullptr) fuzz::Finding("a remote answer without its end");
}

void Body() {
    fuzz::Input in(g_data, g_size);
    const uint8_t setup = in.U8();
    BT_FoundRecord records[15];
    for (uint32_t i = 0; i < 15; ++i) {
        records[i] = BT_FoundRecord{};
        std::memset(records[i].name, 'N', 32);  // the longest name
        records[i].address = 0x001122334400ull + i;
    }
    const uint32_t paired = (setup >> 5) % 7;
    BT_ConsoleResetForTest();
    BT_ConsoleSetStateForTest((setup & 1) != 0, records, (setup >> 1) & 0x0F, records, paired);
    while (in.left() > 0) {
        const uint8_t kind = in.U8();
        const uint8_t n = in.U8();
        uint8_t bytes[256] = {};
        const size_t take = n < in.left() ? n : in.left();
        std::memcpy(bytes, in.rest(), take);
        in.Skip(n);
        if ((kind & 1) == 0) {
            SICCTM_Request request;
            std::memset(&request, 0, sizeof request);
            request.command = BT_CONSOLE_COMMAND_ID;
            sidata_Init(&request.params, sidata_FLAVOUR_COMMAND_LINE);
            sidata_SetCommandLine(&request.params, reinterpret_cast<const char*>(bytes));
            SICCTM_ReplyBody reply;
            SICCTM_InitReplyBody(&reply, BT_CONSOLE_COMMAND_ID);
            BT_ConsoleCommand(&request, &reply);
            if (sidata_IsFlavour(&reply.results, sidata_FLAVOUR_STRING) &&
                std::strlen(sidata_GetString(&reply.results)) > sidata_STRING_MAX) {
                fuzz::Finding("a reply over 340 characters");
            }
        } else {
            BT_RemoteRequest request{};
            request.keyword = bytes[0];
            request.count = bytes[1];
            std::memcpy(request.arg1, bytes + 2, sizeof request.arg1);
            std::memcpy(request.arg2, bytes + 22, sizeof request.arg2);
            request.callback = &Check;
            BT_RemoteCommand(&request);
        }
        fuzz::RunCalls(OS_TASK_PERS);
        spine::DropQueued(OS_TASK_BLUETOOTH_MAIN);
    }
    BT_ConsoleResetForTest();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::InstallFatalStopHook();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 8192 || size == 0) return -1;
    g_data = data;
    g_size = size;
    fuzz::BareRun run;
    run.queues = kTasks;
    run.queue_count = 2;
    fuzz::RunBare(&Body, run);
    return 0;
}
