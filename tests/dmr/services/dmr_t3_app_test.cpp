// The Tier III side of the trunked application's contract: the status codec
// (headers, address lists, texts, refused PDUs), the packet-data link
// client's requests and callbacks, the start in either protocol mode with
// the options record it posts, the operation tables and the stop.
#include "dmr/services/dmr_t3_app.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "callproc/arbiter/cp_arbiter.h"
#include "dmr/packet_data/dmr_link.h"
#include "dmr/packet_data/dmr_pd_service.h"
#include "dmr/voice/dmr_privacy_store.h"
#include "dmr_tier3/pdu/t3_data.h"
#include "dmr_tier3/pdu/t3_position.h"
#include "dmr_tier3/procedures/t3_jobs.h"
#include "dmr_tier3/procedures/t3_site_params.h"
#include "dmr_tier3/procedures/t3_call_control.h"
#include "dmr_tier3/procedures/t3_requests.h"
#include "storage/db_image.h"
#include "storage/db_memimage.h"
#include "system/be_bytes.h"
#include "system/os_ptr32.h"
#include "system/os_task.h"
#include "system/syserr.h"
#include "system/util_standin_log.h"
#include "tests/dmr/packet_data/pd_support.h"
#include "tests/drivers/driver_support.h"
#include "tests/radio_hw/rf_support.h"
#include "tests/trunking/trk_fixture.h"
#include "tests/trunking/trk_support.h"
#include "tests/drivers/board_start.h"
#include "trunked_app/trkapp_binding.h"
#include "trunked_app/trkapp_options.h"
#include "trunking/core/trk_network.h"
#include "trunking/core/trk_ops.h"

namespace dmr_t3_app_test {

namespace {

using drvtest::OnBoard;
using drvtest::Reported;
using drvtest::RunCalls;

// ---------------------------------------------------------------- codec

T3_StatusMessage List(uint32_t kind, uint8_t count) {
    T3_StatusMessage m{};
    m.kind = kind;
    m.list.count = count;
    for (uint32_t i = 0; i < T3_STATUS_MAX_ADDRESSES; ++i) m.list.entries[i].address = 0x100000 + i * 0x010203;
    return m;
}

T3_StatusMessage Text(const std::vector<uint8_t>& text, bool wide) {
    T3_StatusMessage m{};
    m.kind = T3_STATUS_KIND_TEXT;
    m.flagB = 1;
    m.text.address = 0xABCDEF;
    m.text.wide = wide ? 1 : 0;
    if (!text.empty()) std::memcpy(m.text.text, text.data(), text.size());
    return m;
}

T3_StatusPdu Pdu(const std::vector<uint8_t>& payload) {
    T3_StatusPdu p{};
    p.eight = 8;
    p.eightB = 8;
    std::memcpy(p.payload, payload.data(), payload.size());
    p.length = static_cast<uint16_t>(payload.size());
    return p;
}

std::vector<uint8_t> Sent(const T3_StatusPdu& p) { return {p.payload, p.payload + p.length}; }

TEST(T3StatusCodec, HeaderAndAddressListsOnTheAir) {
    SYSERR_ResetForTest();
    // A header-only message with flag A goes out as 0xE0 and comes back as
    // an empty address list.
    T3_StatusMessage m = List(T3_STATUS_KIND_HEADER, 0);
    m.flagA = 1;
    T3_StatusPdu p;
    std::memset(&p, 0xAA, sizeof p);
    ASSERT_EQ(T3_StatusEncode(&m, &p), 1);
    EXPECT_EQ(Sent(p), std::vector<uint8_t>{0xE0});
    EXPECT_EQ(p.eight, 8u);
    EXPECT_EQ(p.eightB, 8);
    EXPECT_EQ(p.payload[1], 0) << "the PDU is cleared behind the used bytes";
    T3_StatusMessage back;
    std::memset(&back, 0xAA, sizeof back);
    ASSERT_EQ(T3_StatusDecode(&p, &back), 1);
    EXPECT_EQ(back.kind, T3_STATUS_KIND_LIST2);
    EXPECT_EQ(back.flagA, 1);
    EXPECT_EQ(back.flagB, 0);
    EXPECT_EQ(back.list.count, 0);

    // Twenty addresses: the first fifteen are sent, most significant first.
    m = List(T3_STATUS_KIND_LIST, 20);
    m.flagB = 1;
    ASSERT_EQ(T3_StatusEncode(&m, &p), 1);
    EXPECT_EQ(p.length, 46);
    EXPECT_EQ(p.payload[0], 0x41);
    EXPECT_EQ((std::vector<uint8_t>{p.payload[4], p.payload[5], p.payload[6]}),
              (std::vector<uint8_t>{0x11, 0x02, 0x03}));
    ASSERT_EQ(T3_StatusDecode(&p, &back), 1);
    EXPECT_EQ(back.kind, T3_STATUS_KIND_LIST);
    EXPECT_EQ(back.flagB, 1);
    ASSERT_EQ(back.list.count, 15);
    for (uint32_t i = 0; i < 15; ++i) {
        EXPECT_EQ(back.list.entries[i].address, m.list.entries[i].address) << i;
        EXPECT_EQ(back.list.entries[i].marker, 255) << i;
    }
    EXPECT_FALSE(Reported(96));
}

// Texts of 8-bit and 16-bit characters at their longest come back as sent,
// with their terminator; a 16-bit character with a zero low byte ahead of
// one with a zero high byte does not end the text.
TEST(T3StatusCodec, TextsRoundTrip) {
    std::vector<uint8_t> narrow(41);
    for (uint32_t i = 0; i < narrow.size(); ++i) narrow[i] = static_cast<uint8_t>('A' + i % 26);
    const std::vector<uint8_t> wide{0x00, 0x48, 0x41, 0x00, 0x00, 0x41, 0x04, 0x1F};
    struct Case {
        std::vector<uint8_t> text;
        bool wide;
    };
    for (const Case& c : {Case{narrow, false}, Case{wide, true}, Case{{}, false}}) {
        SCOPED_TRACE(c.wide ? "16-bit" : "8-bit");
        const T3_StatusMessage m = Text(c.text, c.wide);
        T3_StatusPdu p{};
        ASSERT_EQ(T3_StatusEncode(&m, &p), 1);
        ASSERT_EQ(p.length, 5 + c.text.size());
        EXPECT_EQ(p.payload[0], 0x71);
        EXPECT_EQ(be::Get32(p.payload + 1), 0x0ABCDEF0u | (c.wide ? 8u : 0u));
        T3_StatusMessage back;
        std::memset(&back, 0xAA, sizeof back);
        ASSERT_EQ(T3_StatusDecode(&p, &back), 1);
        EXPECT_EQ(back.kind, T3_STATUS_KIND_TEXT);
        EXPECT_EQ(back.flagB, 1);
        EXPECT_EQ(back.text.address, 0xABCDEFu);
        EXPECT_EQ(back.text.marker, 255);
        EXPECT_EQ(back.text.wide, c.wide ? 1 : 0);
        EXPECT_EQ(std::vector<uint8_t>(back.text.text, back.text.text + c.text.size() + 2),
                  [&] {
                      std::vector<uint8_t> t = c.text;
                      t.push_back(0);
                      t.push_back(0);
                      return t;
                  }());
    }
}

TEST(T3StatusCodec, RefusedMessagesAndPdus) {
    struct EncodeCase {
        const char* name;
        T3_StatusMessage message;
        uint32_t report;
    };
    T3_StatusMessage badKind = List(5, 1);
    const EncodeCase encodes[] = {
        {"8-bit text of 42 bytes", Text(std::vector<uint8_t>(42, 'x'), false), 200},
        {"16-bit text of 42 bytes", Text(std::vector<uint8_t>(42, 'x'), true), 200},
        {"kind 5", badKind, 96},
    };
    for (const EncodeCase& c : encodes) {
        SCOPED_TRACE(c.name);
        SYSERR_ResetForTest();
        T3_StatusPdu p{};
        EXPECT_EQ(T3_StatusEncode(&c.message, &p), 0);
        EXPECT_TRUE(Reported(c.report));
    }

    struct DecodeCase {
        const char* name;
        std::vector<uint8_t> payload;
        uint32_t report;  // 0: none
    };
    std::vector<uint8_t> tooMany(1 + 33 * 3, 0x12);
    tooMany[0] = 0x40;
    const DecodeCase decodes[] = {
        {"list length - 1 not a multiple of 3", {0x40, 1, 2, 3, 4}, 0},
        {"16-bit text of 7 bytes", {0x70, 0, 0, 0, 0x08, 0, 'a', 0, 'b', 0, 'c', 0}, 0},
        {"8-bit text of 42 bytes", [] {
             std::vector<uint8_t> v(5 + 42, 'x');
             v[0] = 0x70;
             v[4] = 0;
             return v;
         }(), 0},
        {"text without its address", {0x70, 0, 0, 0}, 0},
        {"33 addresses", tooMany, 0},
        {"type 010", {0x20}, 266},
    };
    for (const DecodeCase& c : decodes) {
        SCOPED_TRACE(c.name);
        SYSERR_ResetForTest();
        const T3_StatusPdu p = Pdu(c.payload);
        T3_StatusMessage m = List(T3_STATUS_KIND_LIST, 3);
        EXPECT_EQ(T3_StatusDecode(&p, &m), 0);
        EXPECT_EQ(m.kind, T3_STATUS_KIND_FAILED);
        EXPECT_EQ(m.list.count, 0);
        if (c.report != 0) {
            EXPECT_TRUE(Reported(c.report));
        }
    }

    // Missing records are reports, nothing is touched.
    SYSERR_ResetForTest();
    T3_StatusMessage m{};
    T3_StatusPdu p{};
    EXPECT_EQ(T3_StatusEncode(nullptr, &p), 0);
    EXPECT_EQ(T3_StatusEncode(&m, nullptr), 0);
    EXPECT_EQ(T3_StatusDecode(nullptr, &m), 0);
    EXPECT_EQ(T3_StatusDecode(&p, nullptr), 0);
    for (uint32_t code : {117u, 118u, 313u, 314u}) EXPECT_TRUE(Reported(code)) << code;
}

// ---------------------------------------------------------------- on the board

// Database 1: the trunked configuration of the Tier III network with the
// given cells.
void LoadNetwork(const std::vector<std::pair<uint32_t, uint32_t>>& cells = {}) {
    trktest::TrunkedConfig config;
    for (const auto& [id, value] : cells) config.Set(id, trktest::kTier3Network, {value});
    pdtest::InstallDatabase1(config);
    trktest::ForgetTrunkingModules();
    TRK_LoadNetworkRecord(trktest::kTier3Network);
}

uint32_t g_privacyConfigs = 0;

void Begin(const std::vector<std::pair<uint32_t, uint32_t>>& cells = {}) {
    LoadNetwork(cells);
    // The Tier III start defers the start of acquisition to the "BUSY_BEE
    // task", which these cases leave waiting.
    boardstart::InitTaskQueue(OS_TASK_BUSY_BEE);
    LINK_ResetForTest();
    T3_AppResetForTest();
    T3_PdDoubleResetForTest();
    T3_JobQueueForgetForTest();
    T3_SiteParamsResetForTest();
    DMR_PdSvcResetForTest();
    CP_ArbiterResetForTest();  // the offer listeners' resource
    T3_DataForgetForTest();
    TRKAPP_ResetOptionsForTest();
    // The application waits for the provider's options record (its binding
    // started without a start call: the cases start the layer themselves).
    TRKAPP_StartRequest request{};
    be::Put32(request.bytes + TRKAPP_START_PROTOCOL_AT, TRKAPP_PROTOCOL_TIER3);
    TRKAPP_StartBinding(&request, 0);
    STANDIN_Reset();
    SYSERR_ResetForTest();
    g_privacyConfigs = 0;
}

// Runs the "PERS task" and "CP task" until both are quiet; the privacy
// configuration messages of the "PERS task" are counted.
void Drain() {
    const auto other = [](const OS_Message* m) { g_privacyConfigs += m->number == DMR_MSG_PRIVACY_CONFIG ? 1 : 0; };
    while (drvtest::TakeMessages(OS_TASK_PERS, other) + drvtest::TakeMessages(OS_TASK_CP, other) != 0) {
    }
}

std::string g_calls;  // the Tier III calls heard, in order
void Hear(const char* name, const OS_Message*) {
    if (std::strncmp(name, "T3_", 3) == 0) {
        g_calls += name;
        g_calls += ' ';
    }
}

std::array<uint8_t, T3_START_BLOCK_BYTES> StartBlock(uint32_t protocol) {
    std::array<uint8_t, T3_START_BLOCK_BYTES> b{};
    b[4] = trktest::kTier3Network;
    be::Put32(b.data() + 8, protocol);
    return b;
}

TEST(T3AppStart, Tier3ModeStartsTheProceduresAndPostsTheRecord) {
    const auto r = OnBoard([] {
        Begin();
        g_calls.clear();
        STANDIN_SetHook(Hear);
        const auto block = StartBlock(2);
        T3_AppPostStart(block.data());
        EXPECT_EQ(g_calls, "") << "the start runs in the \"CP task\"";
        T3_SetPosMode(1);
        EXPECT_GE(RunCalls(OS_TASK_CP), 1u);
        EXPECT_EQ(g_calls, "") << "no stand-in is called";
        EXPECT_EQ(T3_GetPosMode(), TRK_GetNetOptionFlags() & (1u << 5 | 1u << 15))
            << "the status-report state reset with the option flags' bits 5 and 15";
        EXPECT_EQ(T3_GetCallState(), T3_CS_INACTIVE) << "call control started";
        EXPECT_EQ(TRK_GetActiveProtocol(), 2);
        EXPECT_NE(T3_LinkSlotForTest(), LINK_NO_SLOT) << "link opened";
        EXPECT_EQ(TRKAPP_IsRunning(), 0u);
        Drain();
        STANDIN_SetHook(nullptr);
        ASSERT_EQ(TRKAPP_IsRunning(), 1u) << "options record posted";
        const TRKAPP_OptionsRecord* rec = TRKAPP_GetOptionsRecord();
        EXPECT_EQ(rec->stop.get(), &T3_AppStop);
        EXPECT_EQ(T3_DataListenersForTest(), 3u) << "packet-data service initialised beside the two offer listeners";
        EXPECT_EQ(g_privacyConfigs, 1u) << "privacy initialised";
        EXPECT_EQ(T3_SiteParametersLoaded(), 1u) << "site parameters loaded";
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

TEST(T3AppStart, MptModeKeepsOnlySiteParametersAndTimer) {
    const auto r = OnBoard([] {
        Begin();
        g_calls.clear();
        STANDIN_SetHook(Hear);
        const auto block = StartBlock(T3_PROTOCOL_MPT1327);
        T3_AppPostStart(block.data());
        Drain();
        STANDIN_SetHook(nullptr);
        EXPECT_EQ(g_calls, "");
        EXPECT_EQ(T3_SiteParametersLoaded(), 1u) << "site parameters loaded";
        EXPECT_EQ(T3_JobQueueState(), T3_JOBS_OPEN) << "the periodic timer is the job queue's supervision";
        EXPECT_EQ(TRKAPP_IsRunning(), 0u) << "no options record";
        EXPECT_EQ(T3_LinkSlotForTest(), LINK_NO_SLOT);
        EXPECT_EQ(T3_DataListenersForTest(), 0u);
        EXPECT_EQ(g_privacyConfigs, 1u) << "privacy initialised";
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// The 52-byte record with network option flags 0, 4 and 5 set (and no
// other): the option bytes follow the flags, the constants are in place, the pointers are
// the tables and the stop function.
TEST(T3AppStart, OptionsRecordGolden) {
    const auto r = OnBoard([] {
        Begin({{0x018C01, 1}, {0x018C02, 0}, {0x018C05, 1}, {0x018C06, 1}, {0x018C08, 0}});
        ASSERT_EQ(TRK_GetNetOptionFlags(), 0x31u);
        const auto block = StartBlock(2);
        T3_AppStart(block.data());
        Drain();
        ASSERT_EQ(TRKAPP_IsRunning(), 1u);
        const TRKAPP_OptionsRecord* rec = TRKAPP_GetOptionsRecord();
        uint8_t bytes[sizeof(TRKAPP_OptionsRecord)];
        std::memcpy(bytes, rec, sizeof bytes);
        const uint8_t b5 = TRK_IsNetFlag98831Set();
        const uint8_t b6 = TRK_IsNetField93952Set();
        const uint8_t b7 = TRK_IsNetField93959Set();
        const uint8_t b9 = TRK_IsNetField98827Clear() != 0 ? 0 : 1;
        const std::vector<uint8_t> golden{
            0xFF, 0x05, 1, 1, 1, 0, b5, b6, b7, b9, 0, 0,  // option word and bytes
            0x70, 0x01, 0, 0, 0x70, 0x01, 0, 0, 0, 0, 0, 0,  // 0x170, 0x170, 0
            0x7F, 0, 0, 0x1E,                                // status range from the double: 0, 0
            0, 0, 0, 0, 4, 0, 0, 0,                          // 0, 4
        };
        EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 36), golden);
        EXPECT_EQ(sizeof(TRKAPP_OptionsRecord), 52u);
        EXPECT_EQ(rec->requestOps.get(), static_cast<const void*>(&T3_AppRequestOps));
        EXPECT_EQ(rec->statusReportOps.get(), static_cast<const void*>(&T3_AppOps));
        EXPECT_EQ(rec->reportDataOps.get(), static_cast<const void*>(&T3_StatusOps));
        EXPECT_EQ(rec->stop.raw(), OS_FnToU32(&T3_AppStop));
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

TEST(T3AppStart, StopClosesTheLinkAndTellsTheApplication) {
    const auto r = OnBoard([] {
        Begin();
        const auto block = StartBlock(2);
        T3_AppPostStart(block.data());
        Drain();
        ASSERT_EQ(TRKAPP_IsRunning(), 1u);
        ASSERT_EQ(TRKAPP_GetOptionsRecord()->stop.raw(), OS_FnToU32(&T3_AppStop));
        const uint8_t slot = T3_LinkSlotForTest();
        // The application stops the provider through the record's stop.
        TRKAPP_StopForState(TRKAPP_BIND_STOPPING, 3);
        Drain();
        EXPECT_EQ(T3_LinkSlotForTest(), LINK_NO_SLOT);
        EXPECT_FALSE(LINK_InUseForTest(slot));
        EXPECT_TRUE(T3_IsCallControlStopped()) << "the Tier III stop chain ran";
        EXPECT_EQ(TRKAPP_GetBindingState(), TRKAPP_BIND_IDLE) << "the application heard that the stack stopped";
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// ---------------------------------------------------------------- tables

// The two tables as the application calls them: the Tier III options
// record bound, each slot reached through the application's wrappers, in
// the application's own slot types (a call through a pointer of another
// function type is undefined, and the sanitizer build stops on it).
// Status-report table: slots 0 and 1 answer 4, slot 6 hands the 80-byte
// radio status record to the procedures (a null record is not handed).
// Report-data table: slot 3 answers the list capacity, slot 2 sends the
// application's 184-byte block (a big-endian image) as a status PDU, slots
// 1 and 0 encode a status message into such a block and decode it again.
void BindTier3Tables() {
    TRKAPP_OptionsRecord r{};
    r.statusReportOps = &T3_AppOps;
    r.reportDataOps = &T3_StatusOps;
    TRKAPP_BindRecordForTest(&r);
}

TEST(T3AppTables, OperationsAnswerAsTheApplicationExpects) {
    const auto r = OnBoard([] {
        Begin({{0x017328, 1}});
        TRKAPP_ResetBindingForTest();
        BindTier3Tables();
        const uint8_t poll[4] = {0x10, 1, 2, 3};
        EXPECT_EQ(TRKAPP_CallStatusReportOp0(poll, sizeof poll, 1), 4u);
        EXPECT_EQ(TRKAPP_CallStatusReportOp1(poll), 4u);
        EXPECT_EQ(TRKAPP_CallStatusReportOp6(nullptr), 0u);
        EXPECT_EQ(T3_RadioStatusForTest(nullptr), 0u) << "a null record is not handed over";
        uint8_t status[80] = {};
        status[79] = 0x5A;
        TRKAPP_CallStatusReportOp6(status);
        uint8_t kept[80];
        EXPECT_EQ(T3_RadioStatusForTest(kept), 1u);
        EXPECT_EQ(kept[79], 0x5A);

        EXPECT_EQ(TRKAPP_CallReportDataOp3(), 7) << "network mode byte 1";
        EXPECT_EQ(TRKAPP_GetReportDataByte(), 1);
        // A list of two addresses (flag B) into the block image and back.
        T3_StatusMessage m = List(T3_STATUS_KIND_LIST, 2);
        m.flagB = 1;
        uint8_t block[184];
        ASSERT_EQ(TRKAPP_CallReportDataOp1(&m, block), 1);
        EXPECT_EQ(be::Get32(block), 8u) << "the PDU's word, big-endian";
        EXPECT_EQ(block[4], 0x41) << "type 100, flag B";
        EXPECT_EQ(block[5], 0x10) << "the first address, high byte first";
        EXPECT_EQ(be::Get16(block + 180), 7u) << "its length, big-endian";
        EXPECT_EQ(block[182], 8);
        uint8_t back[396];
        ASSERT_EQ(TRKAPP_CallReportDataOp0(OS_PtrToU32(block), back), 1);
        T3_StatusMessage decoded;
        std::memcpy(&decoded, back, sizeof decoded);
        EXPECT_EQ(decoded.kind, T3_STATUS_KIND_LIST);
        EXPECT_EQ(decoded.flagB, 1);
        ASSERT_EQ(decoded.list.count, 2);
        EXPECT_EQ(decoded.list.entries[1].address, m.list.entries[1].address);
        TRKAPP_CallReportDataOp2(block);
        uint8_t sent[184];
        EXPECT_EQ(T3_StatusPduForTest(sent), 1u);
        EXPECT_EQ(sent[4], 0x41);
        EXPECT_EQ(sent[5], 0x10);
        TRKAPP_ResetBindingForTest();
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// Slots 2 to 5 of the status-report table are never to be asked of Tier
// III: each is a fatal stop, reached through its own slot type.
TEST(T3AppTables, OperationsTwoToFiveAreFatal) {
    static const std::function<void()> kCalls[] = {
        [] {
            uint8_t out[12];
            TRKAPP_CallStatusReportOp2(nullptr, out);
        },
        [] {
            uint8_t out[12];
            TRKAPP_CallStatusReportOp3(nullptr, out);
        },
        [] {
            uint8_t out[184];
            TRKAPP_CallStatusReportOp4(nullptr, out, 1, 30);
        },
        [] {
            void* out = nullptr;
            TRKAPP_CallStatusReportOp5(nullptr, nullptr, &out, 0, 0);
        },
    };
    for (const auto& call : kCalls) {
        static const std::function<void()>* s_call;
        s_call = &call;
        const auto r = OnBoard([] {
            TRKAPP_ResetBindingForTest();
            BindTier3Tables();
            (*s_call)();
        });
        EXPECT_TRUE(r.fatal) << &call - kCalls + 2;
        TRKAPP_ResetBindingForTest();
    }
}

TEST(T3AppTables, ListCapacityFollowsTheNetworkModeByte) {
    for (const auto& [mode, capacity] : {std::pair{0u, 15}, std::pair{1u, 7}}) {
        const auto r = OnBoard([mode = mode, capacity = capacity] {
            Begin({{0x017328, mode}});
            EXPECT_EQ(T3_ListCapacity(), capacity) << mode;
        });
        EXPECT_FALSE(r.fatal) << r.code;
    }
}

// ---------------------------------------------------------------- link client

// The client's callbacks are driven directly: the link's own answers are
// the bearer's business.
TEST(T3LinkClient, RequestsAndCallbacks) {
    const auto r = OnBoard([] {
        Begin();
        T3_LinkRequest(1);
        EXPECT_EQ(T3_LinkBusyForTest(), 0) << "nothing asked before the link is open";
        T3_LinkOpen();
        const uint8_t slot = T3_LinkSlotForTest();
        ASSERT_NE(slot, LINK_NO_SLOT);
        const auto is = [](uint32_t state, uint8_t busy) {
            return T3_LinkStateForTest() == state && T3_LinkBusyForTest() == busy;
        };

        // Up wanted while a down is outstanding: recorded, brought up at
        // down-done.
        T3_LinkRequest(0);
        EXPECT_TRUE(is(T3_LINK_DOWN, 1));
        T3_LinkRequest(1);
        EXPECT_TRUE(is(T3_LINK_DOWN, 1)) << "only recorded";
        T3_LinkOnDownDone(slot);
        EXPECT_TRUE(is(T3_LINK_GOING_UP, 1));

        // A failure other than "not available" is asked again at once.
        T3_LinkOnUpResult(slot, 2, 0);
        EXPECT_TRUE(is(T3_LINK_GOING_UP, 1));
        // "Not available" stays down with the wish kept; the next wish
        // tries again.
        T3_LinkOnUpResult(slot, 1, 0);
        EXPECT_TRUE(is(T3_LINK_DOWN, 0));
        T3_LinkRequest(1);
        EXPECT_TRUE(is(T3_LINK_GOING_UP, 1));
        // Down wanted meanwhile: the link that comes up is taken down.
        T3_LinkRequest(0);
        T3_LinkOnUpResult(slot, 0, 0x0A000001);
        EXPECT_TRUE(is(T3_LINK_DOWN, 1));
        T3_LinkOnDownDone(slot);
        EXPECT_TRUE(is(T3_LINK_DOWN, 0));
        T3_LinkRequest(1);
        T3_LinkOnUpResult(slot, 0, 0x0A000001);
        EXPECT_TRUE(is(T3_LINK_UP, 0));

        // Callbacks for another slot.
        const uint8_t other = slot ^ 1;
        SYSERR_ResetForTest();
        T3_LinkOnUpResult(other, 1, 0);
        EXPECT_TRUE(is(T3_LINK_UP, 0));
        EXPECT_TRUE(Reported(62));
        T3_LinkOnDownDone(other);
        EXPECT_TRUE(is(T3_LINK_UP, 0));
        T3_LinkOnReset(other);
        EXPECT_TRUE(Reported(108));
        EXPECT_TRUE(is(T3_LINK_UNKNOWN, 0)) << "a reset clears the state in any case";
        T3_LinkOnResetB(other);
        EXPECT_TRUE(Reported(114));

        T3_LinkClose();
        EXPECT_EQ(T3_LinkSlotForTest(), LINK_NO_SLOT);
        EXPECT_TRUE(is(T3_LINK_DOWN, 1)) << "a down is asked at the close";
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// With the bearer off (the shipped configuration) the link answers every
// up with "not available": the client stays down instead of asking again
// for ever, and the next wish asks once more.
TEST(T3LinkClient, LinkNotAvailableIsNotAskedAgain) {
    const auto r = OnBoard([] {
        Begin();
        T3_LinkOpen();
        ASSERT_NE(T3_LinkSlotForTest(), LINK_NO_SLOT);
        for (int wish = 0; wish < 2; ++wish) {
            T3_LinkRequest(1);
            EXPECT_EQ(T3_LinkStateForTest(), T3_LINK_GOING_UP);
            unsigned runs = 0;
            while (RunCalls(OS_TASK_CP) != 0 && runs < 10) ++runs;
            EXPECT_LT(runs, 10u) << "the \"CP task\" keeps working";
            EXPECT_EQ(T3_LinkStateForTest(), T3_LINK_DOWN) << wish;
            EXPECT_EQ(T3_LinkBusyForTest(), 0) << wish;
        }
        T3_LinkClose();
        Drain();
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

}  // namespace

}  // namespace dmr_t3_app_test
