// Received MPT1327 codewords: decoding with correction, then the classifier
// on the information bits, and the word-block check field.
//
// Input: one byte of channel settings (bit 0 on a control channel, bit 1
// the control-channel filter, bit 2 the traffic-channel filter), then
// 8-byte codewords (a shorter tail is padded with zeros). Each codeword is
// decoded in place: a valid or corrected result must hold a check field
// that matches its information bits, a correction changes one bit or two
// adjacent bits, a refusal changes nothing. The information bits are then
// classified (from a 6-byte buffer) both as received and as corrected; a
// row returned must be a receive row whose pattern the bits match. The
// codewords' bytes as 16-bit words also go through the block check field,
// whose three-word form must equal the codeword check field. Every codeword
// that passes its check also goes through the stack's decoder and its
// receive actions (settings bit 3: the codeword-count limit switch on, at
// the count of codewords so far; bit 4: control-channel procedures
// enabled), which must leave a kind of the table or "not recognised" in the
// record, and never reassemble short data past its buffer; a fatal stop of
// an action is a finding. Each input is one kernel run with the trunked
// configuration's MPT1327 network and personality loaded; what the actions
// post to other tasks is dropped.
#include <cstdint>
#include <cstring>
#include <iterator>
#include <vector>

#include "board_run.h"
#include "fuzz_support.h"
#include "trunked_db.h"
#include "mpt1327/stack/mpt_actions.h"
#include "mpt1327/stack/mpt_common.h"
#include "mpt1327/stack/mpt_kinds.h"
#include "mpt1327/stack/mpt_personality.h"
#include "signalling/codeword/sig_codeword.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "tests/system/os_queue_drop.h"
#include "trunking/core/trk_channel_table.h"
#include "trunking/core/trk_network.h"
#include "trunking/core/trk_ops.h"
#include "trunking/core/trk_state.h"
#include "trunking/hunting/trk_candidates.h"

namespace {

void Classify(const uint8_t* bytes) {
    std::vector<uint8_t> info(bytes, bytes + 6);  // exactly 6 bytes
    const SIG_CodewordClass* row = SIG_CodewordClassify(info.data());
    if (row == nullptr) return;
    const SIG_CodewordClass* table = SIG_CodewordClassTable();
    if (row < table || row >= table + SIG_CODEWORD_CLASS_ROWS) fuzz::Finding("classifier returned no row of its table");
    if ((row->flags & SIG_CLASS_RX) == 0) fuzz::Finding("classifier returned a transmit-only row");
    for (int i = 0; i < 6; ++i) {
        if ((info[i] & row->descriptor->mask[i]) != row->descriptor->pattern[i]) {
            fuzz::Finding("classifier returned a row that does not match");
        }
    }
}

constexpr uint32_t kMptNetwork = 1;  // selection 1 of the trunked configuration
constexpr uint32_t kTasks[] = {OS_TASK_CP, OS_TASK_PERS, OS_TASK_MAP27};

// What the actions posted: taken and done without running.
void DropPosted() {
    for (uint32_t id : kTasks) {
        spine::DropQueued(id);
    }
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
    if (size > 1 << 16) return -1;
    g_data = data;
    g_size = size;
    // The decoder runs on a thread of the "MPT task"'s priority.
    fuzz::RunBare(&RunInput, fuzz::BareRun{.queues = kTasks,
                                           .queue_count = std::size(kTasks),
                                           .time_base = false,
                                           .name = "codeword"});
    return 0;
}

namespace {

void RunInput() {
    TRK_ForgetNetworkForTest();
    TRK_ChannelTableResetForTest();
    TRK_StateResetForTest();
    TRK_CandidatesResetForTest();
    MPT_ForgetPersonalityForTest();
    TRK_LoadNetworkRecord(kMptNetwork);
    TRK_SetServiceKind(TRK_PROTOCOL_MPT1327);
    MPT_LoadPersonality(kMptNetwork);
    TRK_RebuildCandidateList(0);

    fuzz::Input in(g_data, g_size);
    const uint8_t settings = in.U8();
    MPT_CommonState = MPT_Common{};
    MPT_ResetActions();
    TRK_SetOnControlChannel((settings & 1) != 0 ? 1 : 0);
    MPT_CcFilterFlag = (settings >> 1) & 1;
    MPT_TcFilterFlag = (settings >> 2) & 1;
    MPT_ResetDecoder();
    MPT_ClearDecoded();
    MPT_CommonState.limitSwitch = (settings >> 3) & 1;
    MPT_CommonState.ccProceduresEnabled = (settings >> 4) & 1;
    MPT_CommonState.frameSlotCounter = 1;

    std::vector<uint16_t> words;
    while (in.left() > 0) {
        uint8_t cw[8];
        for (uint8_t& b : cw) b = in.U8();
        for (int i = 0; i < 8; i += 2) words.push_back(static_cast<uint16_t>(cw[i] << 8 | cw[i + 1]));
        Classify(cw);

        uint8_t before[8];
        std::memcpy(before, cw, 8);
        const uint32_t result = SIG_CodewordDecode(cw);
        uint64_t diff = 0;
        for (int i = 0; i < 8; ++i) diff = diff << 8 | static_cast<uint8_t>(cw[i] ^ before[i]);
        if (result == SIG_DECODE_FAILED || result == SIG_DECODE_VALID) {
            if (diff != 0) fuzz::Finding("decoder changed a codeword it did not correct");
        } else if (result == SIG_DECODE_CORRECTED) {
            const uint64_t low = diff & (~diff + 1);
            if (diff == 0 || (diff != low && diff != (low | low << 1))) {
                fuzz::Finding("correction is neither one bit nor two adjacent bits");
            }
        } else {
            fuzz::Finding("decoder result out of range");
        }
        if (result != SIG_DECODE_FAILED) {
            if (SIG_CodewordCheckBits(cw) != (cw[6] << 8 | cw[7])) fuzz::Finding("accepted codeword fails its check");
            uint8_t again[8];
            std::memcpy(again, cw, 8);
            if (SIG_CodewordDecode(again) != SIG_DECODE_VALID) fuzz::Finding("corrected codeword not valid");
            Classify(cw);
            // Counted as the dispatcher counts slots and appended codewords.
            MPT_CommonState.slotCodewordCounter = static_cast<uint8_t>(MPT_CommonState.slotCodewordCounter + 1);
            if (MPT_CommonState.appendedExpected != 0) {
                MPT_CommonState.appendedReceived = static_cast<uint8_t>(MPT_CommonState.appendedReceived + 1);
            }
            MPT_DecodeCodeword(cw);
            const uint32_t kind = MPT_GetMessageKind();
            if (kind != MPT_KIND_NONE && (kind < 1 || kind > 44)) fuzz::Finding("decoder left a kind outside the table");
            if (MPT_CommonState.shortDataTotalBits > MPT_SHORT_DATA_BYTES * 8) {
                fuzz::Finding("short data reassembled past its buffer");
            }
            if (MPT_CommonState.appendedExpected != 0 &&
                MPT_CommonState.appendedReceived == MPT_CommonState.appendedExpected) {
                MPT_CommonState.appendedExpected = 0;
                MPT_CommonState.appendedReceived = 0;
            }
            DropPosted();
        }
        const uint16_t three[3] = {static_cast<uint16_t>(cw[0] << 8 | cw[1]), static_cast<uint16_t>(cw[2] << 8 | cw[3]),
                                   static_cast<uint16_t>(cw[4] << 8 | cw[5])};
        if (SIG_CheckWordCrc15(three, 3) != SIG_CodewordCheckBits(cw)) fuzz::Finding("block check differs from codeword check");
    }
    // Exactly the words: a read past them is caught.
    std::vector<uint16_t> block(words);
    (void)SIG_CheckWordCrc15(block.data(), static_cast<uint16_t>(block.size()));
}

}  // namespace
