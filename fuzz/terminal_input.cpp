// The data-terminal protocol's receive side on any bytes: blocks as the
// "MAP27 task" hands them over in message 0x6000.
//
// Input: one settings byte, then blocks, each a length byte and that many
// bytes (a length past the input's end takes what is left).
//   bit 0  address format 2 (24-bit addresses), else prefix and ident
//   bit 1  the provider has capability bit 4 (terminal data blocks)
//   bit 2  a terminal data call is in progress
//   bit 3  the link is down (only trace blocks leave)
//   bit 4  the protocol is disabled
//   bit 5  both trace options are on
// Findings: a fatal stop, a read or write outside a received block or a
// built message (AddressSanitizer; each block is a heap block of its own
// length), a received block that is not freed, a message to the terminal
// while the link is down, an error reply that is not 0xB4 with reason 1..4.
// Each input is one kernel run with the trunked configuration loaded.
#include <cstdint>
#include <cstring>
#include <iterator>
#include <vector>

#include "board_run.h"
#include "trunked_db.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_ptr32.h"
#include "system/os_task.h"
#include "tests/system/os_queue_drop.h"
#include "trunked_app/map27/map27_task.h"
#include "trunking/core/trk_channel_table.h"
#include "trunking/core/trk_network.h"
#include "trunked_app/trkapp_binding.h"
#include "trunked_app/trkapp_netcache.h"
#include "trunked_app/trkapp_options.h"
#include "trunked_app/trkapp_terminal.h"

namespace {

constexpr uint32_t kTasks[] = {OS_TASK_PERS, OS_TASK_CP, OS_TASK_MPT, OS_TASK_MAP27};
constexpr size_t kMaxInput = 4096;

std::vector<uint8_t> g_images[2];
const uint8_t* g_data;
size_t g_size;

void BuildImages() {
    for (uint32_t format = 0; format < 2; ++format) {
        g_images[format] = fuzz::TrunkedImage([format](codeplug::Config& config) {
            for (uint32_t entry = 0; entry < 2; ++entry) {
                config.tables[1][0x73].cells[{0x00, entry}] = {format == 1 ? 6u : 0u};
            }
        });
    }
}

// Slot 4: the block's data copy belongs to the provider.
uint32_t Slot4(const void* arg) {
    const auto* b = static_cast<const uint8_t*>(arg);
    OS_Free(OS_U32ToPtr<uint8_t>(be::Get32(b + 28)));
    return 0;
}

const TRKAPP_RequestOps kOps = [] {
    TRKAPP_RequestOps t{};
    t.op[4] = &Slot4;
    return t;
}();

bool g_linkDown;

// What the "MAP27 task" was given; the other queues are emptied.
void Drain() {
    OS_Queue* q = OS_GetTaskQueue(OS_TASK_MAP27);
    while (OS_MessageBlock* b = OS_QueueTake(q)) {
        auto* msg = reinterpret_cast<OS_Message*>(b + 1);
        if (msg->number == MAP27_MSG_DATA || msg->number == MAP27_MSG_TRUNK_BLOCK) {
            auto* m = reinterpret_cast<MAP27_BlockMessage*>(msg);
            const uint8_t* p = m->block.get();
            if (msg->number == MAP27_MSG_DATA) {
                if (g_linkDown) fuzz::Finding("a message to the terminal while the link is down");
                if (m->length >= 1 && p[0] == 0xB4 && (m->length != 2 || p[1] < 1 || p[1] > 4)) {
                    fuzz::Finding("an error reply other than 0xB4 with reason 1..4");
                }
            }
            OS_Free(m->block.get());
        }
        OS_MsgDone(q, msg->number);
    }
    for (uint32_t task : {OS_TASK_PERS, OS_TASK_CP, OS_TASK_MPT}) spine::DropQueued(task);
}

void RunInput() {
    fuzz::Input in(g_data, g_size);
    const uint8_t settings = in.U8();
    TRKAPP_NetCacheResetForTest();
    TRKAPP_ResetOptionsForTest();
    TRKAPP_TerminalResetForTest();
    // The application selects its network before the terminal link opens:
    // the identity query reads the selected network's record.
    // (Each input boots a new heap: what the last one loaded is forgotten.)
    TRK_ForgetNetworkForTest();
    TRK_ChannelTableResetForTest();
    TRK_LoadNetworkRecord(0);
    TRKAPP_OptionsRecord o{};
    o.capabilities = (settings & 0x02) != 0 ? 0x10 : 0;
    o.callSetupAllowed = 1;
    o.maxStatus = 31;
    o.maxTextSize = 704;
    o.maxDataBits = 1000;
    o.netOptionB4 = (settings & 0x20) != 0 ? 1 : 0;
    o.netOptionOther = o.netOptionB4;
    o.requestOps = static_cast<const void*>(&kOps);
    TRKAPP_InstallOptions(&o);
    Drain();
    g_linkDown = (settings & 0x08) != 0;
    TRKAPP_SetTerminalLinkForTest(g_linkDown ? 0 : 1, 0);
    TRKAPP_SetTerminalEnabled((settings & 0x10) != 0 ? 0 : 1);
    if ((settings & 0x04) != 0) {
        // A caller address with flag bit 3 starts a terminal data call.
        uint8_t caller[12] = {};
        caller[8] = 0x08;
        TRKAPP_OnTerminalCallerAddress(caller);
        Drain();
    }

    while (in.left() > 0) {
        size_t n = in.U8();
        if (n > in.left()) n = in.left();
        OS_HeapStats before{};
        OS_HeapGetStats(&before);
        uint8_t* block = n == 0 ? nullptr : static_cast<uint8_t*>(OS_Malloc(static_cast<uint32_t>(n)));
        if (block != nullptr) std::memcpy(block, in.rest(), n);
        in.Skip(n);
        MAP27_BlockMessage m{};
        m.header = OS_Message{sizeof m, MAP27_MSG_RECEIVED, OS_MSG_KIND_QUEUED};
        m.block = block;
        m.length = static_cast<uint32_t>(n);
        TRKAPP_HandleTerminalMessage(&m.header);
        Drain();
        OS_HeapStats after{};
        OS_HeapGetStats(&after);
        // The request clients may keep a record of their own; a received
        // block is never among what is left.
        if (block != nullptr && after.live_count > before.live_count + 4) {
            fuzz::Finding("heap blocks are left after a received block");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::InstallFatalStopHook();
    BuildImages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kMaxInput) return -1;
    g_data = data;
    g_size = size;
    fuzz::LoadDatabaseImage(g_images[size > 0 ? data[0] & 1 : 0]);
    fuzz::RunBare(&RunInput, fuzz::BareRun{.queues = kTasks, .queue_count = std::size(kTasks), .name = "pers"});
    return 0;
}
