// The request entry points of the "MPT task" on a kernel boot: the image of
// every message they build (header, body offsets, the zeroed rest), the two
// refusals that tell the application and post nothing, the status numbers
// that are dropped, the slot order of the two interface tables, and the
// option-carrying messages as the dispatcher applies them to the trunking
// core. The test body takes the "MPT task"'s queue itself.
#include "mpt1327/procedures/mpt_request_entry.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "mpt1327/procedures/mpt_payload.h"
#include "mpt1327/stack/mpt_common.h"
#include "mpt1327/stack/mpt_dispatch.h"
#include "mpt1327/stack/mpt_procstart.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"
#include "system/util_standin_log.h"
#include "tests/drivers/board_start.h"
#include "tests/drivers/driver_support.h"
#include "tests/trunking/trk_fixture.h"
#include "tests/trunking/trk_support.h"
#include "trunked_app/trkapp_posts.h"
#include "trunking/core/trk_network.h"
#include "trunking/core/trk_ops.h"
#include "trunking/core/trk_options.h"
#include "trunking/core/trk_state.h"

namespace mpt_request_entry_test {

namespace {

using Bytes = std::vector<uint8_t>;

// A message the "MPT task" was sent: its header and every byte of it.
struct Taken {
    uint16_t number;
    uint16_t length;
    Bytes bytes;
};

std::vector<Taken> TakeMpt() {
    std::vector<Taken> out;
    drvtest::TakeMessages(OS_TASK_MPT, [&](OS_Message* m) {
        const auto* p = reinterpret_cast<const uint8_t*>(m);
        out.push_back(Taken{m->number, m->length, Bytes(p, p + m->length)});
    });
    return out;
}

// The single message a request produced.
Taken One(const std::function<void()>& request) {
    TakeMpt();
    request();
    std::vector<Taken> t = TakeMpt();
    EXPECT_EQ(t.size(), 1u);
    return t.empty() ? Taken{0, 0, {}} : t[0];
}

// A record whose every byte differs from its neighbours and is never 0.
Bytes Pattern(uint32_t size, uint8_t seed) {
    Bytes b(size);
    for (uint32_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>(seed + 3 * i) | 0x01;
    return b;
}

uint32_t AddressEvents(uint8_t* last) { return TRKAPP_PostsOfKindForTest(TRKAPP_POST_ADDRESS_EVENT, last); }
uint32_t ServiceEvents(uint8_t* last) { return TRKAPP_PostsOfKindForTest(TRKAPP_POST_SERVICE_EVENT, last); }

// The address event record as the application gets it: {format, value} of
// the address, then the event value.
Bytes OwnAddressEvent(uint32_t value) {
    const TRK_PackedAddress own = TRK_GetOwnAddress();
    Bytes r(TRKAPP_ADDRESS_EVENT_SIZE);
    be::Put32(r.data(), own.format);
    be::Put32(r.data() + 4, own.value);
    be::Put32(r.data() + 8, value);
    return r;
}

class MptRequestEntry : public trktest::TrunkedDbFixture {
protected:
    // Runs body in a kernel boot with the MPT1327 network loaded (the own
    // address of the refusals) and MPT1327 the active protocol.
    static void OnBoard(const std::function<void()>& body) {
        const drvtest::Result r = drvtest::OnBoard([&] {
            boardstart::InitTaskQueue(OS_TASK_MPT);
            SYSERR_ResetForTest();
            STANDIN_Reset();
            TRKAPP_PostsResetForTest();
            trktest::ForgetTrunkingModules();
            TRK_LoadNetworkRecord(trktest::kMptNetwork);
            TRK_SetServiceKind(1);
            body();
            TakeMpt();
            TRK_ForgetNetworkForTest();
            TRK_SetServiceKind(0);
            MPT_CommonState = MPT_Common{};
        });
        EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
    }
};

// ---- the messages

// The call request: the plain form carries the whole 60-byte request and
// byte 68 = 0; the alternate form only its first 52 bytes, the request's
// u16 at 52 at offset 60, zeros up to 67 and byte 68 = 1. The outgoing
// procedure reads the call flags at 60, the option byte at 62 and the form
// at 68.
TEST_F(MptRequestEntry, CallRequestBodyIsTheImageReadByOffset) {
    OnBoard([] {
        Bytes request = Pattern(MPT_CALL_REQUEST_BYTES, 0x10);
        request[52] = 0x20;  // u16 at 52: 0x2041, bit 13 (emergency) set
        request[53] = 0x41;
        request[54] = 0x40;  // option byte: bit 6

        const Taken plain = One([&] { MPT_ReqCall(request.data()); });
        const Taken alternate = One([&] { MPT_ReqCallAlternate(request.data()); });
        for (const Taken* t : {&plain, &alternate}) {
            EXPECT_EQ(t->number, MPT_MSG_CALL_REQUEST);
            ASSERT_EQ(t->length, 72u);
            ASSERT_EQ(t->bytes.size(), 72u);
            EXPECT_EQ(be::Get16(t->bytes.data() + MPT_CALL_MSG_FLAGS_AT), 0x2041);
            EXPECT_TRUE(std::equal(request.begin(), request.begin() + 52, t->bytes.begin() + 8));
            EXPECT_EQ(t->bytes[69] | t->bytes[70] | t->bytes[71], 0);
        }
        EXPECT_EQ(plain.bytes[MPT_CALL_MSG_OPTION_AT], 0x40);
        EXPECT_TRUE(std::equal(request.begin() + 52, request.end(), plain.bytes.begin() + 60));
        EXPECT_EQ(plain.bytes[MPT_CALL_MSG_ALTERNATE_AT], 0);
        EXPECT_EQ(alternate.bytes[MPT_CALL_MSG_OPTION_AT], 0);
        EXPECT_EQ(Bytes(alternate.bytes.begin() + 62, alternate.bytes.begin() + 68), Bytes(6, 0));
        EXPECT_EQ(alternate.bytes[MPT_CALL_MSG_ALTERNATE_AT], 1);
    });
}

// Every entry point that carries the caller's bytes: number, length, the
// bytes at their offset, everything else zero; the caller's record is
// copied before the entry point returns.
TEST_F(MptRequestEntry, EachRequestCopiesTheCallersBytesToItsOffset) {
    struct Case {
        const char* name;
        uint16_t number;
        uint16_t length;
        uint32_t record_bytes;
        std::function<void(const uint8_t*)> request;
    };
    const std::vector<Case> cases = {
        {"data", MPT_MSG_DATA_REQUEST, 256, 248, [](const uint8_t* r) { MPT_ReqData(r); }},
        {"status", MPT_MSG_STATUS_REQUEST, 92, 84, [](const uint8_t* r) { MPT_ReqStatus(r); }},
        {"two bytes", MPT_MSG_OPTION_BITS_A, 12, 2, [](const uint8_t* r) { MPT_ReqTwoBytes(r); }},
        {"diversion", MPT_MSG_DIVERSION, 84, 76, [](const uint8_t* r) { MPT_ReqDiversion(r); }},
        {"send data", MPT_MSG_SEND_DATA, 40, 32, [](const uint8_t* r) { MPT_ReqSendData(r); }},
        {"eight bytes", MPT_MSG_SITE_LOCK, 16, 8, [](const uint8_t* r) { MPT_ReqEightBytes(r); }},
        {"system status", MPT_MSG_SYSTEM_STATUS, 28, 20, [](const uint8_t* r) { MPT_ReqSystemStatus(r); }},
        {"start", MPT_MSG_START, 28, MPT_START_BLOCK_BYTES,
         [](const uint8_t* r) {
             MPT_StartBlock block;
             MPT_DecodeStartBlock(r, &block);
             MPT_ReqStart(&block);
         }},
    };
    OnBoard([&] {
        for (const Case& c : cases) {
            Bytes record = Pattern(c.record_bytes, 0x21);
            // A data kind and a status number the layer carries.
            if (c.number == MPT_MSG_DATA_REQUEST) be::Put32(record.data() + MPT_DATA_KIND_AT, 8);
            if (c.number == MPT_MSG_STATUS_REQUEST) record[MPT_STATUS_BYTE_AT] = 31;
            if (c.number == MPT_MSG_START) {
                for (const uint32_t i : {5u, 6u, 7u, 19u}) record[i] = 0;  // not read, sent as 0
            }
            Bytes callers = record;
            const Taken t = One([&] {
                c.request(callers.data());
                std::fill(callers.begin(), callers.end(), 0xEE);  // the caller reuses its record
            });
            EXPECT_EQ(t.number, c.number) << c.name;
            ASSERT_EQ(t.length, c.length) << c.name;
            Bytes expected(c.length, 0);
            std::copy(record.begin(), record.end(), expected.begin() + 8);
            EXPECT_EQ(Bytes(t.bytes.begin() + 8, t.bytes.end()), Bytes(expected.begin() + 8, expected.end()))
                << c.name;
        }
    });
}

// The data request in two parts: the header at 8, the payload at 64 (where
// the whole request has its data record: its data kind at 64 is read by the
// call start), the rest (60..63, the word at 248 among it) zero.
TEST_F(MptRequestEntry, DataPartsPutHeaderAndPayloadSideBySide) {
    OnBoard([] {
        const Bytes header = Pattern(MPT_DATA_HEADER_BYTES, 0x05);
        const Bytes payload = Pattern(MPT_DATA_PAYLOAD_BYTES, 0x80);
        const Taken t = One([&] { MPT_ReqDataParts(header.data(), payload.data()); });
        EXPECT_EQ(t.number, MPT_MSG_DATA_REQUEST);
        ASSERT_EQ(t.length, 256u);
        EXPECT_EQ(Bytes(t.bytes.begin() + 8, t.bytes.begin() + 60), header);
        EXPECT_EQ(Bytes(t.bytes.begin() + 60, t.bytes.begin() + 64), Bytes(4, 0));
        EXPECT_EQ(Bytes(t.bytes.begin() + 64, t.bytes.begin() + 248), payload);
        EXPECT_EQ(Bytes(t.bytes.begin() + 248, t.bytes.end()), Bytes(8, 0));
    });
}

// One-value requests: the byte or the big-endian word at 8; the end request
// inverts the sense of its word (0 -> 1: in a call the payload goes on),
// the cancel always 0.
TEST_F(MptRequestEntry, OneValueRequestsCarryTheValueAtOffset8) {
    struct Case {
        const char* name;
        std::function<void()> request;
        uint16_t number;
        Bytes body;  // bytes 8..11
    };
    const std::vector<Case> cases = {
        {"end, word 0", [] { MPT_ReqEnd(0); }, MPT_MSG_END_REQUEST, {1, 0, 0, 0}},
        {"end, word 1", [] { MPT_ReqEnd(1); }, MPT_MSG_END_REQUEST, {0, 0, 0, 0}},
        {"end, word 0x100", [] { MPT_ReqEnd(0x100); }, MPT_MSG_END_REQUEST, {0, 0, 0, 0}},
        // Through the table the application calls: the slot gets a pointer
        // to the word.
        {"table end, word 0", [] { const uint32_t w = 0; MPT_RequestOps.end(&w); }, MPT_MSG_END_REQUEST, {1, 0, 0, 0}},
        {"table end, word 1", [] { const uint32_t w = 1; MPT_RequestOps.end(&w); }, MPT_MSG_END_REQUEST, {0, 0, 0, 0}},
        {"cancel", [] { MPT_ReqCancel(); }, MPT_MSG_END_REQUEST, {0, 0, 0, 0}},
        {"pressel change", [] { MPT_ReqPresselChange(0x01020304); }, MPT_MSG_PRESSEL_CHANGE, {1, 2, 3, 4}},
        {"diversion byte", [] { MPT_ReqDiversionByte(0xA5); }, MPT_MSG_DIVERSION_BYTE, {0xA5, 0, 0, 0}},
        {"call mode", [] { MPT_ReqCallMode(2); }, MPT_MSG_CALL_MODE, {2, 0, 0, 0}},
        {"option byte B", [] { MPT_ReqOptionByteB(0x55); }, MPT_MSG_OPTION_BYTE_B, {0x55, 0, 0, 0}},
        {"call parameter", [] { MPT_ReqCallParam(0x0A0B0C0D); }, MPT_MSG_CALL_PARAM, {0x0A, 0x0B, 0x0C, 0x0D}},
    };
    OnBoard([&] {
        for (const Case& c : cases) {
            const Taken t = One(c.request);
            EXPECT_EQ(t.number, c.number) << c.name;
            ASSERT_EQ(t.length, 12u) << c.name;
            EXPECT_EQ(Bytes(t.bytes.begin() + 8, t.bytes.end()), c.body) << c.name;
        }
    });
}

// The pressel request is the paced signalling sender's request: the item
// byte and the two pressel callbacks as 32-bit code addresses; 0x1030 and
// 0x1039 are plain events with argument 0.
TEST_F(MptRequestEntry, PresselRequestCarriesTheCallbacksAndEventsCarryNothing) {
    OnBoard([] {
        const Taken t = One([] { MPT_ReqPressel('7'); });
        EXPECT_EQ(t.number, MPT_MSG_PRESSEL);
        ASSERT_EQ(t.length, 20u);
        TRK_SignalRequest request;
        std::memcpy(&request, t.bytes.data(), sizeof request);
        EXPECT_EQ(request.item, '7');
        EXPECT_EQ(request.source, OS_FnToU32(&MPT_PresselPressed));
        EXPECT_EQ(request.end, OS_FnToU32(&MPT_PresselReleased));

        for (const auto& [post, number] : std::vector<std::pair<void (*)(), uint16_t>>{
                 {&MPT_ReqPresselEvent, MPT_MSG_PRESSEL_EVENT}, {&MPT_ReqCallEnd, MPT_MSG_CALL_END}}) {
            const Taken e = One(post);
            EXPECT_EQ(e.number, number);
            ASSERT_EQ(e.length, sizeof(OS_EventMessage));
            EXPECT_EQ(e.bytes[8], 0);
        }
    });
}

// ---- refusals

// Data kinds 5, 7 and above 8 are refused with address event {own, 4} and
// no message; the kind is the big-endian word at 56 of the request.
TEST_F(MptRequestEntry, DataKindsTheLayerDoesNotCarryAreRefused) {
    struct Case {
        uint32_t kind;
        bool served;
    };
    const std::vector<Case> cases = {{0, true},  {1, true},  {2, true},  {3, true},   {4, true},
                                     {5, false}, {6, true},  {7, false}, {8, true},   {9, false},
                                     {0x100, false}, {0x01000000, false}, {0xFFFFFFFF, false}};
    OnBoard([&] {
        for (const Case& c : cases) {
            Bytes request(MPT_DATA_REQUEST_BYTES, 0);
            be::Put32(request.data() + MPT_DATA_KIND_AT, c.kind);
            const uint32_t events = AddressEvents(nullptr);
            TakeMpt();
            MPT_ReqData(request.data());
            const std::vector<Taken> sent = TakeMpt();
            uint8_t last[TRKAPP_POST_MAX_SIZE] = {};
            const uint32_t after = AddressEvents(last);
            if (c.served) {
                ASSERT_EQ(sent.size(), 1u) << c.kind;
                EXPECT_EQ(sent[0].number, MPT_MSG_DATA_REQUEST);
                EXPECT_EQ(be::Get32(sent[0].bytes.data() + 8 + MPT_DATA_KIND_AT), c.kind);
                EXPECT_EQ(after, events) << c.kind;
            } else {
                EXPECT_TRUE(sent.empty()) << c.kind;
                ASSERT_EQ(after, events + 1) << c.kind;
                EXPECT_EQ(Bytes(last, last + TRKAPP_ADDRESS_EVENT_SIZE), OwnAddressEvent(MPT_REFUSED_DATA_EVENT))
                    << c.kind;
            }
        }
        EXPECT_EQ(ServiceEvents(nullptr), 0u);
    });
}

// Status numbers above 31 are dropped without a message or a word to the
// application.
TEST_F(MptRequestEntry, StatusAbove31IsDroppedSilently) {
    OnBoard([] {
        for (const uint8_t status : {uint8_t{0}, uint8_t{31}, uint8_t{32}, uint8_t{255}}) {
            Bytes request(MPT_STATUS_REQUEST_BYTES, 0);
            request[MPT_STATUS_BYTE_AT] = status;
            TakeMpt();
            MPT_ReqStatus(request.data());
            const std::vector<Taken> sent = TakeMpt();
            EXPECT_EQ(sent.size(), status <= 31 ? 1u : 0u) << int{status};
        }
        for (uint32_t kind = 0; kind < TRKAPP_POST_KINDS; ++kind) {
            EXPECT_EQ(TRKAPP_PostsOfKindForTest(static_cast<TRKAPP_PostKind>(kind), nullptr), 0u) << kind;
        }
    });
}

TEST_F(MptRequestEntry, RefuseRequestTellsTheApplicationAndPostsNothing) {
    OnBoard([] {
        TakeMpt();
        MPT_RefuseRequest();
        EXPECT_TRUE(TakeMpt().empty());
        uint8_t service[TRKAPP_POST_MAX_SIZE] = {};
        uint8_t address[TRKAPP_POST_MAX_SIZE] = {};
        ASSERT_EQ(ServiceEvents(service), 1u);
        EXPECT_EQ(be::Get32(service), MPT_REFUSED_SERVICE_EVENT);
        ASSERT_EQ(AddressEvents(address), 1u);
        EXPECT_EQ(Bytes(address, address + TRKAPP_ADDRESS_EVENT_SIZE), OwnAddressEvent(MPT_REFUSED_REQUEST_EVENT));
    });
}

// ---- the interface tables

// The slots in order: what each posts shows which entry point it holds.
TEST_F(MptRequestEntry, InterfaceTablesHoldTheEntryPointsInSlotOrder) {
    OnBoard([] {
        Bytes record(MPT_DATA_REQUEST_BYTES, 0);  // data kind 0, status 0
        std::vector<std::string> seen;
        auto note = [&](const char* slot) {
            for (const Taken& t : TakeMpt()) {
                char text[48];
                std::snprintf(text, sizeof text, "%s:%04X", slot, t.number);
                if (t.number == MPT_MSG_CALL_REQUEST || t.number == MPT_MSG_END_REQUEST) {
                    std::snprintf(text, sizeof text, "%s:%04X/%u", slot, t.number,
                                  t.bytes[t.number == MPT_MSG_CALL_REQUEST ? MPT_CALL_MSG_ALTERNATE_AT : 8]);
                }
                seen.emplace_back(text);
            }
        };
        const MPT_RequestOpTable& a = MPT_RequestOps;
        a.call(record.data());
        note("call");
        a.callAlternate(record.data());
        note("alternate");
        a.end(0);
        note("end");
        a.cancel();
        note("cancel");
        a.sendData(record.data());
        note("send");
        a.data(record.data());
        note("data");
        EXPECT_EQ(seen, (std::vector<std::string>{"call:1031/0", "alternate:1031/1", "end:1035/1", "cancel:1035/0",
                                                  "send:103A", "data:1032"}));

        seen.clear();
        const MPT_FurtherRequestOpTable& b = MPT_FurtherRequestOps;
        b.refuse();
        note("refuse");
        EXPECT_EQ(AddressEvents(nullptr), 1u);
        b.status(record.data());
        note("status");
        b.systemStatus(record.data());
        note("system");
        b.dataParts(record.data(), record.data());
        note("parts");
        b.diversion(record.data());
        note("diversion");
        b.diversionByte(1);
        note("divbyte");
        b.eightBytes(record.data());
        note("eight");
        b.twoBytes(record.data());
        note("two");
        b.callMode(1);
        note("mode");
        b.callParam(1);
        note("param");
        b.optionByteB(1);
        note("optB");
        b.presselChange(1);
        note("presselchg");
        b.callEnd();
        note("callend");
        b.pressel('1');
        note("pressel");
        b.presselEvent();
        note("presselev");
        EXPECT_EQ(seen, (std::vector<std::string>{"status:1033", "system:103D", "parts:1032", "diversion:1037",
                                                  "divbyte:1038", "eight:103C", "two:1034", "mode:1042",
                                                  "param:1044", "optB:1043", "presselchg:1036", "callend:1039",
                                                  "pressel:102F", "presselev:1030"}));
    });
}

// The table the application calls, slot by slot as the application hands
// each its argument (a record, a pointer to a byte, or to a native u32):
// what each slot posts, and the value it carries at offset 8. Slots 6 and
// 22-28 are empty; 16 carries the option byte B (a byte), 17 the call
// parameter (a word), 18 the pressel change (0 = pressed), 20 the paced
// sender's pressel with its item byte.
TEST_F(MptRequestEntry, ApplicationTableReachesEachEntryPointWithItsArgument) {
    OnBoard([] {
        const Bytes record = Pattern(MPT_DATA_REQUEST_BYTES, 3);
        Bytes plain(MPT_DATA_REQUEST_BYTES, 0);  // data kind 0, status 0
        const uint8_t byte = 0x5A;
        const uint32_t word = 0x01020304;
        const uint32_t pressed = 0;
        struct Case {
            uint32_t slot;
            const void* arg;
            uint16_t number;  // 0 = nothing posted
            int at8;          // -1: not looked at; else byte 8 (0x100 + n: the word at 8 is n)
        } cases[] = {
            {0, plain.data(), MPT_MSG_CALL_REQUEST, -1},
            {2, &pressed, MPT_MSG_END_REQUEST, 1},
            {3, nullptr, MPT_MSG_END_REQUEST, 0},
            {5, plain.data(), MPT_MSG_DATA_REQUEST, -1},
            {7, nullptr, 0, -1},
            {8, plain.data(), MPT_MSG_STATUS_REQUEST, -1},
            {9, record.data(), MPT_MSG_SYSTEM_STATUS, record[0]},
            {10, record.data(), MPT_MSG_DATA_REQUEST, record[0]},
            {11, record.data(), MPT_MSG_DIVERSION, record[0]},
            {12, &byte, MPT_MSG_DIVERSION_BYTE, byte},
            {13, record.data(), MPT_MSG_SITE_LOCK, record[0]},
            {14, record.data(), MPT_MSG_OPTION_BITS_A, record[0]},
            {15, &byte, MPT_MSG_CALL_MODE, byte},
            {16, &byte, MPT_MSG_OPTION_BYTE_B, byte},
            {17, &word, MPT_MSG_CALL_PARAM, 0x100 + 0x01020304},
            {18, &pressed, MPT_MSG_PRESSEL_CHANGE, 0x100 + 0},
            {18, &word, MPT_MSG_PRESSEL_CHANGE, 0x100 + 0x01020304},
            {19, nullptr, MPT_MSG_CALL_END, -1},
            {20, &word, MPT_MSG_PRESSEL, 0x04},
            {21, nullptr, MPT_MSG_PRESSEL_EVENT, -1},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.slot);
            ASSERT_NE(MPT_AppRequestOps.op[c.slot], nullptr);
            TakeMpt();
            MPT_AppRequestOps.op[c.slot](c.arg);
            const std::vector<Taken> sent = TakeMpt();
            if (c.number == 0) {
                EXPECT_TRUE(sent.empty());
                continue;
            }
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0].number, c.number);
            if (c.at8 >= 0x100) {
                EXPECT_EQ(be::Get32(sent[0].bytes.data() + 8), static_cast<uint32_t>(c.at8 - 0x100));
            } else if (c.at8 >= 0) {
                EXPECT_EQ(sent[0].bytes[8], c.at8);
            }
        }
        for (uint32_t slot : {6u, 22u, 23u, 24u, 25u, 26u, 27u, 28u}) {
            EXPECT_EQ(MPT_AppRequestOps.op[slot], nullptr) << slot;
        }
        // A slot that needs an argument and is given none posts nothing.
        for (uint32_t slot : {10u, 12u, 15u, 16u, 17u, 18u, 20u}) {
            TakeMpt();
            MPT_AppRequestOps.op[slot](nullptr);
            EXPECT_TRUE(TakeMpt().empty()) << slot;
        }
    });
}

// Slot 10, the report request as the application lays it out (the 52-byte
// target block, a word, the 184-byte data part at 56, the priority flag at
// 240): the data request carries the target and the data part where the
// call start reads the data record (its data kind at 64 of the message);
// the word and the priority flag are not the MPT layer's.
TEST_F(MptRequestEntry, ReportRequestCarriesItsDataPartWhereTheDataRecordIsRead) {
    OnBoard([] {
        Bytes block(244, 0);
        for (uint32_t i = 0; i < 52; ++i) block[i] = static_cast<uint8_t>(0x40 + i);
        be::Put32(block.data() + 52, 0xAABBCCDD);
        for (uint32_t i = 0; i < MPT_DATA_PAYLOAD_BYTES; ++i) block[56 + i] = static_cast<uint8_t>(0x80 + i);
        be::Put32(block.data() + 56, 8);  // data kind 8, the group list
        be::Put32(block.data() + 240, 1);
        TakeMpt();
        MPT_AppRequestOps.op[10](block.data());
        const std::vector<Taken> sent = TakeMpt();
        ASSERT_EQ(sent.size(), 1u);
        const Bytes& m = sent[0].bytes;
        EXPECT_EQ(sent[0].number, MPT_MSG_DATA_REQUEST);
        ASSERT_EQ(m.size(), 256u);
        EXPECT_EQ(Bytes(m.begin() + 8, m.begin() + 60), Bytes(block.begin(), block.begin() + 52));
        EXPECT_EQ(Bytes(m.begin() + 60, m.begin() + 64), Bytes(4, 0));
        EXPECT_EQ(be::Get32(m.data() + 8 + MPT_DATA_KIND_AT), 8u) << "the data kind where the call start reads it";
        EXPECT_EQ(Bytes(m.begin() + 64, m.begin() + 248), Bytes(block.begin() + 56, block.begin() + 240));
        EXPECT_EQ(Bytes(m.begin() + 248, m.end()), Bytes(8, 0));
    });
}

// ---- through the dispatcher

// The option-carrying requests as the "MPT task" applies them to the
// trunking core before the call-state procedure runs: the end request's
// byte 1 sets D1 (in a call: the payload goes on), 0 clears it; a pressel
// word of 0 sets D0; the two bytes update option bits A; mode, option byte
// B and the call parameter are stored.
TEST_F(MptRequestEntry, OptionRequestsReachTheTrunkingCoreThroughTheDispatcher) {
    struct Case {
        const char* name;
        std::function<void()> request;
        std::function<bool()> applied;
    };
    const std::vector<Case> cases = {
        {"end word 0 sets D1", [] { MPT_ReqEnd(0); }, [] { return TRK_IsOptionD1Set(); }},
        {"end word 7 clears D1", [] { MPT_ReqEnd(7); }, [] { return !TRK_IsOptionD1Set(); }},
        {"end word 0 again", [] { MPT_ReqEnd(0); }, [] { return TRK_IsOptionD1Set(); }},
        {"cancel clears D1", [] { MPT_ReqCancel(); }, [] { return !TRK_IsOptionD1Set(); }},
        {"pressed sets D0", [] { MPT_ReqPresselChange(0); }, [] { return TRK_IsOptionD0Set(); }},
        {"released clears D0", [] { MPT_ReqPresselChange(1); }, [] { return !TRK_IsOptionD0Set(); }},
        {"option bits A", [] { const uint8_t b[2] = {3, 3}; MPT_ReqTwoBytes(b); },
         [] { return (TRK_GetOptionByteA() & 3) == 3; }},
        {"call mode", [] { MPT_ReqCallMode(2); }, [] { return TRK_GetCallMode() == 2; }},
        {"option byte B", [] { MPT_ReqOptionByteB(0x5A); }, [] { return TRK_GetOptionByteB() == 0x5A; }},
        {"call parameter", [] { MPT_ReqCallParam(0x00012345); }, [] { return TRK_GetCallParamLow() == 0x00012345; }},
    };
    OnBoard([&] {
        for (const Case& c : cases) {
            TakeMpt();
            c.request();
            std::vector<Taken> sent = TakeMpt();
            ASSERT_EQ(sent.size(), 1u) << c.name;
            MPT_DispatchMessage(reinterpret_cast<OS_Message*>(sent[0].bytes.data()));
            EXPECT_TRUE(c.applied()) << c.name;
        }
    });
}

}  // namespace

}  // namespace mpt_request_entry_test
