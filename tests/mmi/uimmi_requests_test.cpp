// The MMI's requests to the "PERS task": the byte layout of the builders,
// the de-duplication of 0x1C71, the reference-counted activity request
// through the reason and pending masks, and 0x1CA9's choice from the call.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "mmi/uimmi_records.h"
#include "mmi/uimmi_requests.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "tests/pers/pers_feature_support.h"

namespace uimmi_requests_test {

namespace {

using perstest::Bytes;

// Runs the body inside the test store with fresh task queues and reset request state, so neither a
// remembered 0x1C71 nor a mask bit from one case can change what the next one sends.
void OnRadio(std::function<void()> body) {
    // The inner lambda captures nothing and reaches the body through this static. Because each
    // call replaces it, OnRadio must not be called from inside a body: that would overwrite the
    // function being run.
    static std::function<void()> b;
    b = std::move(body);
    perstest::WithStore([] {
        perstest::InitQueue(OS_TASK_UILOW);
        perstest::InitQueue(OS_TASK_UIMMI_ENGINE);
        // The reset has to come before the body. Every row of the mask test counts on empty masks,
        // and a 0x1C71 left over as the last one sent would swallow an equal first request.
        UIMMI_RequestsResetForTest();
        b();
    });
}

// Taking also empties the queue, so a body that checks the messages more than once must keep the
// returned vector. The 0x1CA9 test uses the same effect to throw away what its set-up sent.
std::vector<Bytes> Sent() { return perstest::Take(OS_TASK_PERS); }

// 0x1C71 as (c, d) pairs, in order.
std::vector<std::pair<uint8_t, uint8_t>> ActivityRequests() {
    // The helper fits only requests whose two words are 5 and 3, which is what the mask functions
    // send and what the de-duplication test passes by hand. Other message numbers in the queue are
    // filtered out, so an empty result means no 0x1C71, not an empty queue.
    std::vector<std::pair<uint8_t, uint8_t>> out;
    for (const Bytes& m : perstest::Numbered(Sent(), UIMMI_REQ_ACTIVITY)) {
        EXPECT_EQ(m.size(), 28u);
        EXPECT_EQ(be::Get32(&m[12]), 5u);
        EXPECT_EQ(be::Get32(&m[20]), 3u);
        // The third and fourth arguments sit at 16 and 24, each a single byte followed by padding,
        // with the word 3 between them at 20.
        out.emplace_back(m[16], m[24]);
    }
    return out;
}

using Pairs = std::vector<std::pair<uint8_t, uint8_t>>;

// Field positions of a few builders whose arguments land out of order, and
// their node blocks (local/0 or local/local).
TEST(MmiRequests, BuildersPlaceFieldsBigEndian) {
    OnRadio([] {
        // The addresses are read at run time, so the node block checks below hold for whatever
        // node the set-up gives the radio.
        const uint8_t own = OS_GetLocalNodeId();
        const uint8_t sub = OS_GetLocalSubAddress();

        UIMMI_RequestPers1C27(0x1122, 0x33445566, 0x778899AA, 0xBBCC, 0xDDEEFF01, 0x42);
        UIMMI_RequestPers1C43(0x0A0B, 0x0C, 0x0D, 0x01020304, 0x05060708);
        UIMMI_RequestPers1C16(0xA1A2A3A4, 0xB1B2, 0xC1, 0xD1D2D3D4, 0xE1, 0xF1);
        UIMMI_RequestPowerOff(0x1234);
        UIMMI_ReportStandby(1);
        const auto all = Sent();
        // Fatal on purpose: the checks below index all[0] to all[4] and rely on the messages
        // standing in the order of the five calls.
        ASSERT_EQ(all.size(), 5u);

        // Only the last argument keeps its place in 0x1C27. The fifth comes first, at 12, then the
        // third at 16 and the fourth at 20; the first two follow at 22 and 24.
        const Bytes& m27 = all[0];
        EXPECT_EQ(m27.size(), 32u);
        EXPECT_EQ(be::Get32(&m27[12]), 0xDDEEFF01u);
        EXPECT_EQ(be::Get32(&m27[16]), 0x778899AAu);
        EXPECT_EQ(be::Get16(&m27[20]), 0xBBCC);
        EXPECT_EQ(be::Get16(&m27[22]), 0x1122);
        EXPECT_EQ(be::Get32(&m27[24]), 0x33445566u);
        EXPECT_EQ(m27[28], 0x42);
        EXPECT_EQ((Bytes{m27[8], m27[9], m27[10], m27[11]}), (Bytes{own, sub, own, sub}));

        // The two words of 0x1C43 are its last arguments, at 20 and 12. The bytes 0x0D and 0x0C
        // stand at 16 and 24, and the half word that is passed first ends the message at 26.
        const Bytes& m43 = all[1];
        EXPECT_EQ(be::Get32(&m43[12]), 0x05060708u);
        EXPECT_EQ(m43[16], 0x0D);
        EXPECT_EQ(be::Get32(&m43[20]), 0x01020304u);
        EXPECT_EQ(m43[24], 0x0C);
        EXPECT_EQ(be::Get16(&m43[26]), 0x0A0B);

        const Bytes& m16 = all[2];
        EXPECT_EQ(m16.size(), 28u);
        EXPECT_EQ(be::Get16(&m16[12]), 0xB1B2);
        EXPECT_EQ(m16[14], 0xF1);
        EXPECT_EQ(be::Get32(&m16[16]), 0xA1A2A3A4u);
        EXPECT_EQ(be::Get32(&m16[20]), 0xD1D2D3D4u);
        EXPECT_EQ(m16[24], 0xC1);
        EXPECT_EQ(m16[25], 0xE1);
        EXPECT_EQ((Bytes{m16[8], m16[9], m16[10], m16[11]}), (Bytes{own, 0, own, 0}));

        EXPECT_EQ(be::Get32(&all[3][12]), 0x34u) << "power-off keeps the low byte";
        // The standby report mixes the two forms: sub-address 0 in the first pair, the local
        // sub-address in the second.
        EXPECT_EQ((Bytes{all[4][8], all[4][9], all[4][10], all[4][11]}), (Bytes{own, 0, own, sub}));
        EXPECT_EQ(all[4][12], 1);
    });
}

// The identity answer goes back to the asking node; the text is cut to 32
// characters and stays zero-terminated.
TEST(MmiRequests, IdentityAnswerCutsText) {
    OnRadio([] {
        // Forty characters are eight more than the field takes, so the length byte at 17 must hold
        // the cut length 32 and not 40.
        const std::string text(40, 'x');
        UIMMI_SendIdentityAnswer(7, 3, 9, text.c_str());
        const auto all = Sent();
        ASSERT_EQ(all.size(), 1u);
        const Bytes& m = all[0];
        EXPECT_EQ(m.size(), 88u);
        EXPECT_EQ(m[8], 7);
        EXPECT_EQ(m[9], 3);
        EXPECT_EQ(be::Get32(&m[12]), 9u);
        EXPECT_EQ(m[17], 32);
        // The text starts at 18, so its last kept character is at 49 and the terminating zero at
        // 50. Without the cut, byte 50 would hold another 'x'.
        EXPECT_EQ(m[18 + 31], 'x');
        EXPECT_EQ(m[18 + 32], 0);
    });
}

// The two requests meant for the "UILOW task" go there, not to "PERS".
TEST(MmiRequests, LowLevelRequestsGoToUilow) {
    OnRadio([] {
        UIMMI_PostBoardIdentityRequest();
        UIMMI_NotifyLowLevelShutdown();
        EXPECT_TRUE(Sent().empty());
        const auto low = perstest::Take(OS_TASK_UILOW);
        ASSERT_EQ(low.size(), 2u);
        EXPECT_EQ(perstest::Number(low[0]), 0x1C07);
        EXPECT_EQ(perstest::Number(low[1]), 0x1C69);
        EXPECT_EQ(low[1].size(), 16u);
        EXPECT_EQ(low[1][12], 0) << "byte 12 stays 0";
    });
}

// A repeat of the last 0x1C71 is dropped; a changed field sends again, and
// the same content after a different one is sent once more.
TEST(MmiRequests, ActivityRequestIsDeduplicated) {
    OnRadio([] {
        UIMMI_SendRequest1C71(5, 3, 1, 0);
        UIMMI_SendRequest1C71(5, 3, 1, 0);
        UIMMI_SendRequest1C71(5, 3, 1, 1);
        // Only the latest request is remembered. This one equals the first, but (1, 1) went out in
        // between, so it counts as new.
        UIMMI_SendRequest1C71(5, 3, 1, 0);
        EXPECT_EQ(ActivityRequests(), (Pairs{{1, 0}, {1, 1}, {1, 0}}));
    });
}

// Reason and pending masks: which calls reach the "PERS task".
TEST(MmiRequests, ReasonsSendOnFirstAndLast) {
    // Each row starts with both masks empty. The expected pairs are what remains after the
    // de-duplication of 0x1C71, so a repeated equal request would not show up here as an extra
    // pair.
    struct Case {
        const char* what;
        std::function<void()> steps;
        Pairs expected;
    } const cases[] = {
        {"set 4 twice, clear", [] { UIMMI_SetRequestReason(4); UIMMI_SetRequestReason(4);
                                    // Setting 4 a second time adds no request, and it is not
                                    // counted either: the masks hold bits, so one clear empties
                                    // the reasons and gives (0, 1).
                                    UIMMI_ClearRequestReason(4, 0); },
         {{1, 0}, {0, 1}}},
        {"two set, one cleared", [] { UIMMI_SetRequestReason(4); UIMMI_SetRequestReason(8);
                                      // Reason 4 is still held after this clear, so the activity
                                      // goes on and no release is sent.
                                      UIMMI_ClearRequestReason(8, 0); },
         {{1, 0}}},
        {"clear of an unset bit", [] { UIMMI_ClearRequestReason(4, 0); }, {}},
        {"clear with a pending bit", [] { UIMMI_SetRequestReason(4); UIMMI_AddPendingReason(2);
                                          // The reasons become empty while pending bit 2 is still
                                          // there, so the last pair is (0, 0) where the first row,
                                          // with nothing pending, gets (0, 1).
                                          UIMMI_ClearRequestReason(4, 0); },
         {{1, 0}, {0, 0}}},
        {"pending released, reasons left", [] { UIMMI_AddPendingReason(2); UIMMI_SetRequestReason(4);
                                                // With the pending mask empty again the pair (0, 1)
                                                // is sent, as in the next row, and since reason 4 is
                                                // still held (1, 1) comes after it.
                                                UIMMI_ReleasePendingReason(2); },
         {{0, 1}, {1, 1}}},
        {"pending released twice", [] { UIMMI_AddPendingReason(2); UIMMI_ReleasePendingReason(2);
                                        UIMMI_ReleasePendingReason(2); },
         {{0, 1}}},
        {"set while pending", [] { UIMMI_AddPendingReason(4); UIMMI_SetRequestReason(4); }, {}},
    };
    for (const Case& c : cases) {
        // An assertion that stops early leaves only this lambda, so the remaining rows still run.
        OnRadio([&c] {
            c.steps();
            EXPECT_EQ(ActivityRequests(), c.expected) << c.what;
        });
    }
}

// Clearing with also_pending drops the pending bit even when the reason
// was not set, and sends nothing.
TEST(MmiRequests, ClearAlsoPendingOfUnsetReason) {
    OnRadio([] {
        UIMMI_AddPendingReason(2);
        // UIMMI_ReleasePendingReason(2) would send (0, 1) at this point; dropping the bit through
        // the clear stays silent.
        UIMMI_ClearRequestReason(2, 1);
        EXPECT_EQ(UIMMI_GetPendingReasonMask(), 0);
        EXPECT_TRUE(ActivityRequests().empty());
    });
}

// 0x1CA9 from the current call: (active, word B, on, flag, h, value) ->
// the request's a and b, or none.
TEST(MmiRequests, ForCallChoosesArguments) {
    // Switching on sends the value with b = 1 when no call is active, and with b = 2 when the
    // active call has another value; an equal value sends nothing. Switching off needs an active
    // call and either the flag or a non-zero word B, and then sends the call's own h with b = 0.
    // So {1, 5, 0, 0, 7, 8} gives a = 7, taken from h and not from the value 8.
    struct Case {
        uint8_t active;
        uint32_t word_b;
        uint8_t on, flag;
        uint32_t h, value;
        int a, b;  // -1: nothing sent
    } const cases[] = {
        {1, 0, 0, 1, 7, 7, 7, 0},  {1, 0, 0, 0, 7, 7, -1, -1}, {1, 0, 1, 0, 7, 7, -1, -1},
        {1, 0, 1, 0, 7, 8, 8, 2},  {1, 0, 0, 0, 7, 8, -1, -1}, {1, 5, 0, 0, 7, 8, 7, 0},
        {0, 0, 0, 0, 7, 8, -1, -1}, {1, 5, 1, 0, 7, 7, -1, -1}, {1, 5, 1, 0, 7, 8, 8, 2},
        {0, 0, 1, 0, 7, 7, 7, 1},
    };
    for (const Case& c : cases) {
        OnRadio([&c] {
            // The current record's call: word B non-zero (kind C 0) makes
            // the call's word B answer 1.
            UIMMI_RecordsResetForTest();
            // The record has to exist before it can be selected, and its data is filled in only
            // afterwards, through the pointer.
            UIMMI_AddRadioRecord(1, 0, 1);
            UIMMI_SelectRecord(0);
            UIMMI_RadioData* d = UIMMI_GetRadioRecord(0)->data;
            d->callActive = c.active;
            d->callKindC = 0;
            // Just zero or non-zero matters in the table's word B: the 5 of a row is stored as 2.
            d->callWordB = c.word_b != 0 ? 2 : 0;
            d->callHalfA = static_cast<uint16_t>(c.h);
            Sent();
            UIMMI_Request1CA9ForCall(c.on, c.flag, c.value);
            const auto sent = perstest::Numbered(Sent(), 0x1CA9);
            const std::string at = ::testing::PrintToString(std::vector<uint32_t>{c.active, c.word_b, c.on, c.flag, c.h, c.value});
            if (c.a < 0) {
                EXPECT_TRUE(sent.empty()) << at;
                // Leaves this row's lambda, not the loop.
                return;
            }
            ASSERT_EQ(sent.size(), 1u) << at;
            EXPECT_EQ(be::Get16(&sent[0][12]), c.a) << at;
            EXPECT_EQ(be::Get32(&sent[0][16]), static_cast<uint32_t>(c.b)) << at;
            EXPECT_EQ(sent[0][8], OS_GetLocalNodeId());
        });
    }
}

// Releasing the activity clears reason 0x201, sends the last release and
// posts engine event 0x8026.
TEST(MmiRequests, ReleaseActivityClearsAndNotifiesEngine) {
    OnRadio([] {
        // 0x201 is two bits, 0x200 and 0x001, set in one call and therefore announced once. The
        // (0, 1) expected below shows that both were cleared, because one remaining bit would hold
        // the release back.
        UIMMI_SetRequestReason(0x201);
        UIMMI_ReleaseActivity();
        EXPECT_EQ(ActivityRequests(), (Pairs{{1, 0}, {0, 1}}));
        const auto ev = perstest::Numbered(perstest::Take(OS_TASK_UIMMI_ENGINE), 0x8026);
        EXPECT_EQ(ev.size(), 1u);
    });
}


// Every fixed-layout builder's whole message (header, node block, body) for
// arguments whose bytes all differ, so that a field written to the wrong
// place, width or byte order, a wrong size or node block, or the wrong task
// shows.
TEST(MmiRequests, BuilderMessagesByteForByte) {
    // The hex covers the whole message. Size and number stand low byte first, the body high byte
    // first: in the 1C71 row 1C00 is size 28, 711C the number, 08000800 the node block, then the
    // arguments in the order A, C, B, D. The rows need local node 8 with sub-address 0. Where 0x37
    // is passed as the node it replaces byte 8, whereas plain 1C7E leaves its first argument out
    // of the message.
    struct Case {
        const char* what;
        // A plain function pointer, so the lambda that macro C wraps around the call cannot
        // capture anything.
        void (*call)();
        uint32_t task;
        // Upper-case digits without spaces, two for each byte, padding zeros included.
        const char* hex;
    } const cases[] = {
#define C(what, call, task, hex) {what, [] { call; }, task, hex},
        C("1C07", UIMMI_PostBoardIdentityRequest(), OS_TASK_UILOW,
          "0C00071C2800000008000800")
        C("1C0A", UIMMI_RequestPowerOnCode(0xA1A2A3A4), OS_TASK_PERS,
          "14000A1C280000000800080000000001A1A2A3A4")
        C("1C15", UIMMI_RequestPers1C15(0xA1A2A3A4, 0xB1), OS_TASK_PERS,
          "1400151C2800000008000800A1A2A3A40000B100")
        C("1C15Id", UIMMI_RequestPers1C15Id(0xA1A2A3A4, 0xB1B2, 0xC1), OS_TASK_PERS,
          "1400151C2800000008000800A1A2A3A4B1B2C100")
        C("1C16", UIMMI_RequestPers1C16(0xA1A2A3A4, 0xB1B2, 0xC1, 0xD1D2D3D4, 0xE1, 0xF1), OS_TASK_PERS,
          "1C00161C2800000008000800B1B2F100A1A2A3A4D1D2D3D4C1E10000")
        C("1C19", UIMMI_RequestPers1C19(0xA1A2A3A4, 0xB1B2B3B4, 0xC1C2), OS_TASK_PERS,
          "1800191C2800000008000800A1A2A3A4B1B2B3B4C1C20000")
        C("1C24", UIMMI_RequestPers1C24(0xA1A2, 0xB1), OS_TASK_PERS,
          "1000241C2800000008000800A1A2B100")
        C("1C27", UIMMI_RequestPers1C27(0xA1A2, 0xB1B2B3B4, 0xC1C2C3C4, 0xD1D2, 0xE1E2E3E4, 0xF1), OS_TASK_PERS,
          "2000271C2800000008000800E1E2E3E4C1C2C3C4D1D2A1A2B1B2B3B4F1000000")
        C("1C43", UIMMI_RequestPers1C43(0xA1A2, 0xB1, 0xC1, 0xD1D2D3D4, 0xE1E2E3E4), OS_TASK_PERS,
          "1C00431C2800000008000800E1E2E3E4C1000000D1D2D3D4B100A1A2")
        C("1C44", UIMMI_RequestPers1C44(), OS_TASK_PERS,
          "0C00441C2800000008000800")
        C("1C59", UIMMI_RequestPers1C59(0xA1A2A3A4), OS_TASK_PERS,
          "1000591C2800000008000800A1A2A3A4")
        C("1C5B", UIMMI_RequestPers1C5B(0xA1A2A3A4, 0xB1B2B3B4, 0xC1), OS_TASK_PERS,
          "18005B1C2800000008000800A1A2A3A4B1B2B3B4C1000000")
        C("1C64", UIMMI_RequestPers1C64(0xA1A2A3A4, 0xB1B2B3B4), OS_TASK_PERS,
          "1800641C2800000008000800A1A2A3A4B1B2B3B400000000")
        C("1C66", UIMMI_RequestPowerOff(0xA1A2A3A4), OS_TASK_PERS,
          "1000661C2800000008000800000000A4")
        C("1C67", UIMMI_RequestRestart(0xA1A2A3A4), OS_TASK_PERS,
          "1000671C2800000008000800A1A2A3A4")
        C("1C69", UIMMI_NotifyLowLevelShutdown(), OS_TASK_UILOW,
          "1000691C280000000800080000000000")
        C("1C6D", UIMMI_RequestStartState(), OS_TASK_PERS,
          "10006D1C280000000800080000000000")
        C("1C71", UIMMI_SendRequest1C71(0xA1A2A3A4, 0xB1B2B3B4, 0xC1, 0xD1), OS_TASK_PERS,
          "1C00711C2800000008000800A1A2A3A4C1000000B1B2B3B4D1000000")
        C("1C73", UIMMI_RequestPers1C73(0xA1A2A3A4, 0xB1), OS_TASK_PERS,
          "1400731C2800000008000800A1A2A3A4B1000000")
        C("1C78", UIMMI_RequestPers1C78(0xA1A2, 0xB1, 0xC1C2C3C4), OS_TASK_PERS,
          "1800781C2800000008000800A1A20000C1C2C3C4B1000000")
        C("1C7C", UIMMI_SendIdentityQuery(0xA1A2A3A4), OS_TASK_PERS,
          "10007C1C2800000008000800A1A2A3A4")
        C("1C7E", UIMMI_RequestPers1C7E(0xA1A2A3A4, 0xB1B2, 0xC1C2, 0xD1D2D3D4), OS_TASK_PERS,
          "14007E1C2800000008000800D1D2D3D4B1B2C1C2")
        C("1C7E view", UIMMI_RequestRecordView(0x37, 0xB1B2, 0xC1C2, 0xD1D2D3D4), OS_TASK_PERS,
          "14007E1C2800000037000800D1D2D3D4B1B2C1C2")
        C("1C88", UIMMI_RequestPers1C88(0xA1A2A3A4), OS_TASK_PERS,
          "1000881C2800000008000800A1A2A3A4")
        C("1C8B", UIMMI_RequestPers1C8B(0xA1, 0xB1B2B3B4, 0xC1), OS_TASK_PERS,
          "18008B1C2800000008000800A1000000B1B2B3B4C1000000")
        C("1C8C", UIMMI_RequestPers1C8C(0xA1A2A3A4, 0xB1, 0xC1), OS_TASK_PERS,
          "14008C1C2800000008000800A1A2A3A4B1C10000")
        C("1C8F", UIMMI_RequestPers1C8F(0xA1A2A3A4, 0xB1), OS_TASK_PERS,
          "14008F1C2800000008000800A1A2A3A4B1000000")
        C("1CA9", UIMMI_RequestPers1CA9(0x37, 0xA1A2, 0xB1B2B3B4), OS_TASK_PERS,
          "1400A91C2800000037000800A1A20000B1B2B3B4")
        C("1CBE", UIMMI_RequestPers1CBE(0xA1A2A3A4), OS_TASK_PERS,
          "1000BE1C2800000008000800A1A2A3A4")
        C("1CC5", UIMMI_ReportStandby(0xA1), OS_TASK_PERS,
          "1000C51C2800000008000800A1000000")
        C("1CD1", UIMMI_RequestPers1CD1(0xA1A2A3A4, 0xB1B2), OS_TASK_PERS,
          "1400D11C2800000008000800A1A2A3A4B1B20000")
        C("1CD6", UIMMI_SendRequest1CD6(0xA1A2A3A4, 0xB1B2B3B4, 0xC1, 0xD1, 0xE1E2, 0xF1F2, 0x91929394, 0x81,
                                        0x71727374), OS_TASK_PERS,
          "2800D61C2800000008000800A1A2A3A4B1B2B3B4C1D1E1E2F1F20000919293948100000071727374")
        C("1CE5", UIMMI_RequestPers1CE5(0xA1A2A3A4), OS_TASK_PERS,
          "1400E51C2800000008000800A1A2A3A400000000")
        C("1CE7", UIMMI_RequestPers1CE7(0xA1A2A3A4, 0xB1B2B3B4), OS_TASK_PERS,
          "1400E71C2800000008000800A1A2A3A4B1B2B3B4")
        C("1D21", UIMMI_RequestPers1D21(0xA1A2A3A4), OS_TASK_PERS,
          "1400211D2800000008000800A1A2A3A400000000")
        C("1D40", UIMMI_SendStartReport(), OS_TASK_PERS,
          "0C00401D2800000008000800")
        C("1D41", UIMMI_RequestPers1D41(0xA1A2A3A4), OS_TASK_PERS,
          "1400411D2800000008000800A1A2A3A400000000")
        C("1D4E", UIMMI_RequestPers1D4E(0xA1A2, 0xB1), OS_TASK_PERS,
          "10004E1D2800000008000800A1A2B100")
        C("1D60", UIMMI_RequestPers1D60(0xA1), OS_TASK_PERS,
          "1800601D28000000080008000000000000000000A1000000")
#undef C
    };
    for (const Case& c : cases) {
        OnRadio([&c] {
            c.call();
            const auto all = perstest::Take(c.task);
            // A builder that posts to another task leaves this queue empty and fails here, before
            // all[0] is read.
            ASSERT_EQ(all.size(), 1u) << c.what;
            std::string hex;
            char two[3];
            for (uint8_t b : all[0]) {
                // "%02X" keeps the leading zero and the upper case of the table; two digits and
                // the terminator fill the buffer exactly.
                std::snprintf(two, sizeof two, "%02X", b);
                hex += two;
            }
            EXPECT_EQ(hex, c.hex) << c.what;
        });
    }
}

}  // namespace

}  // namespace uimmi_requests_test
