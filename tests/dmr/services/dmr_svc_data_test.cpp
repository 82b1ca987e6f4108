// DMR data transactions on a conventional channel: the 0x180A entry and its
// answers to the "PERS task" (one transaction at a time), the status, short
// data and IP datagram senders (flags, destinations, limits, refusals, the
// request kept over a channel-free wait), the receivers of slots 6, 8, 9 and
// 17 with their address filters, and the data-activity hook.
//
// The session runs for real over layer 2 at rest; layer 2's send operation
// is replaced by a recorder so that each test sees exactly what went to
// layer 2 and decides the completion itself.
#include <gtest/gtest.h>

#include "dmr/voice/dmr_voice_tx.h"
#include "dmr/voice/dmr_call_track.h"

#include <cstring>
#include <string>
#include <vector>

#include "callproc/transmit/tx_machine.h"
#include "dmr/packet_data/dmr_pd_headers.h"
#include "dmr/services/dmr_svc_alert.h"
#include "dmr/services/dmr_svc_data.h"
#include "dmr/services/dmr_svc_datacall.h"
#include "dmr/services/dmr_svc_request.h"
#include "dmr/services/dmr_svc_session.h"
#include "dmr_tier3/pdu/t3_address.h"
#include "radio_hw/rh_services.h"
#include "signalling/stun/sig_stun.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_ptr32.h"
#include "system/syserr.h"
#include "tests/dmr/services/send_recorder.h"
#include "tests/dmr/services/svc_support.h"
#include "tests/radio_hw/rf_support.h"

namespace dmr_svc_data_test {

namespace {

// Addresses the cases are built from. kOwn and kGroup match the running session's own address and
// default group, so a send to group 0 is expected to reach 200. kPeer is 291 in decimal, which is
// why the short data tests use the digits "00000291" for the same radio.
constexpr uint32_t kOwn = 100;
constexpr uint32_t kGroup = 200;
constexpr uint32_t kPeer = 0x000123;
constexpr uint16_t kHandle = 77;

// ---- layer 2's send, recorded (send_recorder.h)

using sendrec::FinishSend;
using sendrec::Sent;
using sendrec::SentLog;

// ---- the "PERS task"'s answers

struct Answer {
    // A message from the task's queue, copied out so that it outlives the queue block. body holds
    // what follows the message header: the tag and three zero bytes, and for a refusal or failure
    // also a big-endian 32-bit result, 8 bytes in all.
    uint16_t number;
    std::vector<uint8_t> body;
};
// Empties the whole queue, not just the data answers: a message with a number outside the range is
// dropped. A test that waits for several answers must therefore collect them over its calls, and a
// call made just to discard leaves nothing for the next check.
std::vector<Answer> TakeAnswers() {
    std::vector<Answer> out;
    OS_Queue* q = OS_GetTaskQueue(OS_TASK_PERS);
    while (OS_MessageBlock* b = OS_QueueTake(q)) {
        // The message starts directly behind the queue's block header, hence b + 1. The number is
        // read here because it is needed again for OS_MsgDone, after which the block is no longer
        // touched.
        auto* m = reinterpret_cast<OS_Message*>(b + 1);
        const uint16_t number = m->number;
        // The range check relies on DMR_MSG_DATA_FAILED being the lowest and DMR_MSG_DATA_STARTED
        // the highest of the answer numbers. An answer added outside these two would be dropped
        // here without a trace.
        if (number >= DMR_MSG_DATA_FAILED && number <= DMR_MSG_DATA_STARTED) {
            const auto* p = reinterpret_cast<const uint8_t*>(m);
            // The message's length counts its header as well, so the body ends at p + length and
            // not at the header's end plus length. The bytes are copied before the block is given
            // back below.
            out.push_back({number, std::vector<uint8_t>(p + sizeof(OS_Message), p + m->length)});
        }
        OS_MsgDone(q, number);
    }
    return out;
}
// Text for assertion messages: the number in hex, a colon and the body in hex. An answer 0x1234
// with body {5, 0} becomes "1234:0500 ". It lets a failed count show which answers did come.
std::string Show(const std::vector<Answer>& answers) {
    std::string s;
    char buf[64];
    for (const Answer& a : answers) {
        snprintf(buf, sizeof buf, "%04X:", a.number);
        s += buf;
        for (uint8_t b : a.body) {
            snprintf(buf, sizeof buf, "%02X", b);
            s += buf;
        }
        s += " ";
    }
    return s;
}

// ---- hooks

std::vector<DMR_SvcResult>& Results() {
    // The hooks are plain function pointers and cannot capture a test's locals, so what they
    // record lives in function statics. These survive from one test to the next, and OnSession
    // clears them before the body runs.
    static std::vector<DMR_SvcResult> v;
    return v;
}
void RecordResult(const DMR_SvcResult* r) { Results().push_back(*r); }
std::vector<DMR_SvcIndication>& Indications() {
    static std::vector<DMR_SvcIndication> v;
    return v;
}
void RecordIndication(const DMR_SvcIndication* i) { Indications().push_back(*i); }
// Returns a reference so that OnSession can set the count back to 0 through the same function the
// hook uses to raise it.
unsigned& TxStarts() {
    static unsigned n = 0;
    return n;
}
void RecordTxStart(uint8_t) { ++TxStarts(); }

// Statuses passed to the completion given to a sender called directly, without the 0x180A entry. 0
// stands for a send that was done and 2 for a refusal by the sender; layer 2's other statuses
// arrive here as they are.
std::vector<uint32_t>& Completed() {
    static std::vector<uint32_t> v;
    return v;
}
void RecordCompleted(uint32_t status) { Completed().push_back(status); }

// Looks through all the recently reported errors, so a hit proves something only if the list was
// reset first. OnSession does that just before the body; a test without a session has to call
// SYSERR_ResetForTest itself.
bool ErrorReported(uint32_t code) {
    for (unsigned i = 0; i < SYSERR_RecentCount(); ++i) {
        if (SYSERR_RecentAt(i)->code == code) return true;
    }
    return false;
}

// The running session's configuration, made writable. OnSession checks that this pointer is the
// test channel's own record, so a body can change an option and have the next send or start work
// with it. It may be used only inside a session's body, as the channel goes away with it.
DMR_ChannelConfig& Cfg() { return *const_cast<DMR_ChannelConfig*>(DMR_SvcGetConfig()); }

// Runs the test body on a running session (direct mode, own 100, group
// 200, packet data on) whose sends are recorded; the activity is known (an
// idle burst) so that no channel-free wait holds a request unless the body
// wants one.
template <typename Body>
void OnSession(Body body, bool record_sends = true) {
    const svctest::Result r = svctest::OnDsp([body, record_sends] {
        svctest::Fresh();
        rftest::NoDatabases();
        rftest::Db0(1).Load();  // layer 2's open reads database 1
        svctest::Channel ch;
        // The values the tests rely on unless they change them: unconfirmed status, packet data
        // on, first octets 12 for a single radio and 225 for a group, a 1500-byte limit, full
        // headers. Changing one here shifts expected results such as the 1472-byte payload limit
        // or the address 12.0.0.100.
        DMR_ChannelConfig& c = ch.cfg();
        c.statusOption = 0;
        c.packetData = 1;
        c.packetOption1 = 12;
        c.packetOption2 = 225;
        c.packetLimit = 1500;
        c.compressedHeader = 0;
        c.port1 = DMR_PORT_TEXT;
        c.port1Id = 1;
        c.port2 = DMR_PORT_LOCATION;
        c.port2Id = 2;
        svctest::StartSession(ch);
        // Cfg() casts this pointer to a writable one, so the body may run only if the session
        // really uses the test's record and not a copy of it.
        ASSERT_EQ(DMR_SvcGetConfig(), &c);
        if (record_sends) sendrec::Install(kHandle);
        SentLog().clear();
        Results().clear();
        Indications().clear();
        Completed().clear();
        TxStarts() = 0;
        // The hooks go into the record as 32-bit function values at fixed places: word 3 for
        // indications, word 4 for results, word 6 for the start of a transmission. The other words
        // stay 0, which leaves those hooks unset.
        DMR_SvcClientRecord client{};
        client.word[3] = OS_FnToU32(RecordIndication);
        client.word[4] = OS_FnToU32(RecordResult);
        client.word[6] = OS_FnToU32(RecordTxStart);
        DMR_SvcPostClientRecord(&client);
        DMR_SvcSetActivity(DMR_ACT_IDLE_BURST, DMR_OWNER_SIGNALLING, 0);
        // Gives the "CP task" a turn on what was posted above. The answers and errors that the
        // start left behind are thrown away after it, so the first ones a body sees are its own.
        // The order matters: draining before the turn would let late ones through.
        l2test::RunCp();
        TakeAnswers();
        SYSERR_ResetForTest();
        body();
        // A request left with layer 2 gives its buffers back to this boot's
        // heap (the next test boots a new one).
        DMR_SvcRequestResetForTest();
        // These hooks point to recorders of this test file and are set by single tests. Taking
        // them out here, behind the body, covers the case where a body ends early on a failed
        // ASSERT.
        DMR_SdsSetHook(nullptr);
        DMR_SvcSetRawDataHook(nullptr);
        DMR_PacketSetHook(nullptr);
    });
    // A fatal system error inside the run ends up in the result instead of an assertion, so it has
    // to be checked here; otherwise a body that was cut off could pass.
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// A 0x180A message on the heap (its pointers must fit 32 bits).
struct Request {
    uint8_t* message = static_cast<uint8_t*>(OS_Malloc(DMR_DATA_MESSAGE_BYTES));
    ~Request() { OS_Free(message); }
    Request(uint8_t tag, const DMR_SvcDataRecord& r) { DMR_SvcEncodeDataRecord(tag, &r, message); }
    const OS_Message* msg() const { return reinterpret_cast<const OS_Message*>(message); }
};
// Heap bytes for the record's pointers.
struct Heap {
    uint8_t* p;
    explicit Heap(size_t n) : p(static_cast<uint8_t*>(OS_Calloc(1, static_cast<uint32_t>(n)))) {}
    ~Heap() { OS_Free(p); }
};

// A short-data block of big-endian words: type byte, 8 destination digits,
// then the message bytes.
struct ShortBlock {
    Heap heap{DMR_SDS_BLOCK_MAX};
    uint32_t length = 0;
    ShortBlock(uint8_t type, const char* digits, const std::vector<uint8_t>& text) {
        std::vector<uint8_t> bytes(13, 0);
        bytes[1] = type;
        // Fewer than eight digits are allowed and leave the remaining places 0. More than eight
        // are cut off, as byte 13 already belongs to the message.
        for (unsigned i = 0; i < 8 && digits[i] != 0; ++i) bytes[5 + i] = static_cast<uint8_t>(digits[i]);
        bytes.insert(bytes.end(), text.begin(), text.end());
        length = static_cast<uint32_t>(bytes.size());
        auto* w = reinterpret_cast<uint16_t*>(heap.p);
        for (uint32_t i = 0; i < length; ++i) {
            // Byte i goes into word i / 2, an even one into the high half and an odd one into the
            // low half, whatever the host's byte order. The type 0x31 at byte 1 makes word 0 equal
            // 0x0031. The mask keeps the half written before.
            w[i / 2] = static_cast<uint16_t>((i & 1) != 0 ? (w[i / 2] & 0xFF00) | bytes[i]
                                                          : (w[i / 2] & 0x00FF) | bytes[i] << 8);
        }
    }
    // The byte length sits in the flags from bit 17 up: 16 bytes give 16 << 17 = 0x200000, joined
    // with the short data flag. kind stays 0, so the flag alone selects short data. The record
    // points into this block, which must stay alive while a send may still read it.
    DMR_SvcDataRecord Record(uint8_t confirm = 0, uint8_t group = 0) const {
        DMR_SvcDataRecord r{};
        r.flags = DMR_DATA_FLAG_SHORT | length << 17;
        r.block = reinterpret_cast<const uint16_t*>(heap.p);
        r.confirm = confirm;
        r.group = group;
        return r;
    }
};

// The length is given apart from the heap block, so a test can ask for an empty datagram or step
// through lengths over a single buffer. It must not exceed the block, since the sender reads that
// many bytes from data.
DMR_SvcDataRecord PacketRecord(uint32_t kind, const Heap& data, uint16_t length, uint32_t destination, uint8_t group) {
    DMR_SvcDataRecord r{};
    r.kind = kind;
    r.data = data.p;
    r.length = length;
    r.destination = destination;
    r.group = group;
    return r;
}

// ---- the 0x180A image

TEST(SvcDataImage, RecordAtItsOffsetsBigEndianAndBack) {
    Heap block(16), data(4);
    DMR_SvcDataRecord r{};
    r.kind = 0x01020304;
    r.flags = 0x20000000 | 20u << 17;
    r.block = reinterpret_cast<const uint16_t*>(block.p);
    r.length = 0x0506;
    r.destination = 0x00A1B2C3;
    r.group = 1;
    r.confirm = 2;
    r.data = data.p;
    r.preamble = 3;
    uint8_t m[DMR_DATA_MESSAGE_BYTES];
    DMR_SvcEncodeDataRecord(0x5A, &r, m);
    EXPECT_EQ(reinterpret_cast<const OS_Message*>(m)->number, 0x180A);
    EXPECT_EQ(reinterpret_cast<const OS_Message*>(m)->length, 56);
    EXPECT_EQ(m[12], 0x5A);
    // The flags word is 0x20000000 plus 20 << 17, which is 0x280000. Together that is 0x20280000,
    // so the last four bytes are 20 28 00 00.
    const uint8_t kind_and_flags[] = {1, 2, 3, 4, 0x20, 0x28, 0, 0};
    EXPECT_EQ(std::memcmp(m + 16, kind_and_flags, 8), 0);
    EXPECT_EQ(be::Get32(m + 24), OS_PtrToU32(block.p));
    EXPECT_EQ(be::Get16(m + 28), 0x0506);
    EXPECT_EQ(be::Get32(m + 32), 0x00A1B2C3u);
    EXPECT_EQ(m[36], 1);
    EXPECT_EQ(m[37], 2);
    EXPECT_EQ(be::Get32(m + 40), OS_PtrToU32(data.p));
    EXPECT_EQ(m[44], 3);

    DMR_SvcDataRecord back{};
    EXPECT_EQ(DMR_SvcDecodeDataRecord(reinterpret_cast<const OS_Message*>(m), &back), 0x5A);
    EXPECT_EQ(back.kind, r.kind);
    EXPECT_EQ(back.flags, r.flags);
    EXPECT_EQ(back.block, r.block);
    EXPECT_EQ(back.length, r.length);
    EXPECT_EQ(back.destination, r.destination);
    EXPECT_EQ(back.group, 1);
    EXPECT_EQ(back.confirm, 2);
    EXPECT_EQ(back.data, r.data);
    EXPECT_EQ(back.preamble, 3);

    // A message cut short of the record gives nothing to start (its tag
    // still answers).
    reinterpret_cast<OS_Message*>(m)->length = 40;
    // A length of 40 ends the message just before the data pointer at offset 40. back still holds
    // the values of the first decoding, so the zeros expected below show that the decoder clears
    // the record and does not merely leave it alone.
    EXPECT_EQ(DMR_SvcDecodeDataRecord(reinterpret_cast<const OS_Message*>(m), &back), 0x5A);
    EXPECT_EQ(back.kind, 0u);
    EXPECT_EQ(back.data, nullptr);
    EXPECT_EQ(back.block, nullptr);
}

// ---- received short data rebuilt as words

TEST(SvcDataWords, RebuiltWordsOfShortPayloads) {
    struct Case {
        std::vector<uint8_t> payload;
        std::vector<uint16_t> words;
    } cases[] = {
        {{0x41, 0x42}, {14, 0x7341, 14 * 256, 0, 0, 0, 0, 0x42}},
        {{0x41, 0x42, 0x43}, {15, 0x7341, 15 * 256, 0, 0, 0, 0, 0x42, 0x4300}},
        {{1, 2, 3, 4}, {16, 0x7301, 16 * 256, 0, 0, 0, 0, 2, 0x0304}},
        {{1, 2, 3, 4, 5}, {17, 0x7301, 17 * 256, 0, 0, 0, 0, 2, 0x0304, 0x0500}},
    };
    for (const Case& c : cases) {
        // Filled with 0xEEEE so that the zero words 3 to 6 and the empty low half of a last odd
        // byte must be written by the function. With a zeroed buffer a skipped word would go
        // unnoticed.
        std::vector<uint16_t> w(16, 0xEEEE);
        const uint32_t n = DMR_SdsRebuildWords(c.payload.data(), static_cast<uint32_t>(c.payload.size()), w.data());
        ASSERT_EQ(n, c.words.size()) << c.payload.size() << " bytes";
        w.resize(n);
        EXPECT_EQ(w, c.words) << c.payload.size() << " bytes";
    }
    // 256 - 12 bytes: the length word wraps in its high byte only.
    std::vector<uint8_t> big(250, 7);
    std::vector<uint16_t> w(200);
    // 250 bytes need 8 + 249 / 2 = 132 words. The length word is 262 = 0x106, and moved up by 8
    // bits in 16 bits just 0x06 remains, giving 0x0600.
    EXPECT_EQ(DMR_SdsRebuildWords(big.data(), 250, w.data()), 8u + 124u);
    EXPECT_EQ(w[2], static_cast<uint16_t>(262 * 256));

    SYSERR_ResetForTest();
    const uint8_t one = 9;
    // Two bytes are the least that can be rebuilt, since the first goes into word 1 and the second
    // into word 7. One byte gives a count of 0 and an error report, so a caller has to treat 0 as
    // nothing to deliver.
    EXPECT_EQ(DMR_SdsRebuildWords(&one, 1, w.data()), 0u);
    EXPECT_TRUE(ErrorReported(DMR_ERR_SDS_SHORT));
}

// ---- the transaction entry

uint32_t Be32At(const std::vector<uint8_t>& b, size_t at) { return be::Get32(b.data() + at); }

// A status transaction: the kind-2 record pointing at the value.
struct StatusRequest {
    Heap value{2};
    Request request;
    StatusRequest(uint8_t tag, uint16_t status, uint32_t destination, uint8_t group)
        : request(tag, Make(status, destination, group)) {}
    DMR_SvcDataRecord Make(uint16_t status, uint32_t destination, uint8_t group) {
        // The status lies in the data block as a native 16-bit value, unlike the fields of the
        // message itself, which are big-endian.
        std::memcpy(value.p, &status, sizeof status);
        DMR_SvcDataRecord r{};
        r.kind = DMR_DATA_STATUS;
        r.data = value.p;
        r.destination = destination;
        r.group = group;
        return r;
    }
};

// Follows the busy flag through a whole life: started, a second request refused, done, refused
// because of call processing, and started again. Each answer's tag shows which request it belongs
// to, also when two are in play.
TEST(SvcData, OneTransactionAtATimeEachAnsweredWithItsTag) {
    OnSession([] {
        StatusRequest first(5, 0x155, kPeer, 0);
        DMR_SvcDataRequest(first.request.msg());
        // The entry accepts the request, but it reaches layer 2 only when the "CP task" runs.
        // Without this turn the log could still be empty. The refusal further down needs no turn:
        // it is queued before the entry returns.
        l2test::RunCp();
        ASSERT_EQ(SentLog().size(), 1u);
        EXPECT_EQ(SentLog()[0].service_type, DMR_L2_SVC_STATUS_SHORT);
        auto answers = TakeAnswers();
        ASSERT_EQ(answers.size(), 1u) << Show(answers);
        EXPECT_EQ(answers[0].number, DMR_MSG_DATA_STARTED);
        EXPECT_EQ(answers[0].body, (std::vector<uint8_t>{5, 0, 0, 0}));
        EXPECT_EQ(DMR_SvcDataBusy(), 1);

        // A second one while the first runs is refused with 32, its own tag.
        StatusRequest second(6, 0x156, kPeer, 0);
        DMR_SvcDataRequest(second.request.msg());
        answers = TakeAnswers();
        ASSERT_EQ(answers.size(), 1u) << Show(answers);
        EXPECT_EQ(answers[0].number, DMR_MSG_DATA_REFUSED);
        EXPECT_EQ(answers[0].body, (std::vector<uint8_t>{6, 0, 0, 0, 0, 0, 0, 32}));
        EXPECT_EQ(SentLog().size(), 1u);

        // The completion runs straight through to the answer, so the queue is read without a task
        // turn in between. The tag is 5: the refused request with tag 6 has not overwritten the
        // one being served.
        FinishSend(DMR_L2_STATUS_DONE);
        answers = TakeAnswers();
        ASSERT_EQ(answers.size(), 1u) << Show(answers);
        EXPECT_EQ(answers[0].number, DMR_MSG_DATA_DONE);
        EXPECT_EQ(answers[0].body, (std::vector<uint8_t>{5, 0, 0, 0}));
        // The hook counts a send that layer 2 reported as done. The test of the failure outcomes
        // hands sends to layer 2 as well and finds the count still at 0.
        EXPECT_EQ(TxStarts(), 1u);
        EXPECT_EQ(DMR_SvcDataBusy(), 0);

        // While call processing transmits nothing starts either.
        CP_SetTxStateForTest(1);
        DMR_SvcDataRequest(second.request.msg());
        // Set back before the first assertion, so that a failure below cannot leave the transmit
        // state on for what runs next.
        CP_SetTxStateForTest(0);
        answers = TakeAnswers();
        ASSERT_EQ(answers.size(), 1u) << Show(answers);
        EXPECT_EQ(answers[0].body, (std::vector<uint8_t>{6, 0, 0, 0, 0, 0, 0, 32}));
        EXPECT_EQ(SentLog().size(), 1u);

        // Free again: the next one starts.
        DMR_SvcDataRequest(second.request.msg());
        l2test::RunCp();
        EXPECT_EQ(SentLog().size(), 2u);
        answers = TakeAnswers();
        ASSERT_EQ(answers.size(), 1u) << Show(answers);
        EXPECT_EQ(answers[0].number, DMR_MSG_DATA_STARTED);
    });
}

// The request sender holds one request: an acknowledgement sent while a
// transaction is in layer 2 takes its place and the transaction's completion
// never comes. The next 0x180A answers the lost one (32) and is served.
TEST(SvcData, TransactionDisplacedFromTheSenderIsAnsweredAtTheNextRequest) {
    OnSession([] {
        StatusRequest first(5, 0x155, kPeer, 0);
        DMR_SvcDataRequest(first.request.msg());
        l2test::RunCp();
        ASSERT_EQ(SentLog().size(), 1u);
        TakeAnswers();
        // The acknowledgement goes through the same sender and pushes the status request out. The
        // answers taken just before were the start of tag 5, so whatever is found later comes from
        // the next request.
        ASSERT_EQ(DMR_SvcSendAck(kPeer, kOwn, 0x1F, nullptr), 1u);
        l2test::RunCp();
        EXPECT_EQ(DMR_SvcDataBusy(), 1);  // nothing tells the module yet

        StatusRequest second(6, 0x156, kPeer, 0);
        DMR_SvcDataRequest(second.request.msg());
        l2test::RunCp();
        const auto answers = TakeAnswers();
        // Order matters to the receiving task: the failure of tag 5 comes before the start of tag
        // 6, so it never sees two transactions open at once. The lost one is closed with a failure
        // and not a refusal, as its start had been reported.
        ASSERT_EQ(answers.size(), 2u) << Show(answers);
        EXPECT_EQ(answers[0].number, DMR_MSG_DATA_FAILED);
        EXPECT_EQ(answers[0].body, (std::vector<uint8_t>{5, 0, 0, 0, 0, 0, 0, 32}));
        EXPECT_EQ(answers[1].number, DMR_MSG_DATA_STARTED);
        EXPECT_EQ(answers[1].body, (std::vector<uint8_t>{6, 0, 0, 0}));
        // Earlier sends are in the log too, so the last entry is the one that shows the new
        // transaction reached layer 2.
        EXPECT_EQ(SentLog().back().service_type, DMR_L2_SVC_STATUS_SHORT);
    });
}

// Three statuses have a result of their own: 8 gives 0x20000, 10 gives 0x200000 and 12 gives 32.
// The statuses 2, 9 and 11 stand for the rest, which fall back to 256.
TEST(SvcData, LayerTwoOutcomesBecomeTheResultsOfTheFailureAnswer) {
    OnSession([] {
        const struct {
            uint32_t status;
            uint32_t result;
        } cases[] = {{8, 0x20000}, {10, 0x200000}, {12, 32}, {2, 256}, {9, 256}, {11, 256}};
        // The tag goes up with each case, from 40 to 45, so an answer left over from the case
        // before would show by its tag.
        uint8_t tag = 40;
        for (const auto& c : cases) {
            StatusRequest r(tag, 1, kPeer, 0);
            DMR_SvcDataRequest(r.request.msg());
            l2test::RunCp();
            // Takes away the start answer, so that the single answer counted after FinishSend is
            // the failure.
            TakeAnswers();
            FinishSend(c.status);
            const auto answers = TakeAnswers();
            ASSERT_EQ(answers.size(), 1u) << "status " << c.status << ": " << Show(answers);
            EXPECT_EQ(answers[0].number, DMR_MSG_DATA_FAILED) << "status " << c.status;
            ASSERT_EQ(answers[0].body.size(), 8u);
            EXPECT_EQ(answers[0].body[0], tag) << "status " << c.status;
            EXPECT_EQ(Be32At(answers[0].body, 4), c.result) << "status " << c.status;
            EXPECT_EQ(TxStarts(), 0u);
            // The next round depends on this: with the module still busy its request would be
            // refused with 32 and nothing would reach layer 2 to be finished.
            EXPECT_EQ(DMR_SvcDataBusy(), 0);
            ++tag;
        }
    });
}

// A request that starts nothing, or whose sender gives up at once, gets one
// answer: the refusal with 256 under its own tag (never also a failure
// answer, and never the tag of an earlier transaction).
TEST(SvcData, RequestRefusedAtOnceIsAnsweredOnce) {
    OnSession([] {
        // Run to its end first so that the module has an old tag, 9, to mix up. The refusals below
        // must carry 11 and 12.
        StatusRequest earlier(9, 1, kPeer, 0);
        DMR_SvcDataRequest(earlier.request.msg());
        l2test::RunCp();
        FinishSend(DMR_L2_STATUS_DONE);
        TakeAnswers();

        Heap payload(8);
        Cfg().packetData = 0;  // the packet sender refuses at once
        Request packet(11, PacketRecord(DMR_DATA_PACKET_PORT1, payload, 8, kPeer, 0));
        DMR_SvcDataRequest(packet.msg());
        auto answers = TakeAnswers();
        ASSERT_EQ(answers.size(), 1u) << Show(answers);
        EXPECT_EQ(answers[0].number, DMR_MSG_DATA_REFUSED);
        // The last four bytes are the result in big-endian order: 0, 0, 1, 0 is 256. The sender's
        // completion comes while the entry is still running, and it has to become this one refusal
        // instead of a failure answer.
        EXPECT_EQ(answers[0].body, (std::vector<uint8_t>{11, 0, 0, 0, 0, 0, 1, 0}));
        EXPECT_EQ(DMR_SvcDataBusy(), 0);

        DMR_SvcDataRecord nothing{};
        // Kind 7 without the short data flag belongs to no sender, so nothing is started. The
        // module must be free afterwards, as no completion will come to release it.
        nothing.kind = 7;
        Request other(12, nothing);
        DMR_SvcDataRequest(other.msg());
        answers = TakeAnswers();
        ASSERT_EQ(answers.size(), 1u) << Show(answers);
        EXPECT_EQ(answers[0].body, (std::vector<uint8_t>{12, 0, 0, 0, 0, 0, 1, 0}));
        EXPECT_EQ(DMR_SvcDataBusy(), 0);
        EXPECT_EQ(SentLog().size(), 1u);
    });
}

// The whole way down: a status transaction through the request sender and
// layer 2 goes on the air (one data header in direct mode, no preamble for
// an unconfirmed status) and is answered done.
TEST(SvcData, StatusTransactionGoesOnTheAirAndIsAnsweredDone) {
    OnSession(
        [] {
            // The start of the session may already have sent bursts, so only growth over this
            // count shows that the status went out.
            const size_t before = svctest::SentBursts().size();
            StatusRequest r(31, 0x123, kPeer, 0);
            DMR_SvcDataRequest(r.request.msg());
            std::vector<Answer> answers;
            // Runs until an answer other than the start arrives, success or failure, or 200 rounds
            // have passed. The answers are gathered over the rounds because TakeAnswers empties
            // the queue every time; the start and the end usually fall into different rounds.
            for (unsigned t = 0; t < 2000 && (answers.empty() || answers.back().number == DMR_MSG_DATA_STARTED);
                 t += 10) {
                l2test::RunCp();
                for (Answer& a : TakeAnswers()) answers.push_back(a);
                dsptest::Settle(1);
            }
            ASSERT_EQ(answers.size(), 2u) << Show(answers);
            EXPECT_EQ(answers[0].number, DMR_MSG_DATA_STARTED);
            EXPECT_EQ(answers[1].number, DMR_MSG_DATA_DONE);
            EXPECT_EQ(answers[1].body, (std::vector<uint8_t>{31, 0, 0, 0}));
            EXPECT_GT(svctest::SentBursts().size(), before);
            EXPECT_EQ(DMR_SvcDataBusy(), 0);
        },
        false);
}

// ---- status short data

TEST(SvcData, StatusFlagsConfirmationAndDestination) {
    OnSession([] {
        const struct {
            uint8_t group;
            uint8_t option;
            uint32_t destination;
            uint8_t flags;
            uint32_t sent_to;
        } cases[] = {
            {1, 1, kPeer, 0x09, kPeer},  // a group is never confirmed
            {1, 0, 0, 0x09, kGroup},     // group 0 is the default group
            {0, 1, kPeer, 0x0A, kPeer},
            {0, 0, kPeer, 0x08, kPeer},
            {0, 1, 0, 0x0A, 0},          // only a group destination is defaulted
        };
        for (const auto& c : cases) {
            SentLog().clear();
            Cfg().statusOption = c.option;
            DMR_StatusDataSend(0x2A5, c.destination, c.group, RecordCompleted);
            l2test::RunCp();
            ASSERT_EQ(SentLog().size(), 1u);
            const Sent& s = SentLog()[0];
            EXPECT_EQ(s.service_type, DMR_L2_SVC_STATUS_SHORT);
            EXPECT_EQ(s.flags, c.flags) << "group " << int(c.group) << " option " << int(c.option);
            EXPECT_EQ(s.destination, c.sent_to) << "group " << int(c.group) << " option " << int(c.option);
            // A status has no payload: its value travels in the context of the send, together with
            // a pad count of 1. An implementation that put it into the bytes would be caught here.
            EXPECT_TRUE(s.bytes.empty());
            EXPECT_EQ(s.context.status, 0x2A5);
            EXPECT_EQ(s.context.trailing_pad_bits, 1);
            // Ends the send before the next case starts, so that no case meets a request still
            // held from the one before.
            FinishSend(DMR_L2_STATUS_DONE);
        }
        // The list is not cleared in the loop, so it must hold exactly one 0 for each of the five
        // cases. A completion called twice would show as a sixth entry.
        EXPECT_EQ(Completed(), std::vector<uint32_t>(5, 0));
    });
}

// A confirmed status that fails reaches the result hook as well as the
// completion; an unconfirmed one only the completion.
TEST(SvcData, ConfirmedStatusFailureReachesTheResultHook) {
    OnSession([] {
        const struct {
            uint8_t group;
            uint32_t status;
            int result;  // -1: none
        } cases[] = {
            {0, 8, 4}, {0, 2, 2}, {0, 4, 2}, {0, 10, 2}, {0, 0, -1}, {0, 12, -1}, {0, 9, -1},
            {1, 8, -1}, {1, 2, -1},
        };
        Cfg().statusOption = 1;
        for (const auto& c : cases) {
            Completed().clear();
            Results().clear();
            DMR_StatusDataSend(7, kPeer, c.group, RecordCompleted);
            l2test::RunCp();
            FinishSend(c.status);
            // The completion receives layer 2's status unchanged in all the cases. The mapping to
            // 4 or 2 applies to the hook alone.
            EXPECT_EQ(Completed(), std::vector<uint32_t>{c.status}) << "status " << c.status;
            if (c.result < 0) {
                EXPECT_TRUE(Results().empty()) << "status " << c.status << " group " << int(c.group);
            } else {
                ASSERT_EQ(Results().size(), 1u) << "status " << c.status;
                EXPECT_EQ(Results()[0].result, static_cast<uint32_t>(c.result));
                EXPECT_EQ(Results()[0].address, 0u);
                EXPECT_EQ(Results()[0].zero, 0u);
            }
        }
    });
}

// ---- short data

TEST(SvcData, ShortDataDestinationFromTheBlockDigits) {
    OnSession([] {
        const struct {
            const char* digits;
            uint8_t group;
            uint8_t confirm;
            bool sent;
            uint32_t destination;
            uint8_t flags;
        } cases[] = {
            {"00000291", 0, 0, true, 291, 0x08},
            {"00000291", 0, 1, true, 291, 0x0A},
            {"16777215", 0, 1, true, 0xFFFFFF, 0x08},  // all call: unconfirmed even when asked
            {"16776415", 0, 0, true, 0xFFFCDF, 0x08},
            {"16776416", 0, 0, false, 0, 0},           // not an address
            {"16776416", 1, 0, true, kGroup, 0x09},    // ... a group falls back to the default group
            {"00000000", 1, 1, true, kGroup, 0x09},
            {"0000a291", 0, 0, false, 0, 0},
            {"00000291", 1, 0, true, 291, 0x09},
        };
        for (const auto& c : cases) {
            SentLog().clear();
            Completed().clear();
            ShortBlock block(0x31, c.digits, {'h', 'i', '!'});
            const DMR_SvcDataRecord r = block.Record(c.confirm, c.group);
            DMR_SdsSend(&r, RecordCompleted);
            l2test::RunCp();
            if (!c.sent) {
                EXPECT_TRUE(SentLog().empty()) << c.digits;
                // 2 is the sender's own refusal, given to the completion without anything having
                // gone to layer 2. The caller thus gets its completion on this path as well and
                // needs no separate return value.
                EXPECT_EQ(Completed(), std::vector<uint32_t>{2}) << c.digits;
                continue;
            }
            ASSERT_EQ(SentLog().size(), 1u) << c.digits;
            const Sent& s = SentLog()[0];
            EXPECT_EQ(s.service_type, DMR_L2_SVC_RAW_SHORT_NOEXT);
            EXPECT_EQ(s.destination, c.destination) << c.digits << " group " << int(c.group);
            EXPECT_EQ(s.flags, c.flags) << c.digits << " group " << int(c.group) << " confirm " << int(c.confirm);
            // Of the 13-byte front only the type goes out, directly before the text. The digits
            // have done their work in the destination and are not repeated in the payload.
            EXPECT_EQ(s.bytes, (std::vector<uint8_t>{0x31, 'h', 'i', '!'}));
            EXPECT_EQ(s.context.trailing_pad_bits, 8);
            FinishSend(DMR_L2_STATUS_DONE);
            EXPECT_EQ(Completed(), std::vector<uint32_t>{0}) << c.digits;
        }
        // No default group to fall back to.
        Cfg().defaultGroup = 0;
        Completed().clear();
        ShortBlock block(0x31, "00000000", {'x'});
        const DMR_SvcDataRecord r = block.Record(0, 1);
        DMR_SdsSend(&r, RecordCompleted);
        // Read without a task turn: a refusal calls the completion before DMR_SdsSend returns. A
        // caller must therefore be ready for its completion inside the call.
        EXPECT_EQ(Completed(), std::vector<uint32_t>{2});
    });
}

TEST(SvcData, ShortDataWithoutMessageBytesIsRefused) {
    OnSession([] {
        // The length is 13, the bare front without any text. The second call keeps that length but
        // has no block, so both conditions are refused with 2 independently of the buffer.
        ShortBlock empty(0x31, "00000291", {});
        DMR_SvcDataRecord r = empty.Record();
        DMR_SdsSend(&r, RecordCompleted);
        r.block = nullptr;
        DMR_SdsSend(&r, RecordCompleted);
        EXPECT_EQ(Completed(), (std::vector<uint32_t>{2, 2}));
        EXPECT_TRUE(SentLog().empty());

        // One text byte is the smallest message: with the type it makes two bytes, which is also
        // the least the receiving side can rebuild as words.
        ShortBlock one(0x31, "00000291", {'z'});
        r = one.Record();
        // The record's preamble value must get through to the request sender. It is not part of
        // the recorded send, so it is read from the sender's state.
        r.preamble = 1;
        DMR_SdsSend(&r, RecordCompleted);
        l2test::RunCp();
        ASSERT_EQ(SentLog().size(), 1u);
        EXPECT_EQ(SentLog()[0].bytes, (std::vector<uint8_t>{0x31, 'z'}));
        DMR_SvcRequestState st{};
        DMR_SvcGetRequestStateForTest(&st);
        EXPECT_EQ(st.preamble_mode, DMR_PREAMBLE_MODE2);
    });
}

// ---- waiting for the channel

// Lets virtual time pass (10 ms ticks), the "CP task" running.
void Pass(unsigned ms) {
    for (unsigned t = 0; t < ms; t += 10) {
        l2test::RunCp();
        dsptest::Settle(1);
    }
    l2test::RunCp();
}

// While nothing is known about the channel the request waits; the block is
// kept, so what goes out is what was asked even when the caller's block has
// changed meanwhile.
TEST(SvcData, ShortDataKeptOverTheChannelFreeWait) {
    OnSession([] {
        // Takes back the idle burst that OnSession set. With the activity unknown the sender has
        // to wait before it hands the request to layer 2.
        DMR_SvcResetActivity();
        ShortBlock block(0x31, "00000291", {'a', 'b', 'c'});
        const DMR_SvcDataRecord r = block.Record();
        Request request(21, r);
        DMR_SvcDataRequest(request.msg());
        l2test::RunCp();
        EXPECT_TRUE(SentLog().empty());
        auto answers = TakeAnswers();
        ASSERT_EQ(answers.size(), 1u) << Show(answers);
        // The start is reported when the request is accepted, not when it goes out: at this point
        // nothing has been sent. A requester cannot take this answer as a sign of transmission.
        EXPECT_EQ(answers[0].number, DMR_MSG_DATA_STARTED);

        // Clears type, digits and text in the caller's block. If the sender read the block again
        // after the wait, the destination 291 and the bytes "abc" would both be gone.
        std::memset(block.heap.p, 0, DMR_SDS_BLOCK_MAX);
        // Long enough for the wait to run out without any activity being reported. The request
        // then goes out by itself; nothing has to ask for it again.
        Pass(1100);
        ASSERT_EQ(SentLog().size(), 1u);
        EXPECT_EQ(SentLog()[0].destination, 291u);
        EXPECT_EQ(SentLog()[0].bytes, (std::vector<uint8_t>{0x31, 'a', 'b', 'c'}));
        FinishSend(DMR_L2_STATUS_DONE);
        answers = TakeAnswers();
        ASSERT_EQ(answers.size(), 1u) << Show(answers);
        EXPECT_EQ(answers[0].number, DMR_MSG_DATA_DONE);
        EXPECT_EQ(answers[0].body, (std::vector<uint8_t>{21, 0, 0, 0}));
    });
}

// On a channel that may only be used when free, a busy channel ends the
// transaction with 32. The receivers' stop while a request waits for the
// channel ends it the same way: the session gives up its wait then, and
// without an answer the transaction would stay busy for good.
TEST(SvcData, BusyChannelOrStopWhileWaitingEndsTheTransaction) {
    OnSession([] {
        // Mode 1 together with foreign activity makes the channel busy for a sender. Both are
        // needed: further down mode 0 with unknown activity leads to a wait.
        IOTXRX_SetChannelAccessModeForTest(1);
        DMR_SvcSetActivity(DMR_ACT_OTHER, DMR_OWNER_DATA, 0);
        Heap payload(4);
        Request packet(22, PacketRecord(DMR_DATA_PACKET_PORT1, payload, 4, kPeer, 0));
        DMR_SvcDataRequest(packet.msg());
        l2test::RunCp();
        EXPECT_TRUE(SentLog().empty());
        auto answers = TakeAnswers();
        ASSERT_EQ(answers.size(), 1u) << Show(answers);
        EXPECT_EQ(answers[0].number, DMR_MSG_DATA_REFUSED) << "ended before it was handed on";
        // The entry answers with its general 256 because the sender gave up before the entry was
        // through. The direct call below shows the sender's own reason, DMR_SVC_STATUS_BUSY, which
        // on this path does not reach the answer.
        EXPECT_EQ(answers[0].body, (std::vector<uint8_t>{22, 0, 0, 0, 0, 0, 1, 0}));
        DMR_StatusDataSend(1, kPeer, 0, RecordCompleted);
        EXPECT_EQ(Completed(), std::vector<uint32_t>{DMR_SVC_STATUS_BUSY});
        EXPECT_EQ(DMR_SvcDataBusy(), 0);

        // Nothing known about the channel: the request waits.
        IOTXRX_SetChannelAccessModeForTest(0);
        DMR_SvcResetActivity();
        StatusRequest status(23, 3, kPeer, 0);
        DMR_SvcDataRequest(status.request.msg());
        TakeAnswers();
        ASSERT_EQ(DMR_SvcDataBusy(), 1);
        // Unlike the refusal above, this transaction had been reported as started, so it is closed
        // by a failure answer. The result is 32, and the answer is there as soon as the call
        // returns.
        DMR_SvcDataStop();
        answers = TakeAnswers();
        ASSERT_EQ(answers.size(), 1u) << Show(answers);
        EXPECT_EQ(answers[0].number, DMR_MSG_DATA_FAILED);
        EXPECT_EQ(answers[0].body[0], 23u);
        EXPECT_EQ(Be32At(answers[0].body, 4), 32u);
        EXPECT_EQ(DMR_SvcDataBusy(), 0);
        // Longer than the wait that was given up. Nothing may go out late and no second answer may
        // follow, which shows that the stop removed the request and did not just answer for it.
        Pass(1100);
        EXPECT_TRUE(SentLog().empty());
        EXPECT_TRUE(TakeAnswers().empty());
    });
}

// ---- packet data

TEST(SvcData, PacketAddressMappingRefusesBadFirstOctets) {
    OnSession([] {
        const struct {
            uint8_t group;
            uint8_t option1;
            uint8_t option2;
            bool sent;
            uint8_t flags;
        } cases[] = {
            {1, 12, 224, false, 0}, {1, 12, 240, false, 0}, {1, 12, 225, true, 0x09}, {1, 12, 239, true, 0x09},
            {0, 0, 225, false, 0},  {0, 126, 225, false, 0}, {0, 1, 225, true, 0x06},  {0, 125, 225, true, 0x06},
        };
        Heap payload(10);
        for (const auto& c : cases) {
            SentLog().clear();
            Completed().clear();
            Cfg().packetOption1 = c.option1;
            Cfg().packetOption2 = c.option2;
            const DMR_SvcDataRecord r = PacketRecord(DMR_DATA_PACKET_PORT1, payload, 10, c.group ? kGroup : kPeer, c.group);
            DMR_PacketRequest(&r, RecordCompleted);
            l2test::RunCp();
            const std::string what = "group " + std::to_string(c.group) + " options " + std::to_string(c.option1) + "/" +
                                     std::to_string(c.option2);
            if (!c.sent) {
                EXPECT_TRUE(SentLog().empty()) << what;
                EXPECT_EQ(Completed(), std::vector<uint32_t>{2}) << what;
                continue;
            }
            ASSERT_EQ(SentLog().size(), 1u) << what;
            // A datagram to a single radio is sent with 0x06 and one to a group with 0x09. Unlike
            // the status and short data, the confirmation here does not depend on an option or on
            // the record.
            EXPECT_EQ(SentLog()[0].flags, c.flags) << what;
            const std::vector<uint8_t>& d = SentLog()[0].bytes;
            // 10 payload bytes behind 20 bytes of IP header and 8 of UDP header. The destination
            // address starts at offset 16, so d[16] is its first octet.
            ASSERT_EQ(d.size(), 38u);
            EXPECT_EQ(d[16], c.group ? c.option2 : c.option1) << what << ": destination's first octet";
            FinishSend(DMR_L2_STATUS_DONE);
        }
    });
}

// The identification is the counter's value at sending, and the counter moves on only when the
// send is done. The four steps thus carry 0, 1, 1 and 2: the second fails, the third uses its
// number again, and the counter ends at 3.
TEST(SvcData, PacketDatagramHeaderPortsAndCounter) {
    OnSession([] {
        Heap payload(6);
        std::memcpy(payload.p, "abcdef", 6);
        struct Step {
            uint32_t kind;
            uint32_t status;
            uint16_t identification;
            uint16_t port;
        } steps[] = {
            {DMR_DATA_PACKET_PORT1, 0, 0, DMR_PORT_TEXT},
            {DMR_DATA_PACKET_PORT2, 2, 1, DMR_PORT_LOCATION},  // a failure does not count
            {DMR_DATA_PACKET_PORT2, 0, 1, DMR_PORT_LOCATION},
            {DMR_DATA_PACKET_PORT1, 0, 2, DMR_PORT_TEXT},
        };
        for (const Step& st : steps) {
            SentLog().clear();
            const DMR_SvcDataRecord r = PacketRecord(st.kind, payload, 6, kPeer, 0);
            DMR_PacketRequest(&r, RecordCompleted);
            l2test::RunCp();
            ASSERT_EQ(SentLog().size(), 1u);
            const Sent& s = SentLog()[0];
            EXPECT_EQ(s.service_type, DMR_L2_SVC_IP);
            EXPECT_EQ(s.destination, kPeer);
            EXPECT_EQ(s.context.sp, 3);
            EXPECT_EQ(s.context.dp, 3);
            EXPECT_EQ(s.context.trailing_pad_bits, 8);
            const std::vector<uint8_t>& d = s.bytes;
            ASSERT_EQ(d.size(), 34u);
            EXPECT_EQ(be::Get16(d.data() + 4), st.identification);
            // The address is the first octet followed by the 24-bit radio address: 12 and 100 give
            // 0x0C000064. Source and destination share the octet, so both lie in the same network.
            EXPECT_EQ(be::Get32(d.data() + 12), 12u << 24 | kOwn) << "source address";
            EXPECT_EQ(be::Get32(d.data() + 16), 12u << 24 | kPeer) << "destination address";
            // Source and destination port are the same, taken from the configuration entry that
            // the record's kind selects. The payload follows at offset 28.
            EXPECT_EQ(be::Get16(d.data() + 20), st.port);
            EXPECT_EQ(be::Get16(d.data() + 22), st.port);
            EXPECT_EQ(std::string(d.begin() + 28, d.end()), "abcdef");
            FinishSend(st.status);
        }
        DMR_SvcDataState state{};
        DMR_SvcDataGetStateForTest(&state);
        EXPECT_EQ(state.datagram_counter, 3);
        EXPECT_EQ(Completed(), (std::vector<uint32_t>{0, 2, 0, 0}));

        // Another kind has no port.
        Completed().clear();
        // Kind 5 matches neither port entry, so the sender refuses it with 2 instead of falling
        // back to one of them.
        const DMR_SvcDataRecord r = PacketRecord(5, payload, 6, kPeer, 0);
        DMR_PacketRequest(&r, RecordCompleted);
        EXPECT_EQ(Completed(), std::vector<uint32_t>{2});
    });
}

// The size limit: the configured one for individual sends (rate 3/4), at
// most 1266 bytes for groups (rate 1/2).
TEST(SvcData, PacketSizeLimitByRate) {
    OnSession([] {
        const struct {
            uint8_t group;
            uint16_t limit;
            uint16_t length;
            bool sent;
        } cases[] = {
            {0, 1500, 1472, true}, {0, 1500, 1473, false}, {1, 1500, 1238, true}, {1, 1500, 1239, false},
            {1, 1000, 972, true},  {1, 1000, 973, false},  {0, 600, 572, true},   {0, 600, 573, false},
        };
        // Larger than the longest length asked for, 1473, so a sender that wrongly accepted one
        // would still read inside the block.
        Heap payload(1500);
        for (const auto& c : cases) {
            SentLog().clear();
            Completed().clear();
            Cfg().packetLimit = c.limit;
            const DMR_SvcDataRecord r = PacketRecord(DMR_DATA_PACKET_PORT1, payload, c.length, kPeer, c.group);
            DMR_PacketRequest(&r, RecordCompleted);
            l2test::RunCp();
            EXPECT_EQ(SentLog().size(), c.sent ? 1u : 0u) << "group " << int(c.group) << " length " << c.length;
            if (c.sent) {
                EXPECT_EQ(SentLog()[0].bytes.size(), c.length + 28u);
                FinishSend(DMR_L2_STATUS_DONE);
            } else {
                EXPECT_EQ(Completed(), std::vector<uint32_t>{2});
            }
        }
    });
}

TEST(SvcData, PacketAnswerCompressedDefaultGroupAndEmpty) {
    OnSession([] {
        Heap payload(5);
        // An answer goes in mode 1 with priority 1.
        DMR_SvcDataRecord r = PacketRecord(DMR_DATA_PACKET_PORT1, payload, 5, kPeer, 0);
        // The flag in the record is all that differs from an ordinary datagram. It shows in two
        // places: the priority handed to layer 2 and the mode kept by the request sender.
        r.flags = DMR_DATA_FLAG_ANSWER;
        DMR_PacketRequest(&r, RecordCompleted);
        l2test::RunCp();
        ASSERT_EQ(SentLog().size(), 1u);
        EXPECT_EQ(SentLog()[0].priority, 1u);
        DMR_SvcRequestState st{};
        DMR_SvcGetRequestStateForTest(&st);
        EXPECT_EQ(st.mode, DMR_SEND_ANSWER);
        FinishSend(DMR_L2_STATUS_DONE);

        // Compressed header: flag bit 4 and the 5-byte header of the port pair.
        SentLog().clear();
        Cfg().compressedHeader = 1;
        r = PacketRecord(DMR_DATA_PACKET_PORT2, payload, 5, 0, 1);  // 0: the default group
        DMR_PacketRequest(&r, RecordCompleted);
        l2test::RunCp();
        ASSERT_EQ(SentLog().size(), 1u);
        // 0x19 is the group datagram's 0x09 with 0x10 added for the compressed header. The 10
        // bytes are the 5-byte header and the 5 payload bytes, in place of 33 with full headers.
        EXPECT_EQ(SentLog()[0].flags, 0x19);
        EXPECT_EQ(SentLog()[0].destination, kGroup);
        EXPECT_EQ(SentLog()[0].bytes.size(), 10u);
        FinishSend(DMR_L2_STATUS_DONE);

        // No destination at all; no payload.
        Completed().clear();
        Cfg().defaultGroup = 0;
        // r still asks for the default group, which is now 0, so there is no one to send to. The
        // empty datagram after it has a good destination, so its refusal can only come from the
        // length. That one is also reported as an error.
        DMR_PacketRequest(&r, RecordCompleted);
        r = PacketRecord(DMR_DATA_PACKET_PORT2, payload, 0, kPeer, 0);
        DMR_PacketRequest(&r, RecordCompleted);
        EXPECT_EQ(Completed(), (std::vector<uint32_t>{2, 2}));
        EXPECT_TRUE(ErrorReported(DMR_ERR_PACKET_EMPTY));
        EXPECT_EQ(SentLog().size(), 1u);
    });
}

// ---- receivers

struct PacketSeen {
    DMR_PacketRx rx;
    std::string payload;
};
std::vector<PacketSeen>& PacketsSeen() {
    static std::vector<PacketSeen> v;
    return v;
}
void RecordPacket(const DMR_PacketRx* rx, const uint8_t* payload) {
    PacketsSeen().push_back({*rx, std::string(reinterpret_cast<const char*>(payload), rx->count)});
}
// Stands in for the slot's query function. A test sets the value before it hands over a datagram
// or status; 0 lets the receiver answer and 1 holds the answer back.
uint8_t g_query_answer = 0;
uint8_t Query(uint32_t) { return g_query_answer; }

// Data for a configured port reaches the hook with kind 1 or 2, whether it came to this radio or
// to a group. The answer is 1 in just one case: the text port with the query at 0. Location data
// is delivered without it.
TEST(SvcData, ReceivedDatagramsByPortAndSource) {
    OnSession([] {
        PacketsSeen().clear();
        DMR_PacketSetHook(RecordPacket);
        DMR_PostChannelEventSlot(DMR_L2_SVC_IP, 1, Query);
        // The query slot was posted as a message, so the task has to run before the first datagram
        // asks for it.
        l2test::RunCp();
        const uint8_t text[] = {'h', 'e', 'l', 'l', 'o'};
        const struct {
            uint32_t source;
            uint32_t destination_ip;
            uint16_t port;
            uint8_t query;
            bool seen;
            uint32_t kind;
            uint8_t group;
            uint8_t answer;
        } cases[] = {
            {kPeer, 12u << 24 | kOwn, DMR_PORT_TEXT, 0, true, 1, 0, 1},
            {kPeer, 12u << 24 | kOwn, DMR_PORT_TEXT, 1, true, 1, 0, 0},  // the slot's query objects
            {kPeer, 12u << 24 | kOwn, DMR_PORT_LOCATION, 0, true, 2, 0, 0},
            {kPeer, 225u << 24 | kGroup, DMR_PORT_LOCATION, 0, true, 2, 1, 0},
            {kPeer, 12u << 24 | kOwn, 4000, 0, false, 0, 0, 0},
            {kOwn, 12u << 24 | kOwn, DMR_PORT_TEXT, 0, false, 0, 0, 0},  // own echo
        };
        for (const auto& c : cases) {
            PacketsSeen().clear();
            g_query_answer = c.query;
            // Builds the datagram with the sender's own builder, so the receiver has to cope with
            // real headers. The source address uses octet 12 in all the cases; the destination's
            // octet, 12 or 225, also decides the group argument below.
            UTIL_Pbuf* chain = DMR_BuildUdpIpDatagram(3, c.destination_ip, text, 5, 1500, c.port, 12u << 24 | c.source);
            ASSERT_NE(chain, nullptr);
            uint8_t answer = 0;
            const DMR_L2DataContext context{};
            DMR_PacketReceived(DMR_L2_SVC_IP, c.destination_ip >> 24 == 225 ? 1 : 0, c.source,
                               c.destination_ip & 0xFFFFFF, chain, DMR_SvcGetChannelWord(), nullptr, &context, &answer);
            ASSERT_EQ(PacketsSeen().size(), c.seen ? 1u : 0u) << "port " << c.port << " source " << c.source;
            EXPECT_EQ(answer, c.answer) << "port " << c.port << " query " << int(c.query);
            if (!c.seen) continue;
            const PacketSeen& p = PacketsSeen()[0];
            EXPECT_EQ(p.rx.source, c.source);
            EXPECT_EQ(p.rx.destination, c.destination_ip & 0xFFFFFF);
            EXPECT_EQ(p.rx.group, c.group);
            EXPECT_EQ(p.rx.kind, c.kind);
            EXPECT_EQ(p.payload, "hello");
        }
        // A header that claims more than the datagram holds is dropped whole.
        PacketsSeen().clear();
        // 0x4F is IP version 4 with a header length of 15 words, or 60 bytes, while the chain
        // holds 40. Reading the ports or payload by that length would run past the end.
        uint8_t bad[40] = {0x4F};
        UTIL_Pbuf* chain = UTIL_PbufAllocCopy(bad, sizeof bad);
        DMR_PacketReceived(DMR_L2_SVC_IP, 0, kPeer, kOwn, chain, 0, nullptr, nullptr, nullptr);
        EXPECT_TRUE(PacketsSeen().empty());
    });
}

struct ShortSeen {
    uint32_t source;
    uint32_t destination;
    uint8_t group;
    std::vector<uint16_t> words;
};
std::vector<ShortSeen>& ShortsSeen() {
    static std::vector<ShortSeen> v;
    return v;
}
// The hook gets no count, so it is worked out from word 0 as the rebuild does it: 16 there means 4
// payload bytes and 8 + 3 / 2 = 9 words. This needs at least one payload byte, or n - 1 would
// wrap; the receiver delivers nothing shorter than two.
void RecordShort(uint32_t source, uint32_t destination, uint8_t group, const uint16_t* words) {
    const uint32_t n = words[0] - 12u;
    ShortsSeen().push_back({source, destination, group, std::vector<uint16_t>(words, words + 8 + (n - 1) / 2)});
}
struct RawSeen {
    uint32_t source;
    uint32_t destination;
    std::string bytes;
};
std::vector<RawSeen>& RawsSeen() {
    static std::vector<RawSeen> v;
    return v;
}
// The raw data hook gets a copy that belongs to it. It has to free the copy once it has taken what
// it needs; the bytes are moved into a string first.
void RecordRaw(uint32_t source, uint32_t destination, uint16_t length, uint8_t* copy) {
    RawsSeen().push_back({source, destination, std::string(reinterpret_cast<const char*>(copy), length)});
    OS_Free(copy);
}

// The context's dp picks the way: 0 leads to the short data hook, 1 to the raw data hook, anything
// else to neither. Short data is taken for the default group, a listed group, the own address and
// the all call. Raw data is narrower: the default group and the own address, but no listed group
// and no all call.
TEST(SvcData, ReceivedShortAndRawDataByAddressAndPort) {
    OnSession([] {
        DMR_SdsSetHook(RecordShort);
        DMR_SvcSetRawDataHook(RecordRaw);
        // Adds 300 as a listed group beside the default group 200. 301 then serves as the group
        // that is known nowhere.
        Cfg().groupList[0] = 300;
        Cfg().groupCount = 1;
        const struct {
            uint8_t dp;
            uint8_t group;
            uint32_t source;
            uint32_t destination;
            bool seen;
        } cases[] = {
            {0, 1, kPeer, 0xFFFFFF, true}, {0, 1, kPeer, kGroup, true}, {0, 1, kPeer, 300, true},
            {0, 1, kPeer, 301, false},     {0, 0, kPeer, 0xFFFFFF, true}, {0, 0, kPeer, kOwn, true},
            {0, 0, kPeer, 101, false},     {0, 0, kOwn, kOwn, false},      // own echo
            {1, 1, kPeer, kGroup, true},   {1, 1, kPeer, 0xFFFFFF, false}, {1, 1, kPeer, 300, false},
            {1, 0, kPeer, kOwn, true},     {1, 0, kPeer, 0xFFFFFF, false}, {1, 0, kOwn, kOwn, false},
            {2, 0, kPeer, kOwn, false},    // another port
        };
        const uint8_t payload[] = {0x31, 'o', 'k', '!'};
        for (const auto& c : cases) {
            ShortsSeen().clear();
            RawsSeen().clear();
            DMR_L2DataContext context{};
            context.dp = c.dp;
            UTIL_Pbuf* chain = UTIL_PbufAllocCopy(payload, sizeof payload);
            uint8_t answer = 0;
            DMR_SvcShortDataReceived(DMR_L2_SVC_RAW_SHORT_NOEXT, c.group, c.source, c.destination, chain,
                                     DMR_SvcGetChannelWord(), nullptr, &context, &answer);
            // Both counts are checked in each case, so a payload delivered to the wrong hook, or
            // to both, fails as well as one that is missing.
            const unsigned shorts = c.dp == 0 && c.seen ? 1 : 0;
            const unsigned raws = c.dp == 1 && c.seen ? 1 : 0;
            EXPECT_EQ(ShortsSeen().size(), shorts) << "dp " << int(c.dp) << " to " << c.destination;
            EXPECT_EQ(RawsSeen().size(), raws) << "dp " << int(c.dp) << " to " << c.destination;
            if (shorts != 0) {
                EXPECT_EQ(ShortsSeen()[0].source, c.source);
                EXPECT_EQ(ShortsSeen()[0].group, c.group);
                // Four payload bytes: 4 + 12 = 16 in word 0, type 0x31 in word 1, 'o' alone in
                // word 7 and the last two bytes paired in word 8.
                EXPECT_EQ(ShortsSeen()[0].words, (std::vector<uint16_t>{16, 0x7331, 16 * 256, 0, 0, 0, 0, 'o', 'k' << 8 | '!'}));
            }
            if (raws != 0) {
                // The raw hook sees the payload untouched, the first byte included: 0x31 is the
                // character '1'.
                EXPECT_EQ(RawsSeen()[0].bytes, "1ok!");
            }
        }
        // A payload of one byte has no words.
        ShortsSeen().clear();
        const DMR_L2DataContext context{};
        // dp is 0 and the address is this radio's own, so the payload passes the filters and fails
        // at the rebuild. The hook must not run with a count of 0 words.
        DMR_SvcShortDataReceived(DMR_L2_SVC_RAW_SHORT_NOEXT, 0, kPeer, kOwn, UTIL_PbufAllocCopy(payload, 1), 0, nullptr,
                                 &context, nullptr);
        EXPECT_TRUE(ShortsSeen().empty());
    });
}

// The identities the address check answers for (set at channel activation).
void InstallAddressCheck() {
    T3_IdentityRecord ids{};
    ids.ownId = kOwn;
    ids.primaryGroup = kGroup;
    T3_SetOwnIdentities(&ids, nullptr);
    T3_SetAddressCheckHook(T3_AddressCheck);
}

TEST(SvcData, ReceivedStatusIndicatedWhenAddressedElseOtherTraffic) {
    OnSession([] {
        InstallAddressCheck();
        Cfg().statusReceive = 1;
        // Off first, so that the registration checked after DMR_StatusDataRxOn comes from that
        // call and not from the start of the session, which ran before statusReceive was set here.
        DMR_StatusDataRxOff();
        EXPECT_FALSE(DMR_L2IsSlotRegistered(DMR_L2_SVC_STATUS_SHORT));
        DMR_StatusDataRxOn();
        EXPECT_TRUE(DMR_L2IsSlotRegistered(DMR_L2_SVC_STATUS_SHORT));
        DMR_PostChannelEventSlot(DMR_L2_SVC_STATUS_SHORT, 1, Query);
        l2test::RunCp();
        g_query_answer = 0;

        DMR_L2DataContext context{};
        context.status = 0x1C3;
        uint8_t answer = 0;
        DMR_SvcStatusDataReceived(DMR_L2_SVC_STATUS_SHORT, 0, kPeer, kOwn, nullptr, 0, nullptr, &context, &answer);
        l2test::RunCp();
        ASSERT_EQ(Indications().size(), 1u);
        // The reference is good only until the next status arrives, as another entry may move the
        // list's elements. The later checks index the list anew.
        const DMR_SvcIndication& i = Indications()[0];
        EXPECT_EQ(i.channel, CP_GetActiveChannel());
        EXPECT_EQ(i.first, kPeer);
        EXPECT_EQ(i.second, kOwn);
        EXPECT_EQ(i.flag, 0);
        EXPECT_EQ(i.kind, 8u);
        // The value comes from the context, as a status has no payload; the chain passed in is
        // null. The answer is 1 because the query slot returns 0.
        EXPECT_EQ(i.value, 0x1C3);
        EXPECT_EQ(answer, 1);
        EXPECT_EQ(DMR_SvcGetActivity()->state, DMR_ACT_OWN);
        EXPECT_EQ(DMR_SvcGetActivity()->owner, DMR_OWNER_SIGNALLING);

        // To the group as a group: addressed; to another radio: other traffic.
        answer = 0;
        DMR_SvcStatusDataReceived(DMR_L2_SVC_STATUS_SHORT, 1, kPeer, kGroup, nullptr, 0, nullptr, &context, &answer);
        ASSERT_EQ(Indications().size(), 2u);
        EXPECT_EQ(Indications()[1].flag, 1);
        answer = 0;
        DMR_SvcStatusDataReceived(DMR_L2_SVC_STATUS_SHORT, 0, kPeer, 0x4444, nullptr, 0, nullptr, &context, &answer);
        // The count stays at 2, no answer is given, yet the activity changes to other traffic. The
        // receiver thus uses a status for someone else to learn that the channel is in use.
        EXPECT_EQ(Indications().size(), 2u);
        EXPECT_EQ(answer, 0);
        EXPECT_EQ(DMR_SvcGetActivity()->state, DMR_ACT_OTHER);
        // The group as an individual address is not this radio.
        DMR_SvcStatusDataReceived(DMR_L2_SVC_STATUS_SHORT, 0, kPeer, kGroup, nullptr, 0, nullptr, &context, &answer);
        EXPECT_EQ(Indications().size(), 2u);
        // Its own transmission is not reported.
        DMR_SvcStatusDataReceived(DMR_L2_SVC_STATUS_SHORT, 0, kOwn, kOwn, nullptr, 0, nullptr, &context, &answer);
        EXPECT_EQ(Indications().size(), 2u);

        Cfg().statusReceive = 0;
        DMR_StatusDataRxOff();
        DMR_StatusDataRxOn();
        // The configuration is looked at when the receiver is switched on, so changing
        // statusReceive takes effect after an off and on, as done here.
        EXPECT_FALSE(DMR_L2IsSlotRegistered(DMR_L2_SVC_STATUS_SHORT));
    });
}

// ---- the data-activity hook

unsigned& ActivityChanges() {
    static unsigned n = 0;
    return n;
}
void CountChange() { ++ActivityChanges(); }

// With end 0 the state becomes own or other traffic, with end 1 the call variant of the same.
// Traffic counts as own if this radio is the source or is addressed, and flag 1 marks it as the
// source. Going from own to own call, or staying in a state, calls no hook; a change from idle or
// from own to other does.
TEST(SvcData, DataActivityFollowsTheAddresses) {
    OnSession([] {
        InstallAddressCheck();
        // Both hook places are taken (request sender, voice transmitter):
        // the transmitter's makes room for the counter.
        DMR_SvcRemoveActivityHook(DMR_VoiceTxOnActivity);
        DMR_SvcAddActivityHook(CountChange);
        const struct {
            uint32_t before;
            uint32_t end;
            uint32_t kind;
            uint32_t source;
            uint32_t destination;
            uint32_t group;
            uint32_t after;
            uint8_t flag;
            bool notified;
        } cases[] = {
            {DMR_ACT_IDLE_BURST, 0, 6, kPeer, kOwn, 0, DMR_ACT_OWN, 0, true},
            {DMR_ACT_IDLE_BURST, 0, 6, kOwn, 0x4444, 0, DMR_ACT_OWN, 1, true},  // sent by this radio
            {DMR_ACT_IDLE_BURST, 0, 6, kPeer, kGroup, 1, DMR_ACT_OWN, 0, true},
            {DMR_ACT_IDLE_BURST, 0, 6, kPeer, 0x4444, 0, DMR_ACT_OTHER, 0, true},
            {DMR_ACT_OWN, 1, 6, kPeer, kOwn, 0, DMR_ACT_OWN_CALL, 0, false},  // quietly
            {DMR_ACT_OWN_CALL, 1, 6, kPeer, kOwn, 0, DMR_ACT_OWN_CALL, 0, false},
            {DMR_ACT_IDLE_BURST, 1, 6, kPeer, kOwn, 0, DMR_ACT_OWN_CALL, 0, true},
            {DMR_ACT_OWN, 1, 6, kPeer, 0x4444, 0, DMR_ACT_OTHER_CALL, 0, true},
            {DMR_ACT_OTHER, 0, 0, kPeer, kOwn, 0, DMR_ACT_OTHER, 0, false},    // kind 0 ignored
            {DMR_ACT_OTHER, 1, 255, kPeer, kOwn, 0, DMR_ACT_OTHER, 0, false},  // kind 255 ignored
        };
        for (const auto& c : cases) {
            // The starting state is set before the counter is cleared, since setting it may itself
            // call the hooks. What is counted then comes from the data hook alone.
            DMR_SvcSetActivity(c.before, DMR_OWNER_SIGNALLING, 0);
            ActivityChanges() = 0;
            DMR_SvcDataActivityHook(c.end, c.kind, c.source, c.destination, c.group, DMR_SvcGetChannelWord());
            const std::string what = "from " + std::to_string(c.before) + " end " + std::to_string(c.end) + " to " +
                                     std::to_string(c.destination);
            EXPECT_EQ(DMR_SvcGetActivity()->state, c.after) << what;
            if (c.notified) {
                // The flag is compared just for cases that report a change. In the silent ones the
                // state is still checked above, so a quiet move to own call is not missed.
                EXPECT_EQ(DMR_SvcGetActivity()->flag, c.flag) << what;
            }
            EXPECT_EQ(ActivityChanges() != 0, c.notified) << what;
        }
        // The hook places are few and outlast the case table, so the counter gives its place back
        // before the session ends.
        DMR_SvcRemoveActivityHook(CountChange);
    });
}

// ---- start and stop

TEST(SvcData, StartAndStopRegisterTheReceivers) {
    OnSession([] {
        DMR_SvcDataStop();
        for (uint32_t slot : {6u, 8u, 9u, 17u}) EXPECT_FALSE(DMR_L2IsSlotRegistered(slot)) << slot;
        Cfg().packetData = 0;
        Cfg().statusReceive = 1;
        DMR_SvcDataStart();
        EXPECT_FALSE(DMR_L2IsSlotRegistered(DMR_L2_SVC_IP));
        for (uint32_t slot : {8u, 9u, 17u}) EXPECT_TRUE(DMR_L2IsSlotRegistered(slot)) << slot;
        // The receivers are taken down before the options change. Otherwise a registration left
        // from the first round could be mistaken for one made by the second start.
        DMR_SvcDataStop();
        Cfg().packetData = 1;
        Cfg().statusReceive = 0;
        DMR_SvcDataStart();
        EXPECT_TRUE(DMR_L2IsSlotRegistered(DMR_L2_SVC_IP));
        EXPECT_FALSE(DMR_L2IsSlotRegistered(DMR_L2_SVC_STATUS_SHORT));
    });
}

// The application's data call to a unit, as the watch record it posts (the
// 20-byte request: unit at 0, the id at 4, the flag at 8): the call tracker
// plans a talkback to that unit with the individual hang time (callOption1
// x 100 ms) and the flag as the set-up-answered flag; the plan is dropped
// when the hang time runs out unused, and at once by a record with id 0. A
// data transaction of the services' own running takes no watch.
TEST(SvcData, DataCallWatchPlansATalkbackToItsUnit) {
    OnSession([] {
        const auto post = [](uint32_t id, uint8_t flag) {
            uint8_t w[DMR_DATACALL_WATCH_BYTES];
            // Bytes outside the three fields hold 0xEE, so a field read from a wrong offset gives
            // a value that the comparisons below would not accept.
            std::memset(w, 0xEE, sizeof w);  // the request's other words: not read
            be::Put16(w, 4);
            be::Put32(w + 4, id);
            w[8] = flag;
            DMR_PostDataCallWatch(w);
            l2test::RunCp();
        };
        const auto tracker = [] {
            DMR_CallTrkStateForTest t{};
            DMR_CallTrkGetStateForTest(&t);
            return t;
        };
        post(1002, 1);
        DMR_CallTrkStateForTest t = tracker();
        EXPECT_EQ(t.own_destination, 1002u);
        EXPECT_EQ(t.own_group, 0u);  // an individual call
        EXPECT_EQ(t.own_source, kOwn);
        EXPECT_EQ(t.setup_answered, 1u);
        EXPECT_EQ(t.hang_running, 1u);
        // The hang time in ms is callOption1 times 100, so the 3000 here comes from an option
        // value of 30 in the test channel. The wait further down has to stay above it.
        EXPECT_EQ(t.hang_ms, 3000u);
        DMR_DataCallWatch w{};
        DMR_GetDataCallWatch(&w);
        EXPECT_EQ(w.unit, 4u);
        EXPECT_EQ(w.id, 1002u);
        EXPECT_EQ(w.flag, 1u);
        // The next transmission talks to the unit.
        uint32_t destination = 0;
        // Preset to the opposite of what is expected, 0 for the destination and 1 for the group,
        // so both must be written by the call.
        uint8_t group = 1;
        ASSERT_EQ(DMR_CallTrkTalkback(&destination, &group), 1u);
        EXPECT_EQ(destination, 1002u);
        EXPECT_EQ(group, 0u);

        // Unused for the hang time: dropped.
        svctest::WaitMs(3100);
        EXPECT_EQ(tracker().own_destination, 0u);
        EXPECT_EQ(DMR_CallTrkTalkback(&destination, &group), 0u);

        // Id 0 ends the watch and the plan before the hang time is out.
        post(1003, 0);
        EXPECT_EQ(tracker().own_destination, 1003u);
        post(0, 0);
        EXPECT_EQ(tracker().own_destination, 0u);
        EXPECT_EQ(tracker().hang_running, 0u) << "the watch's time stops with it";
        DMR_GetDataCallWatch(&w);
        EXPECT_EQ(w.id, 0u);

        // A status transaction of the services' own running: no watch.
        StatusRequest status(5, 0x155, kPeer, 0);
        DMR_SvcDataRequest(status.request.msg());
        l2test::RunCp();
        ASSERT_EQ(DMR_SvcDataBusy(), 1);
        // The id must still be 0 from the record before. The watch is dropped on arrival while the
        // transaction runs, and not stored for later use.
        post(1004, 0);
        EXPECT_EQ(tracker().own_destination, 0u);
        DMR_GetDataCallWatch(&w);
        EXPECT_EQ(w.id, 0u);
        // Ends the status transaction and takes its answers, so the session does not close with a
        // request still at layer 2.
        FinishSend(DMR_L2_STATUS_DONE);
        TakeAnswers();
    });
}

}  // namespace

}  // namespace dmr_svc_data_test
