// Words received on the FFSK data link and the blocks the message layer
// takes from it: the link's hunt for the sync word, the byte count and the
// block words into an attached buffer of any size, then each completed block
// (0x0C25) through the message layer's checks, address filter and routing,
// and at the end one injected block of the serial command interface.
//
// Input: a settings byte (bit 0 the second sync word is accepted, bit 1 the
// receive mute, bits 2..4 the link mode, modulo 5), the attached buffer's
// size in words (0..63), then received words (two bytes each, high first).
// The link must never write outside the attached buffer (guard words behind
// it stay), and a block the message layer keeps has a count of 1..46.
#include <cstdint>
#include <cstring>
#include <vector>

#include "board_run.h"
#include "callproc/core/cp_sig_adapter.h"
#include "signalling/codeword/sig_codeword.h"
#include "signalling/codeword/sig_owner.h"
#include "signalling/ffsk/ffsk_link.h"
#include "signalling/ffsk/ffsk_msg.h"
#include "signalling/ffsk/sig_switchboard.h"
#include "system/be_bytes.h"

namespace {

constexpr uint16_t kGuard = 0xA55A;
constexpr uint32_t kMaxWords = 64;
uint16_t g_memory[kMaxWords + 8];

const uint8_t* g_data;
size_t g_size;

uint16_t g_option = 0x3B28;
const CP_SigModemOps kModem = {
    [](uint16_t, uint32_t, const uint16_t*) {},
    [] {},
    [](uint16_t, const uint16_t*) -> uint32_t { return 1; },
    [] {},
    [] {},
    [] {},
    [] {},
    [] {},
    [] {},
    []() -> uint16_t { return g_option; },
    [](uint16_t v) { g_option = v; },
    [](uint16_t, uint16_t, uint16_t) {},
    [](uint16_t, uint16_t) {},
    [](uint16_t) {},
};

// A data-message service that reads exactly the words a block's count
// covers and calls every other block a complete message for everyone.
const FMSG_DataService kService = {
    [] { return uint32_t{1}; },
    [](char* text8) { std::memcpy(text8, "12345678", 8); },
    [] { return uint16_t{0x7302}; },
    [](uint8_t) {},
    [](const uint16_t*, char*, uint32_t) {},
    [](FMSG_MsgRecord* r, const uint16_t* frame, uint32_t, uint32_t) {
        const uint16_t count = frame[0];
        if (count < 1 || count > 46) fuzz::Finding("a block outside 1..46 reached the service");
        uint32_t sum = 0;
        for (uint32_t i = 0; i <= (count + 1u) / 2u + 1u; ++i) sum += frame[i];
        std::memcpy(r->address, "********", 8);
        r->length = static_cast<uint16_t>(count);
        r->assembled = r->expected = static_cast<uint8_t>(count);
        return (sum & 1u) != 0;
    },
    [](FMSG_MsgRecord*, uint8_t, uint32_t, uint32_t, uint32_t) {},
    [](FMSG_MsgRecord*) {},
    nullptr,
    nullptr,
};

void Attach(uint16_t words) {
    uint8_t m[20] = {};
    *reinterpret_cast<OS_Message*>(m) = OS_Message{sizeof m, FFSK_MSG_ATTACH, OS_MSG_KIND_QUEUED};
    be::Put32(m + 8, OS_PtrToU32(g_memory));
    be::Put16(m + 12, words);
    FFSK_AttachBuffer(reinterpret_cast<OS_Message*>(m));
}

void TakeBlocks() {
    OS_Queue* q = OS_GetTaskQueue(OS_TASK_PERS);
    while (OS_MessageBlock* b = OS_QueueTake(q)) {
        auto* msg = reinterpret_cast<OS_Message*>(b + 1);
        FMSG_RouteMessage(msg);
        uint16_t count = 0;
        FMSG_GetFrame(&count, nullptr);
        if (count > FMSG_MAX_COUNT) fuzz::Finding("the message layer kept a count above 46");
        OS_MsgDone(q, msg->number);
    }
}

void Body() {
    fuzz::Input in(g_data, g_size);
    const uint8_t settings = in.U8();
    const uint16_t words = static_cast<uint16_t>(in.U8() % kMaxWords);
    SIG_OwnerResetForTest();
    CP_SigAdapterResetForTest();
    CP_SigSetModemOps(&kModem);
    FFSK_ResetForTest();
    FMSG_ResetForTest();
    FMSG_SetDataService(&kService);
    FMSG_SetLinkModeForTest((settings >> 2 & 7u) % 5u);
    SIG_SetType(SIG_TYPE_FFSK);
    for (uint16_t& w : g_memory) w = kGuard;
    Attach(words);
    uint8_t options[12] = {};
    *reinterpret_cast<OS_Message*>(options) = OS_Message{sizeof options, FFSK_MSG_OPTIONS, OS_MSG_KIND_QUEUED};
    options[9] = settings & 1u;
    FFSK_SetOptions(reinterpret_cast<OS_Message*>(options));
    if ((settings & 2u) != 0) FFSK_SetRxMuteOn();
    SIG_NotifyRxArmed();

    std::vector<uint16_t> last;
    while (in.left() > 0) {
        const uint16_t w = in.U16();
        const uint8_t body[4] = {0, 2, static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(w)};
        SIG_DeliverRxWords(const_cast<uint8_t*>(body));
        TakeBlocks();
        last.push_back(w);
        if (last.size() > 24) last.erase(last.begin());
    }
    for (uint32_t i = words; i < kMaxWords + 8; ++i) {
        if (g_memory[i] != kGuard) fuzz::Finding("the link wrote past the attached buffer");
    }
    if (!last.empty()) {
        std::vector<uint16_t> inject(last.begin() + 1, last.end());  // exactly the words there are
        const uint16_t count = last[0] % 64;
        if ((count + 1u) / 2u <= inject.size()) FMSG_InjectBlock(inject.data(), count, 1, 2, 0, 0, 0);
    }
    CP_SigSetModemOps(nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::InstallFatalStopHook();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return -1;
    g_data = data;
    g_size = size;
    fuzz::RunOnBoard(Body);
    return 0;
}
