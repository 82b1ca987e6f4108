// Blocks from the codeword interface's peer: the "MPT_PAI task"'s handler
// for 0x7000 messages (stream segments, insert segments, traffic segments,
// their assembly over several segments and the refusals), and the 50 ms
// tick that plays the tuned channel's content to the stack.
//
// Input: one byte of settings (bits 0-1: the channel tuned, 0 none, else
// 0x122 + the value; bits 2-3: the receiver's sync search, 0 off, 1 for
// the control-channel word, 2 for the traffic and data words, 3 for the
// control-channel word and a second word from the input's next two bytes),
// then records. A record is a length byte L and L bytes: a block from the
// peer, posted as the peer's link posts it (a heap copy the handler
// releases). L = 0 is a pause instead: the next byte's low 4 bits + 1 ticks
// of 50 ms, with the tuned channel played to the stack. A block whose type
// (its first byte) is neither a stream (2) nor a segment (3) is not sent:
// the interface stops on it by design and the link passes no other type.
//
// Checked: no fatal stop; at most four streams, four inserts and four
// traffic blocks held; the level stays in the block's -120..-57 dBm range
// or is "none"; what the interface sends the stack is a codeword, a sync
// event or a channel state; and the interface's stop releases every block
// it holds (the heap's live blocks as before its reset). Each input is one
// board run (the interface's task queue run by the body between its steps)
// with the trunked configuration's MPT1327 network and personality loaded
// (its sync words); what goes to the other tasks is dropped.
#include <cstdint>
#include <cstring>
#include <iterator>
#include <vector>

#include "board_run.h"
#include "fuzz_support.h"
#include "trunked_db.h"
#include "mpt1327/link/mpt_pai.h"
#include "mpt1327/stack/mpt_dispatch.h"
#include "mpt1327/stack/mpt_personality.h"
#include "storage/db_image.h"
#include "storage/db_memimage.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_time.h"
#include "system/os_timer.h"
#include "tools/codeplug/codeplug.h"
#include "tools/codeplug/config_image.h"
#include "trunking/core/trk_channel_table.h"
#include "trunking/core/trk_network.h"
#include "trunking/core/trk_state.h"

namespace {

constexpr uint32_t kMptNetwork = 1;  // selection 1 of the trunked configuration
constexpr uint32_t kDropped[] = {OS_TASK_MPT, OS_TASK_CP, OS_TASK_PERS, OS_TASK_MAP27};

// Takes every message of a queue: posted calls of the "MPT_PAI task" run,
// its blocks go to the handler; messages to the other tasks are dropped,
// the stack's checked for their numbers.
void Drain(uint32_t task) {
    OS_Queue* q = OS_GetTaskQueue(task);
    while (OS_MessageBlock* b = OS_QueueTake(q)) {
        auto* msg = reinterpret_cast<OS_Message*>(b + 1);
        if (task == OS_TASK_MPT_PAI) {
            if (msg->number == OS_MSG_CALL) {
                auto* call = reinterpret_cast<OS_CallMessage*>(msg);
                reinterpret_cast<OS_CallFunction*>(static_cast<uintptr_t>(call->function))(call->payload.get());
            } else {
                MPT_PaiHandleMessage(msg);
            }
        } else if (task == OS_TASK_MPT && msg->number != OS_MSG_CALL && msg->number != MPT_MSG_RX_CODEWORD &&
                   msg->number != MPT_MSG_CHANNEL_STATE && msg->number != MPT_MSG_LINK_CLEARED) {
            fuzz::Finding("the interface sent the stack a message of another kind");
        }
        OS_FreeMessage(q, msg);
    }
}

void DrainAll() {
    Drain(OS_TASK_MPT_PAI);
    for (uint32_t id : kDropped) Drain(id);
}

void Check() {
    if (MPT_PaiStreamCountForTest() > 4) fuzz::Finding("more than four streams held");
    if (MPT_PaiInsertCountForTest() > 4) fuzz::Finding("more than four inserts held");
    if (MPT_PaiTrafficCountForTest() > 4) fuzz::Finding("more than four traffic blocks held");
    const int16_t level = MPT_PaiLevelForTest();
    if (level < MPT_PAI_NO_LEVEL || level > 63 * 10 - 1200) fuzz::Finding("level outside the block's range");
}

uint32_t LiveBlocks() {
    OS_TimerFreeDeleted();
    OS_HeapStats s{};
    OS_HeapGetStats(&s);
    return s.live_count;
}

// A block as the peer's link posts it.
void PostBlock(const uint8_t* bytes, uint32_t length) {
    auto* block = static_cast<uint8_t*>(OS_Malloc(length));
    std::memcpy(block, bytes, length);
    MPT_PaiBlockMessage m{};
    m.header = OS_Message{sizeof m, MPT_MSG_PAI_BLOCK, 0};
    m.block = block;
    m.length = length;
    OS_PostMessage(OS_TASK_MPT_PAI, &m.header);
}

const uint8_t* g_data;
size_t g_size;
void RunInput();

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::InstallFatalStopHook();
    fuzz::LoadTrunkedConfiguration();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 14) return -1;
    g_data = data;
    g_size = size;
    static constexpr uint32_t kQueues[] = {OS_TASK_MPT_PAI, OS_TASK_MPT, OS_TASK_MAP27};
    fuzz::RunOnBoard(&RunInput, kQueues, std::size(kQueues));
    return 0;
}

namespace {

void RunInput() {
    TRK_ForgetNetworkForTest();
    TRK_ChannelTableResetForTest();
    TRK_StateResetForTest();
    MPT_ForgetPersonalityForTest();
    MPT_PaiForgetForTest();
    TRK_LoadNetworkRecord(kMptNetwork);
    MPT_LoadPersonality(kMptNetwork);

    fuzz::Input in(g_data, g_size);
    const uint8_t settings = in.U8();
    const uint32_t before = LiveBlocks();
    MPT_PaiTaskInit();
    OS_PostEvent(OS_TASK_MPT_PAI, MPT_MSG_RX_RESET, 0);
    Drain(OS_TASK_MPT_PAI);
    if (MPT_PaiIsActive() == 0) fuzz::Finding("the reset left the interface inactive");

    const uint16_t channel = (settings & 3) == 0 ? 0 : static_cast<uint16_t>(0x122 + (settings & 3));
    if (channel != 0) MPT_PaiTune(channel);
    switch (settings >> 2 & 3) {
        case 1: MPT_PaiStartSyncSearch(1, MPT_GetControlSyncWord(), 0); break;
        case 2: MPT_PaiStartSyncSearch(2, MPT_GetTrafficSyncWord(), MPT_GetDataSyncWord()); break;
        case 3: MPT_PaiStartSyncSearch(2, MPT_GetControlSyncWord(), in.U16()); break;
        default: break;
    }
    DrainAll();

    std::vector<uint8_t> block;
    while (in.left() > 0) {
        const uint8_t length = in.U8();
        if (length == 0) {
            const uint32_t ticks = (in.U8() & 15u) + 1;
            for (uint32_t i = 0; i < ticks; ++i) {
                OS_SleepMs(MPT_PAI_TICK_MS);
                DrainAll();
                Check();
            }
            continue;
        }
        block.assign(in.rest(), in.rest() + (length < in.left() ? length : in.left()));
        in.Skip(length);
        if (block.empty()) break;  // a length byte at the end
        if (block[0] != MPT_PAI_TYPE_STREAM && block[0] != MPT_PAI_TYPE_SEGMENT) continue;
        PostBlock(block.data(), static_cast<uint32_t>(block.size()));
        DrainAll();
        Check();
    }

    // The stop releases every block held, the timers deleted.
    MPT_PaiStop();
    DrainAll();
    if (MPT_PaiStreamCountForTest() + MPT_PaiInsertCountForTest() + MPT_PaiTrafficCountForTest() != 0) {
        fuzz::Finding("blocks held after the stop");
    }
    if (LiveBlocks() != before) fuzz::Finding("heap blocks left after the stop");
}

}  // namespace
