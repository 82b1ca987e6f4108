// Tier III request entry points in a boot with virtual time on the trunked
// configuration's Tier III site: the operations queue their jobs, the
// "CP task" runs the queue, and the completions act on call control, the
// outgoing procedures and the trunked application's posts.
#include "dmr_tier3/procedures/t3_requests.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "dmr/services/dmr_svc_data.h"
#include "dmr_tier3/procedures/t3_call_control.h"
#include "dmr_tier3/procedures/t3_idle.h"
#include "dmr_tier3/procedures/t3_incoming.h"
#include "dmr_tier3/procedures/t3_outgoing.h"
#include "dmr_tier3/procedures/t3_uplink.h"
#include "dmr_tier3/procedures/t3_uplink_send.h"
#include "dmr_tier3/pdu/t3_data.h"
#include "dmr_tier3/pdu/t3_position.h"
#include "dmr_tier3/procedures/t3_ops.h"
#include "dmr_tier3/procedures/t3_payload.h"
#include "dmr_tier3/procedures/t3_payload_fsm.h"
#include "pers/pers_requests.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_ptr32.h"
#include "system/util_standin_log.h"
#include "tests/dmr_tier3/procedures/t3_cc_support.h"
#include "trunking/core/trk_network.h"
#include "trunking/core/trk_options.h"
#include "trunking/core/trk_paced.h"
#include "trunked_app/dial/trkapp_call_request.h"
#include "trunked_app/trkapp_requests.h"

namespace t3_requests_test {

namespace {

using cctest::Posts;

// The called unit in most of these tests. It is an ordinary unit address, so at level 3 the
// transmit interrupt stays permitted for it, unlike for the special targets near 0xFFFFFF.
constexpr uint32_t kPeer = 0x000777;

// Outcome codes in the order the listener heard them. OnSite clears the list before each body, so
// an empty list means that no outcome has been reported so far in this boot.
std::vector<uint32_t> g_outcomes;
void Outcome(uint32_t code) { g_outcomes.push_back(code); }

// Returns the first big-endian word of the post of this kind. The buffer starts zeroed, so a
// returned 0 does not by itself prove that anything was posted; callers check the count from Posts
// as well.
uint32_t LastPost(TRKAPP_PostKind kind) {
    uint8_t r[TRKAPP_POST_MAX_SIZE] = {};
    Posts(kind, r);
    return be::Get32(r);
}

// Builds a unit call to kPeer. The address is given twice, in the address part and as target, and
// its format is taken from the radio's own address, so this must run inside a boot where the own
// address is set up.
T3_CallRequest VoiceRequest(uint16_t flags = 0) {
    T3_CallRequest r{};
    r.kind = T3_REQ_UNIT;
    r.address.unit.format = TRK_GetOwnAddress().format;
    r.address.unit.address = kPeer;
    r.target = kPeer;
    r.flags = flags;
    return r;
}

// Puts the modules these tests touch back to their starting state. OnSite calls it on both sides
// of the body, so neither leftovers from before nor the body's own changes carry over into another
// case.
void Forget() {
    T3_CallControlForgetForTest();
    T3_OutgoingForgetForTest();
    T3_IncomingForgetForTest();
    T3_ForgetIdleForTest();
    T3_UplinkSendForgetForTest();
    T3_RequestsForgetForTest();
    T3_CallFsmForgetForTest();
    T3_SetTxInterruptRunningForTest(false);
    T3_SetTxInterruptFlags(0, 0);
    DMR_SvcDataResetForTest();
}

// Call control in `state` with the random access open and the outcome
// listener set; the queue runs when the "CP task" does.
template <typename Body>
drvtest::Result OnSite(uint32_t state, Body body, uint32_t level = 3) {
    // The body is captured by reference. That holds because Boot has run it by the time it returns
    // the result, while OnSite's parameter is still alive.
    return cctest::Boot([state, &body] {
        g_outcomes.clear();
        // The reset has to come before the set-up below, because it clears call control and would
        // otherwise wipe out the state forced for the test.
        Forget();
        T3_RandomAccessOpen();
        T3_RegisterCallOutcomeListener(Outcome);
        T3_ForceCallStateForTest(state);
        // Posts and the error log are cleared last, so the counts a body checks cover only what
        // the body caused and not what the set-up did.
        TRKAPP_PostsResetForTest();
        STANDIN_Reset();
        body();
        // A body may end with its procedure still running. The procedure is cancelled first, then
        // the calls waiting for the "CP task" are run, and only then is the random access closed
        // and the state forgotten.
        T3_CancelProcedure();
        drvtest::RunCalls(OS_TASK_CP);
        T3_RandomAccessClose();
        Forget();
    }, level, true);
}

// Lets 10 ms of virtual time pass, in which the "CP task" takes the queued jobs. Tests check once
// before and once after this call to tell what the submission does from what the completion does.
void RunQueue() { cctest::WaitMs(10); }

// ---- the voice request

TEST(T3Requests, VoiceRequestWhileADataExchangeHoldsTheRadioIsRefused) {
    const auto r = OnSite(T3_CS_INACTIVE, [] {
        // The refusal the "PERS task" expects, as its own sender builds it.
        PERS_SendMsg1C70(4, 2, 0, 1, 1, 1);
        std::vector<uint8_t> expected;
        // Taking the message also removes it from the task's queue, so the one collected after the
        // request can only come from the refusal. The whole message is kept, header included, with
        // the length read from its header.
        drvtest::TakeMessages(OS_TASK_PERS, [&](OS_Message* m) {
            const auto* p = reinterpret_cast<const uint8_t*>(m);
            expected.assign(p, p + m->length);
        });
        ASSERT_FALSE(expected.empty());

        DMR_SvcDataSetBusyForTest(1);
        const T3_CallRequest request = VoiceRequest();
        T3_RequestOps.op[T3_REQ_VOICE](&request);
        EXPECT_EQ(T3_GetCallState(), T3_CS_INACTIVE);  // nothing until the job runs
        RunQueue();

        std::vector<std::vector<uint8_t>> sent;
        drvtest::TakeMessages(OS_TASK_PERS, [&](OS_Message* m) {
            // Other messages for this task are skipped here, so the count below covers the refusal
            // message alone.
            if (m->number != PERS_MSG_1C70) return;
            const auto* p = reinterpret_cast<const uint8_t*>(m);
            sent.emplace_back(p, p + m->length);
        });
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0], expected);
        // The refusal gives the same outcome 3 as a call request outside "Inactive", but here call
        // control stays "Inactive" and no procedure is started.
        EXPECT_EQ(g_outcomes, std::vector<uint32_t>{3});
        EXPECT_EQ(T3_GetCallState(), T3_CS_INACTIVE);
        EXPECT_FALSE(T3_IsProcedureRunning());
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

TEST(T3Requests, AcceptedVoiceRequestGoesOutgoingAndHandsItsRequestToTheRandomAccess) {
    const auto r = OnSite(T3_CS_INACTIVE, [] {
        T3_CallRequest request = VoiceRequest(0x42);
        T3_RequestOps.op[T3_REQ_VOICE](&request);
        request.target = 0;  // the queue works on its own copy
        // With a null buffer of size 0 the helper only counts the submitted jobs and copies no
        // argument out.
        EXPECT_EQ(T3_RequestJobsForTest(T3_REQ_VOICE, nullptr, 0), 1u);
        EXPECT_EQ(T3_GetCallState(), T3_CS_INACTIVE);
        // Submitting alone must not touch the random access. The C_RAND becomes pending only once
        // the job has completed and the procedure runs.
        EXPECT_FALSE(T3_IsRandomAccessPending());
        RunQueue();
        EXPECT_EQ(T3_GetCallState(), T3_CS_OUTGOING);
        EXPECT_TRUE(T3_IsProcedureRunning());
        EXPECT_TRUE(T3_IsRandomAccessPending());
        EXPECT_EQ(T3_GetProcedureRecord()->target, kPeer);
        // 0x42 is 0x40 + 0x02, and bit 6 is the 0x40 part, so the getter must give 1.
        EXPECT_EQ(T3_GetGrantFlagsBit6(), 1);  // flags 0x42 kept for the grant
        EXPECT_TRUE(g_outcomes.empty());
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// The trunked application hands slots 0 and 1 of the table it is bound to
// its own 60-byte call block (target block, flags word at 52, option byte
// and priority): a dialled unit, a talkgroup and a PSTN number reach the
// procedures with their address kind, target and flags, so the C_RAND names
// the called party and not the default gateway.
TEST(T3Requests, TheApplicationsCallBlockReachesTheProceduresWithItsKindAndTarget) {
    struct Row {
        const char* what;
        uint32_t slot;
        uint32_t addressKind;
        uint32_t value;      // kind 1: the packed 24-bit address
        const char* digits;  // kinds 3 and 5
        uint16_t flags;
        uint32_t serviceKind;
        uint32_t target;
    };
    // Expected service kinds are 0 for the plain unit and PSTN calls, 1 for the talkgroup row with
    // 0x40 in its flags, and 2 for the packet data slot. A dialled number has no 24-bit address of
    // its own, so the PSTN row expects the gateway address as the procedure's target while the
    // digits travel in the address part.
    const Row rows[] = {
        {"unit 1002", T3_REQ_VOICE, 1, 0x0003EA, "", 0x0000, 0, 0x0003EA},
        {"talkgroup 9, priority 2", T3_REQ_VOICE, 1, 0x000009, "", 0x0042, 1, 0x000009},
        {"PSTN number", T3_REQ_VOICE, 3, 0, "0123456", 0x0000, 0, T3_GW_PSTN},
        {"data call to unit 1002", T3_REQ_PACKET_DATA, 1, 0x0003EA, "", 0x0000, 2, 0x0003EA},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const auto r = OnSite(T3_CS_INACTIVE, [&row] {
            TRKAPP_CallRequest request{};
            request.addressKind = row.addressKind;
            if (row.addressKind == 1) {
                request.address.trunked.format = 2;
                request.address.trunked.value = row.value;
            } else {
                const uint32_t n = static_cast<uint32_t>(std::strlen(row.digits));
                request.address.digits.count = static_cast<uint8_t>(n);
                for (uint32_t i = 0; i < n; ++i) {
                    const uint8_t d = static_cast<uint8_t>(row.digits[i] - '0');
                    // Two digits share a byte, the first in the high half: "0123456" becomes 0x01,
                    // 0x23, 0x45, 0x60. Or-ing the halves in relies on the request having been
                    // zeroed above.
                    request.address.digits.packed[i / 2] |= static_cast<uint8_t>(i % 2 == 0 ? d << 4 : d);
                }
            }
            // The block as TRKAPP_SendCallRequest writes it.
            uint8_t block[TRKAPP_BLK_CALL_SIZE] = {};
            TRKAPP_PutTargetBlock(&request, block);
            be::Put16(block + TRKAPP_REQ_TARGET_SIZE, row.flags);
            // The option byte at 54 and the priority word at 56 complete the 60-byte block. The
            // expectations below do not look at either of them.
            block[54] = 0x40;
            be::Put32(block + 56, 1);
            T3_AppRequestOps.op[row.slot](block);

            uint8_t copied[sizeof(T3_CallRequest)] = {};
            // The argument is read back before the queue runs, so a wrong conversion shows up
            // here, apart from any mistake made later by the procedure.
            ASSERT_EQ(T3_RequestJobsForTest(row.slot, copied, sizeof copied), 1u);
            // Copied rather than cast, because a plain byte buffer need not have the alignment the
            // record requires.
            T3_CallRequest seen;
            std::memcpy(&seen, copied, sizeof seen);
            EXPECT_EQ(seen.kind, row.addressKind);
            EXPECT_EQ(seen.flags, row.flags);
            if (row.addressKind == 1) {
                EXPECT_EQ(seen.target, row.value);
            } else {
                // The converted record holds one digit per byte, so the packed 0x01, 0x23 must
                // come back as 0, 1, 2, 3. With seven digits, the count keeps the unused low half
                // of the last byte from being read as an eighth.
                ASSERT_EQ(static_cast<size_t>(seen.address.number.count), std::strlen(row.digits));
                for (uint32_t i = 0; i < seen.address.number.count; ++i) {
                    EXPECT_EQ(seen.address.number.digits[i], static_cast<uint8_t>(row.digits[i] - '0')) << i;
                }
            }
            RunQueue();
            EXPECT_EQ(T3_GetCallState(), T3_CS_OUTGOING);
            ASSERT_TRUE(T3_IsProcedureRunning());
            EXPECT_EQ(T3_GetProcedureRecord()->kind, row.serviceKind);
            EXPECT_EQ(T3_GetProcedureRecord()->target, row.target);
            EXPECT_TRUE(g_outcomes.empty());
            EXPECT_FALSE(cctest::Reported(T3_ERR_UL_LONG_KIND));
            EXPECT_FALSE(cctest::Reported(T3_ERR_UL_TARGET_KIND));
        });
        EXPECT_FALSE(r.fatal) << r.code;
    }
}

// The application's other request blocks, big-endian images as the trunked
// application's converters write them, reach the Tier III requests with the
// members their actions read: each slot's converted record builds the
// C_RAND its Parts give (service kind, options, target; the status's low
// bits as appended blocks). Read in the Tier III record's own layout, a
// status went to 0xFFFEC7, short data to 0xFFFEC7 and a short status to 0
// with error 675.
namespace appblocks {

// The head of most blocks: the target block of a unit (address kind 1,
// format 2, value) and the flags word at 52.
void Head(uint8_t* b, uint32_t value, uint16_t flags) {
    // Offsets are relative to the pointer passed in, so a block whose target part starts later is
    // filled by passing a shifted pointer. Bytes 0 to 7 are left as the caller had them. The
    // address fills a 32-bit word: 0x0003EA is stored as 00 00 03 EA.
    be::Put32(b + 8, 1);
    be::Put32(b + 12, 2);
    be::Put32(b + 16, value);
    be::Put16(b + 52, flags);
}
// The data part at 56: kind, bytes, count at +180, used bits at +182.
void DataPart(uint8_t* b, uint32_t kind, const std::vector<uint8_t>& data, uint16_t used) {
    // The count at 236 and the used bits at 238 are the +180 and +182 counted from 56. The bytes
    // start at 60, which leaves room for 176 before they would run into the count; the length is
    // not checked here.
    be::Put32(b + 56, kind);
    std::memcpy(b + 60, data.data(), data.size());
    be::Put16(b + 236, static_cast<uint16_t>(data.size()));
    be::Put16(b + 238, used);
}

// Sends one application block through the given slot and returns the record the conversion made of
// it. Earlier submissions are forgotten first, so the count of 1 and the copied argument belong to
// this call. The queue is not run, so only the conversion is exercised.
T3_CallRequest Converted(uint32_t slot, const uint8_t* block) {
    T3_RequestsForgetForTest();
    T3_AppRequestOps.op[slot](block);
    uint8_t copied[sizeof(T3_CallRequest)] = {};
    EXPECT_EQ(T3_RequestJobsForTest(slot, copied, sizeof copied), 1u) << slot;
    T3_CallRequest r;
    std::memcpy(&r, copied, sizeof r);
    return r;
}

}  // namespace appblocks

TEST(T3Requests, TheApplicationsRequestBlocksBuildTheirRequestsToTheTarget) {
    using namespace appblocks;
    struct Row {
        const char* what;
        uint32_t slot;
        // Plain function pointers, so the lambdas in the rows must not capture anything.
        void (*fill)(uint8_t* block);
        void (*build)(const T3_CallRequest*, T3_RandomAccessFields*);
        uint8_t serviceKind, options, appended;
        uint32_t target;
    };
    // A status is split over two fields: 5 gives options 5 / 4 = 1 and appended blocks 5 % 4 = 1,
    // while 9 gives 2 and 1, with 0x40 added for the group, hence 0x42. The poll rows write their
    // fields directly because their address sits at offset 4. In the report request row Head comes
    // first, since the sub-kind word then overwrites the flags at 52. The diversion expects
    // 0xFFFEC7 as target, not the unit diverted to.
    const Row rows[] = {
        {"status 5 to unit 1002", T3_REQ_STATUS, [](uint8_t* b) { Head(b, 0x0003EA, 0); b[54] = 5; },
         T3_BuildStatusRequest, 7, 1, 1, 0x0003EA},
        {"status 9 to group 9", T3_REQ_STATUS, [](uint8_t* b) { Head(b, 0x000009, 0x0040); b[54] = 9; },
         T3_BuildStatusRequest, 7, 0x42, 1, 0x000009},
        {"data message to 1002", T3_REQ_SHORT_DATA,
         [](uint8_t* b) { Head(b, 0x0003EA, 0); DataPart(b, 4, {0x47, 0x48, 0x49, 0x4A}, 8); },
         T3_BuildShortDataRequest, 4, 0, 0, 0x0003EA},
        {"short status kind 2 to 1002", T3_REQ_POLL,
         [](uint8_t* b) { be::Put32(b, 2); be::Put32(b + 4, 0x0003EA); be::Put32(b + 8, 1); be::Put32(b + 12, 1); },
         T3_BuildPollRequest, 6, 2, 0, 0x0003EA},
        {"short status kind 10 to 1002", T3_REQ_POLL,
         [](uint8_t* b) { be::Put32(b, 2); be::Put32(b + 4, 0x0003EA); be::Put32(b + 8, 27); },
         T3_BuildPollRequest, 6, 10, 0, 0x0003EA},
        {"second-address request to 1002", T3_REQ_SHORT_DATA_REPORT,
         [](uint8_t* b) {
             Head(b, 0x0003EA, 0);
             be::Put32(b + 56, 1);
             be::Put32(b + 60, 2);
             be::Put32(b + 64, 0x0003EB);
         },
         T3_BuildShortDataReportRequest, 4, 0, 0, 0x0003EA},
        {"report request sub-kind 1 to 1002", T3_REQ_MAKER_SERVICE,
         [](uint8_t* b) { Head(b, 0x0003EA, 0); be::Put32(b + 52, 1); },
         T3_BuildMakerServiceRequest, 12, 20, 0, 0x0003EA},
        {"modification: divert to 1002", T3_REQ_DIVERSION,
         [](uint8_t* b) { be::Put32(b, 0); b[4] = 0x02; Head(b + 16, 0x0003EA, 0); },
         T3_BuildDiversionRequest, 8, 16 + 8, 0, 0xFFFEC7},
    };
    // Call control is stopped, a state in which the queue takes no jobs. The converted record can
    // still be read back, and each builder is called directly on it, so no row starts a procedure
    // that could disturb the next.
    const auto r = OnSite(T3_CS_STOPPED, [&rows] {
        for (const Row& row : rows) {
            SCOPED_TRACE(row.what);
            // Zeroed afresh for each row, because the fill functions write only the fields they
            // need and the conversion reads the others as 0.
            uint8_t block[256] = {};
            row.fill(block);
            const T3_CallRequest request = Converted(row.slot, block);
            T3_RandomAccessFields f{};
            row.build(&request, &f);
            EXPECT_EQ(f.serviceKind, row.serviceKind);
            EXPECT_EQ(f.serviceOptions, row.options);
            EXPECT_EQ(f.appendedBlocks, row.appended);
            EXPECT_EQ(f.target, row.target);
        }
        // Checked once after the loop, so one report from any of the rows is enough to fail the
        // test.
        EXPECT_FALSE(cctest::Reported(T3_ERR_UL_POLL_SUBKIND));
        EXPECT_FALSE(cctest::Reported(T3_ERR_UL_TARGET_KIND));
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// The data that travels with a request: short data's bytes and count (packed
// decimal digits one a byte), the short-data report's words, the diversion's
// flags, the answer block as the core event's kind and channel word, and a
// terminal data call's block as the data transfer's request with the
// caller's data.
TEST(T3Requests, TheApplicationsBlocksCarryTheirData) {
    using namespace appblocks;
    const auto r = OnSite(T3_CS_STOPPED, [] {
        uint8_t block[256] = {};
        Head(block, 0x0003EA, 0x0002);
        DataPart(block, 4, {'G', 'H', 'I'}, 8);
        T3_CallRequest q = Converted(T3_REQ_SHORT_DATA, block);
        EXPECT_EQ(q.kind, T3_REQ_UNIT);
        EXPECT_EQ(q.flags, 0x0002);
        EXPECT_EQ(q.dataKind, 4u);
        // The bytes are not packed decimal here, so the count passes through unchanged: three
        // bytes stay three, with 8 bits used in the last.
        ASSERT_EQ(q.dataCount, 3u);
        EXPECT_EQ(std::memcmp(q.data, "GHI", 3), 0);
        EXPECT_EQ(q.lastByteBits, 8);

        // Five digits in three bytes, the last byte's low half unused.
        DataPart(block, T3_DK_DIGITS, {0x12, 0x34, 0x50}, 4);
        q = Converted(T3_REQ_SHORT_DATA, block);
        // The block counts bytes but the record counts digits: three bytes hold six half-bytes,
        // and since only 4 bits of the last byte are used, five digits remain.
        ASSERT_EQ(q.dataCount, 5u);
        EXPECT_EQ(std::vector<uint8_t>(q.data, q.data + 5), (std::vector<uint8_t>{1, 2, 3, 4, 5}));

        // The different blocks use the same offsets for different fields, so leftovers from the
        // previous block would be read as part of this one.
        std::memset(block, 0, sizeof block);
        Head(block, 0x0003EA, 0);
        be::Put32(block + 64, 0x0003EB);
        be::Put32(block + 108, 5);
        be::Put32(block + 112, 0x21);
        q = Converted(T3_REQ_SHORT_DATA_REPORT, block);
        EXPECT_EQ(q.target, 0x0003EAu);
        // The words change their order on the way: the one at 108 becomes word 0, the address at
        // 64 becomes word 1 and the one at 112 becomes word 2.
        EXPECT_EQ(q.reportWords[0], 5u);
        EXPECT_EQ(q.reportWords[1], 0x0003EBu);
        EXPECT_EQ(q.reportWords[2], 0x21u);

        std::memset(block, 0, sizeof block);
        // This block has no target part as Head writes it: the address stands at 4 and the
        // selector word at 8, and they arrive in the service form of the address.
        be::Put32(block + 4, 0x0003EA);
        be::Put32(block + 8, 1);
        q = Converted(T3_REQ_PRESET_STATUS, block);
        EXPECT_EQ(q.address.service.address, 0x0003EAu);
        EXPECT_EQ(q.address.service.selector, 1);

        std::memset(block, 0, sizeof block);
        be::Put32(block, 1);
        block[4] = 0x1E;
        // The target part starts at 16 in this block, after the mode word and the flags byte, so
        // its address kind lands at 24 and the address at 32.
        Head(block + 16, 0x0003EA, 0);
        q = Converted(T3_REQ_DIVERSION, block);
        EXPECT_EQ(q.diversion.mode, 1u);
        EXPECT_EQ(q.diversion.flags, 0x1E);
        EXPECT_EQ(q.diversion.to.kind, T3_REQ_UNIT);
        EXPECT_EQ(q.diversion.to.address.unit.address, 0x0003EAu);

        std::memset(block, 0, sizeof block);
        be::Put32(block, 1);
        be::Put16(block + 4, 0x4002);
        // Done by hand instead of through Converted, because this slot's argument is a
        // T3_CoreEventRequest and not a T3_CallRequest.
        T3_RequestsForgetForTest();
        T3_AppRequestOps.op[T3_REQ_CORE_EVENT](block);
        T3_CoreEventRequest e{};
        ASSERT_EQ(T3_RequestJobsForTest(T3_REQ_CORE_EVENT, reinterpret_cast<uint8_t*>(&e), sizeof e), 1u);
        EXPECT_EQ(e.kind, 1u);
        EXPECT_EQ(e.channelWord, 0x4002);

        // The application's heap copy of the data goes with the block.
        auto* data = static_cast<uint8_t*>(OS_Malloc(5));
        std::memset(block, 0, sizeof block);
        be::Put32(block, 2);
        be::Put32(block + 4, 0x0003EA);
        be::Put32(block + 8, 1);
        be::Put16(block + 12, 0x0102);
        block[14] = 8;
        be::Put16(block + 24, 5);
        // The block carries the data's address as a 32-bit word and its length separately at 24.
        be::Put32(block + 28, OS_PtrToU32(data));
        T3_RequestsForgetForTest();
        T3_AppRequestOps.op[T3_REQ_DATA_MESSAGE](block);
        T3_DataRequest d{};
        ASSERT_EQ(T3_RequestJobsForTest(T3_REQ_DATA_MESSAGE, reinterpret_cast<uint8_t*>(&d), sizeof d), 1u);
        EXPECT_EQ(d.destination, 0x0003EAu);
        EXPECT_EQ(d.mode, 1u);
        EXPECT_EQ(d.format, 0x0102);
        EXPECT_EQ(d.options, 8);
        // The pointer itself is compared, not the contents: the conversion must pass on the same
        // heap block and not make another copy.
        EXPECT_EQ(d.data.get(), data);
        EXPECT_EQ(d.length, 5u);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// A call request that cannot start: outside "Inactive" the application is
// told the call ended, and the listeners hear outcome 3.
TEST(T3Requests, CallRequestOutsideInactiveReportsOutcome3) {
    const auto r = OnSite(T3_CS_PAYLOAD, [] {
        const T3_CallRequest request = VoiceRequest();
        // One unit request serves all three slots, since this refusal depends on the call state
        // and not on the service asked for.
        for (uint32_t slot : {T3_REQ_VOICE, T3_REQ_PACKET_DATA, T3_REQ_STATUS}) {
            SCOPED_TRACE(slot);
            // Outcomes and posts add up over a boot, so both are cleared for each slot to keep the
            // expected counts at one.
            g_outcomes.clear();
            TRKAPP_PostsResetForTest();
            T3_RequestOps.op[slot](&request);
            RunQueue();
            // Calls waiting for the "PERS task" are run before the posts are counted, so that an
            // end notice delivered through that task is included.
            drvtest::RunCalls(OS_TASK_PERS);
            EXPECT_EQ(g_outcomes, std::vector<uint32_t>{3});
            EXPECT_EQ(Posts(TRKAPP_POST_CALL_END), 1u);
            EXPECT_EQ(T3_GetCallState(), T3_CS_PAYLOAD);
            EXPECT_FALSE(T3_IsProcedureRunning());
        }
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// ---- cancel

TEST(T3Requests, CancelWhileInactiveStillReportsTheEndBothSlotsAlike) {
    // Each slot gets a boot of its own, so the second cancel cannot profit from anything the first
    // one left behind.
    for (uint32_t slot : {T3_REQ_CANCEL, T3_REQ_CANCEL_2}) {
        SCOPED_TRACE(slot);
        const auto r = OnSite(T3_CS_INACTIVE, [slot] {
            T3_RequestOps.op[slot](nullptr);
            EXPECT_TRUE(g_outcomes.empty());
            RunQueue();
            // A cancel reports outcome 2, which sets it apart from the 3 given for a request that
            // could not start. It is reported even though there was no call to end.
            EXPECT_EQ(g_outcomes, std::vector<uint32_t>{2});
            EXPECT_EQ(Posts(TRKAPP_POST_ADDRESS_EVENT), 1u);
            EXPECT_EQ(Posts(TRKAPP_POST_SERVICE_EVENT), 1u);
            EXPECT_EQ(LastPost(TRKAPP_POST_SERVICE_EVENT), 10u);
            EXPECT_EQ(T3_GetCallState(), T3_CS_INACTIVE);
        });
        EXPECT_FALSE(r.fatal) << r.code;
    }
}

TEST(T3Requests, CancelInPayloadGivesUpTheCall) {
    // An interrupt in progress counts as part of the call, so both states must lead to the same
    // loss reason.
    for (uint32_t state : {T3_CS_PAYLOAD, T3_CS_TX_INTERRUPT}) {
        SCOPED_TRACE(state);
        const auto r = OnSite(state, [] {
            T3_RequestOps.op[T3_REQ_CANCEL](nullptr);
            RunQueue();
            EXPECT_EQ(T3_GetLossReason(), 1u) << "the call abandoned";
            // The cancel path for "Inactive" would have put a 2 here. In a call, the loss reason
            // is set instead and the listeners have heard nothing yet.
            EXPECT_TRUE(g_outcomes.empty());
        });
        EXPECT_FALSE(r.fatal) << r.code;
    }
}

// The cancel's completion in "Outgoing" hands the cancel to the procedure
// the voice request started (which asks the site to drop the request).
TEST(T3Requests, CancelInOutgoingCancelsTheProcedure) {
    const auto r = OnSite(T3_CS_INACTIVE, [] {
        // "Outgoing" is reached through a real request rather than forced, because a forced state
        // would have no running procedure for the cancel to act on.
        const T3_CallRequest request = VoiceRequest();
        T3_RequestOps.op[T3_REQ_VOICE](&request);
        RunQueue();
        ASSERT_TRUE(T3_IsProcedureRunning());
        // Checked before as well as after, so that the change can be put down to the cancel.
        EXPECT_FALSE(T3_ProcedureTimeoutDone());
        // The completion is called directly, without going through the slot and the queue. What it
        // hands to the "CP task" still has to be run before the procedure shows the cancel.
        T3_OnCancelJob(nullptr);
        drvtest::RunCalls(OS_TASK_CP);
        EXPECT_TRUE(T3_ProcedureTimeoutDone());
        EXPECT_EQ(Posts(TRKAPP_POST_ADDRESS_EVENT), 0u);  // not the "Inactive" answer
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// ---- transmit requests

TEST(T3Requests, TalkInPayloadOnAnotherChannelsSlotAsksForMode2) {
    const auto r = OnSite(T3_CS_PAYLOAD, [] {
        struct Row {
            uint32_t kind, result, modeRequests;
        };
        // Result 0 goes with one mode request and result 1 with none. Talk and call control are
        // taken; cancel and the kind 0x10 are refused.
        const Row rows[] = {{T3_TX_TALK, 0, 1}, {T3_TX_CALL_CONTROL, 0, 1}, {T3_TX_CANCEL, 1, 0}, {0x10, 1, 0}};
        for (const Row& row : rows) {
            SCOPED_TRACE(row.kind);
            TRKAPP_PostsResetForTest();
            EXPECT_EQ(T3_TransmitRequest(&row.kind), row.result);
            EXPECT_EQ(Posts(TRKAPP_POST_MODE_REQUEST), row.modeRequests);
            if (row.modeRequests != 0) { EXPECT_EQ(LastPost(TRKAPP_POST_MODE_REQUEST), 2u); }
        }
        // Not handed to the payload-channel machine (which would refuse
        // with 2).
        EXPECT_EQ(T3_GetCallFsmState(), T3_PST_IDLE);

        // Through the table the request is a job whose completion decides.
        const uint32_t talk = T3_TX_TALK;
        // Cleared again because the loop above has already produced posts, and the check before
        // RunQueue needs to start from zero.
        TRKAPP_PostsResetForTest();
        T3_RequestOps.op[T3_REQ_TRANSMIT](&talk);
        EXPECT_EQ(Posts(TRKAPP_POST_MODE_REQUEST), 0u);
        RunQueue();
        EXPECT_EQ(Posts(TRKAPP_POST_MODE_REQUEST), 1u);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

TEST(T3Requests, TransmitWhileOutgoingIsRefused) {
    // The same talk request that is taken in "Payload" is refused here with 1 and leaves no mode
    // request behind.
    const auto r = OnSite(T3_CS_OUTGOING, [] {
        const uint32_t talk = T3_TX_TALK;
        EXPECT_EQ(T3_TransmitRequest(&talk), 1u);
        EXPECT_EQ(Posts(TRKAPP_POST_MODE_REQUEST), 0u);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// ---- transmit interrupt

TEST(T3Requests, TransmitInterruptParamsClearThePermissionForSpecialTargets) {
    struct Row {
        uint32_t level, target;
        uint8_t permitted;
    };
    // Whether a target is special depends on the site's level: 0xFFFEC8 keeps the permission at
    // level 3 but loses it at level 1, while 0xFFFEC7 keeps it at level 1.
    const Row rows[] = {
        {3, kPeer, 1},    {3, 0xFFFED4, 0}, {3, 0xFFFFFD, 0}, {3, 0xFFFFFF, 0},
        {3, 0xFFFEC8, 1}, {1, 0xFFFEC8, 0}, {1, 0xFFFEC7, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.target);
        SCOPED_TRACE(row.level);
        const auto r = OnSite(T3_CS_PAYLOAD, [&row] {
            T3_CallRecord record{};
            record.target = row.target;
            // The target is taken from the call the payload-channel machine holds, so the machine
            // is placed in a receiving call with this row's target before the parameters arrive.
            T3_CallFsmPlaceForTest(T3_PST_RECEIVING, &record);
            // The first byte asks for the permission and the second gives the kind. Clearing the
            // permission must leave the kind alone, so 5 is expected in each row. The parameters
            // act at once, without the queue.
            const uint8_t params[2] = {1, 5};
            T3_RequestOps.op[T3_REQ_TX_INTERRUPT_PARAMS](params);
            EXPECT_EQ(T3_GetTxInterruptPermitted(), row.permitted);
            EXPECT_EQ(T3_GetTxInterruptKind(), 5);
        }, row.level);
        EXPECT_FALSE(r.fatal) << r.code;
    }
}

TEST(T3Requests, TransmitInterruptRequestStartsOnlyInPayloadAtLevel3) {
    struct Row {
        uint32_t state, level;
        bool running;
        int progress;  // -1: the exchange starts
    };
    // In order: the request that starts; one already running, which answers progress 0; one
    // outside "Payload", also 0; and one below level 3, which answers 7.
    const Row rows[] = {
        {T3_CS_PAYLOAD, 3, false, -1},
        {T3_CS_PAYLOAD, 3, true, 0},
        {T3_CS_INACTIVE, 3, false, 0},
        {T3_CS_PAYLOAD, 2, false, 7},
    };
    for (const Row& row : rows) {
        // Packs the row into one number for the failure trace, with the level in the tens and the
        // running flag in the units.
        SCOPED_TRACE(row.state * 100 + row.level * 10 + row.running);
        const auto r = OnSite(row.state, [&row] {
            // The flags are the same in each row, so the differing answers come only from the call
            // state, the level and whether an exchange is already running.
            T3_SetTxInterruptFlags(1, 0);
            T3_SetTxInterruptRunningForTest(row.running);
            const uint8_t request[4] = {9};
            T3_RequestOps.op[T3_REQ_TX_INTERRUPT](request);
            // A started exchange reports progress 2 and runs.
            EXPECT_EQ(Posts(TRKAPP_POST_CALL_PROGRESS), 1u);
            EXPECT_EQ(LastPost(TRKAPP_POST_CALL_PROGRESS), uint32_t(row.progress < 0 ? 2 : row.progress));
            if (row.progress < 0) { EXPECT_TRUE(T3_IsTxInterruptRunning()); }
        }, row.level);
        EXPECT_FALSE(r.fatal) << r.code;
    }
}

TEST(T3Requests, LevelCheckNeedsLevel3AndAStatusAbove99) {
    struct Row {
        uint32_t level;
        uint8_t status;
        uint32_t answer;
    };
    // The rows sit on both sides of the limit: 100 passes and 99 does not. Level 4 shows that 3 is
    // a minimum and not an exact match, and level 2 fails even with a good status.
    const Row rows[] = {{3, 100, 1}, {3, 99, 0}, {4, 255, 1}, {2, 100, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.status);
        const auto r = OnSite(T3_CS_INACTIVE, [&row] {
            const uint8_t request[4] = {row.status};
            // The answer is the operation's return value, available straight away without running
            // the queue.
            EXPECT_EQ(T3_RequestOps.op[T3_REQ_LEVEL_CHECK](request), row.answer);
        }, row.level);
        EXPECT_FALSE(r.fatal) << r.code;
    }
}

// ---- the arbitration messages

TEST(T3Requests, ArbitrationMessagesGoToTheCpTask) {
    const auto r = OnSite(T3_CS_PAYLOAD, [] {
        const uint8_t item = 7;
        T3_RequestOps.op[T3_REQ_TX_ARBITRATION](&item);
        T3_RequestOps.op[T3_REQ_TX_ARBITRATION_END](nullptr);
        std::vector<uint16_t> numbers;
        drvtest::TakeMessages(OS_TASK_CP, [&](OS_Message* m) {
            numbers.push_back(m->number);
            // Only the first message has the layout of a TRK_SignalRequest. The end message is
            // just counted, since copying it as one could read past its end.
            if (m->number != T3_MSG_TX_ARBITRATION) return;
            TRK_SignalRequest s;
            std::memcpy(&s, m, sizeof s);
            EXPECT_EQ(s.header.length, 20);
            EXPECT_EQ(s.item, 7);
            // Both fields are function pointers stored as 32-bit words and are called below, so a
            // zero must stop the check here.
            ASSERT_NE(s.source, 0u);
            ASSERT_NE(s.end, 0u);
            // "Taken" asks on behalf of call control; "refused" cancels.
            TRKAPP_PostsResetForTest();
            // Calling the source is what posts the mode request, and a first word of 0 is its
            // "taken" answer.
            const TRK_SignalWords words = OS_U32ToPtr<TRK_SignalSource>(s.source)();
            EXPECT_EQ(words.first, 0u);
            EXPECT_EQ(Posts(TRKAPP_POST_MODE_REQUEST), 1u);
            OS_U32ToPtr<TRK_SignalEndCallback>(s.end)(0);
            // The posts are not cleared in between, so a count that is still 1 shows that the end
            // callback with 0 added no second request.
            EXPECT_EQ(Posts(TRKAPP_POST_MODE_REQUEST), 1u);
        });
        EXPECT_EQ(numbers, (std::vector<uint16_t>{T3_MSG_TX_ARBITRATION, T3_MSG_TX_ARBITRATION_END}));
        EXPECT_FALSE(cctest::Reported(322));  // forwarded as a message built on the heap
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// ---- the job operations

TEST(T3Requests, JobsCarryTheirTypesLengthsAndTimeslots) {
    const auto r = OnSite(T3_CS_STOPPED, [] {
        struct Row {
            uint32_t slot, type;
            uint16_t length;
        };
        // Slots 3 and 19 share the cancel's type 10, and slots 5 and 6 share type 14 with
        // different lengths. A length of 0 means the job carries no argument.
        const Row rows[] = {
            {0, 9, 60},   {1, 29, 60},  {2, 11, 4},   {3, 10, 0},   {4, 31, 32},  {5, 14, 248},
            {6, 14, 116}, {7, 15, 16},  {8, 16, 84},  {9, 17, 20},  {10, 18, 244}, {11, 13, 76},
            {12, 30, 1},  {13, 1, 8},   {14, 19, 2},  {15, 20, 1},  {16, 21, 1},  {17, 22, 4},
            {18, 12, 4},  {19, 10, 0},  {23, 36, 232}, {24, 37, 24},
        };
        uint8_t record[sizeof(T3_CallRequest)];
        // Counting up from 1 keeps the leading bytes nonzero, so a zero after the copied part
        // proves the copy stopped in time. For a 4-byte job copied[4] must be 0, although
        // record[4] is 5.
        for (uint32_t i = 0; i < sizeof record; ++i) record[i] = static_cast<uint8_t>(i + 1);

        // Refused silently while call control is stopped.
        for (const Row& row : rows) T3_RequestOps.op[row.slot](record);
        // The refusal leaves no trace: no job, no outcome and no reported error.
        EXPECT_EQ(T3_JobCount(), 0u);
        EXPECT_TRUE(g_outcomes.empty());
        EXPECT_EQ(STANDIN_Count(nullptr), 0u);

        // Each submits its type and copies its length; the queue is held
        // busy so that nothing runs meanwhile.
        T3_ForceCallStateForTest(T3_CS_INACTIVE);
        for (const Row& row : rows) {
            SCOPED_TRACE(row.slot);
            // Emptied for each row, so that the job at index 0 and the recorded argument are this
            // row's own.
            T3_JobQueueForgetForTest();
            T3_RequestsForgetForTest();
            T3_RequestOps.op[row.slot](record);
            ASSERT_EQ(T3_JobCount(), 1u);
            const T3_Job* job = T3_JobAt(0);
            EXPECT_EQ(job->type, row.type);
            EXPECT_EQ(job->argumentLength, row.length);
            uint8_t copied[sizeof record];
            // The second cancel slot runs the same operation as the first, so its submission is
            // recorded under the first one's slot.
            const uint32_t seen = row.slot == T3_REQ_CANCEL_2 ? T3_REQ_CANCEL : row.slot;  // one operation
            EXPECT_EQ(T3_RequestJobsForTest(seen, copied, sizeof copied), 1u);
            EXPECT_EQ(std::memcmp(copied, record, row.length), 0);
            if (row.length < sizeof record) { EXPECT_EQ(copied[row.length], 0); }
        }
        // The jobs hold made-up argument bytes and must be gone before OnSite's clean-up, so that
        // none of them can run.
        T3_JobQueueForgetForTest();
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

TEST(T3Requests, OptionJobsWithoutArgumentStopFatally) {
    // A fatal stop ends the boot, so each slot needs a fresh one.
    for (uint32_t slot : {T3_REQ_OPTION_BITS_A, T3_REQ_CALL_MODE, T3_REQ_OPTION_BYTE_B, T3_REQ_CALL_PARAM}) {
        SCOPED_TRACE(slot);
        const auto r = OnSite(T3_CS_INACTIVE, [slot] {
            T3_RequestOps.op[slot](nullptr);
            RunQueue();
            // Reached only if the missing argument did not stop the boot, which would mean the job
            // ran with nothing to read.
            ADD_FAILURE() << "ran without its argument";
        });
        EXPECT_TRUE(r.fatal);
        EXPECT_EQ(r.code, T3_ERR_OPTION_NO_ARGUMENT);
    }
}

TEST(T3Requests, OptionJobsSetTheTrunkingOptions) {
    const auto r = OnSite(T3_CS_INACTIVE, [] {
        const uint8_t mode = 3;
        T3_RequestOps.op[T3_REQ_CALL_MODE](&mode);
        const uint32_t param = 0;
        T3_RequestOps.op[T3_REQ_CALL_PARAM](&param);
        // Both jobs are waiting at this point, and one run of the queue must complete the two of
        // them.
        RunQueue();
        EXPECT_EQ(TRK_GetCallMode(), 3);
        // A parameter of 0 has to show up in both halves: the high part is reported as zero and
        // the low part reads 0.
        EXPECT_TRUE(TRK_IsCallParamHighZero());
        EXPECT_EQ(TRK_GetCallParamLow(), 0u);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

}  // namespace

}  // namespace t3_requests_test
