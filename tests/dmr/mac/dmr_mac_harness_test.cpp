// The MAC test harness (command 246) driving the adapter against the DSP
// model, fed by the adapter's indications while open; the layer-2 test
// hooks 203, 204 and 214 and the raw trace.
#include "dmr/mac/dmr_mac_harness.h"

#include <gtest/gtest.h>

#include "dmr/l2/dmr_l2_test_hooks.h"
#include "maintenance/console.h"
#include "tests/dmr/mac/mac_support.h"

namespace dmr_mac_harness_test {

namespace {

using namespace mactest;

// An empty list gives a request with no parameter block flavour at all, not an Int32s block of
// length zero; the tests use that form as "no parameters". Otherwise the values are added in list
// order, so Ints(c, {0, 1}) holds 0 first and 1 second.
SICCTM_Request Ints(uint32_t command, std::initializer_list<int32_t> values) {
    SICCTM_Request r{};
    r.command = command;
    sidata_Init(&r.params, values.size() == 0 ? sidata_FLAVOUR_NONE : sidata_FLAVOUR_INT_32S);
    for (int32_t v : values) sidata_AddInt32s(&r.params, v);
    return r;
}

// The status is preset to 99, which no test here expects, so a handler that returns without
// writing its status fails the comparison instead of passing as 0.
uint32_t Command(std::initializer_list<int32_t> values) {
    const SICCTM_Request r = Ints(DMR_MAC_TEST_COMMAND, values);
    SICCTM_ReplyBody reply{};
    reply.status = 99;
    DMR_MacTestCommand(&r, &reply);
    return reply.status;
}

using Lines = std::vector<std::string>;

// Walks the harness through the states 0, 1, 3, 7 and back to 0. Commands start, transmit, receive
// and stop; between them the test plays the DSP's part with Indicate, since the harness moves on
// only when the indication arrives. Each Texts(246) call compares just the lines added since the
// previous one, so the order of these checks matters.
TEST(DmrMacHarness, AWholeTestRunsThePduAndAVoiceTransmission) {
    const Result r = OnDsp([] {
        Fresh();
        EXPECT_EQ(Command({0}), 0u);
        EXPECT_EQ(Texts(246), (Lines{"Starting MAC test...", "Opening MAC.", "MAC opened."}));
        EXPECT_EQ(DMR_MacTestGetState(), 1u);
        ASSERT_NE(Dsp().LastRequest(106), nullptr);
        EXPECT_EQ(Words(*Dsp().LastRequest(106)), (std::vector<uint16_t>{0, 0, 5, 1, 0, 0}));

        EXPECT_EQ(Command({2}), 0u);
        EXPECT_EQ(Texts(246), (Lines{"Switching to TX...", "Requesting TX PDU."}));
        ASSERT_NE(Dsp().LastRequest(110), nullptr);
        const std::vector<uint16_t> pdu = Words(*Dsp().LastRequest(110));
        // The expected request is 21 words: six leading values, 14 payload words (three rounds of
        // four, then 0x0123 and 0x4567) and the burst type last. The 14 words are the 28 bytes of
        // a burst.
        std::vector<uint16_t> want = {0, 1, 0, 2, 0, 1};
        for (int i = 0; i < 3; ++i) {
            for (uint16_t w : {0x0123, 0x4567, 0x89AB, 0xCDEF}) want.push_back(w);
        }
        // The elements of a braced list in a range-for must share one type, so the constants are
        // made uint32_t here and narrowed to the 16-bit words of the request when pushed.
        for (uint32_t w : {0x0123u, 0x4567u, uint32_t{DMR_L2_BURST_LC}}) want.push_back(static_cast<uint16_t>(w));
        EXPECT_EQ(pdu, want);
        EXPECT_EQ(DMR_MacTestGetState(), 3u);

        // The DSP's answers drive the rest.
        Indicate(62, Payload({0, 0}));
        EXPECT_EQ(Texts(246), (Lines{"Starting TX voice."}));
        ASSERT_NE(Dsp().LastRequest(108), nullptr);
        EXPECT_EQ(Words(*Dsp().LastRequest(108)), (std::vector<uint16_t>{0, 2, 0}));
        Indicate(61, Payload({0, 0}));
        EXPECT_EQ(Texts(246), (Lines{"TX'ing voice."}));
        // Each indication 64 is answered by one request 111 and no text, so the two rounds, with
        // second words 0 and 12, give the count of 2 checked below.
        for (int i = 0; i < 2; ++i) Indicate(64, Payload({0, static_cast<uint16_t>(12 * i), 0}));
        EXPECT_TRUE(Texts(246).empty());
        EXPECT_EQ(Dsp().CountRequests(111), 2u);
        EXPECT_EQ(Words(*Dsp().LastRequest(111)),
                  (std::vector<uint16_t>{0, 0x0123, 0x4567, 0x89AB, 0xCDEF, 0xED01, 0}));
        EXPECT_EQ(Command({3}), 0u);
        EXPECT_EQ(Texts(246), (Lines{"Switching to RX...", "Stopping TX voice."}));
        EXPECT_EQ(Dsp().CountRequests(109), 1u);
        // Command 3 only asked for the stop (request 109); the end of the voice is reported once
        // indication 63 comes in.
        Indicate(63, Payload({0}));
        EXPECT_EQ(Texts(246), (Lines{"TX voice ended."}));
        EXPECT_EQ(DMR_MacTestGetState(), 7u);
        EXPECT_EQ(Command({1}), 0u);
        EXPECT_EQ(Texts(246), (Lines{"Stopping MAC test...", "Closing MAC.", "MAC closed.", "End of test."}));
        EXPECT_EQ(DMR_MacTestGetState(), 0u);
        // Closing leaves the channel and the timeslots alone.
        EXPECT_EQ(Dsp().CountRequests(105), 0u);
        EXPECT_EQ(Dsp().CountRequests(107), 0u);
        // Closed: indications go to layer 2 only.
        Indicate(62, Payload({0, 0}));
        // The same indication started the voice transmission earlier in this test, so silence here
        // shows that closing has cut the harness off.
        EXPECT_TRUE(Texts(246).empty());
        EXPECT_EQ(DMR_MacTestGetState(), 0u);
    });
    EXPECT_FALSE(r.fatal);
}

TEST(DmrMacHarness, CommandsOutOfPlace) {
    const Result r = OnDsp([] {
        Fresh();
        // Bad values and lists: 3, no text, state kept.
        for (auto values : {std::initializer_list<int32_t>{4}, {-1}, {0, 1}, {}}) {
            EXPECT_EQ(Command(values), SICCTM_STATUS_BAD_PARAMS);
        }
        EXPECT_TRUE(Texts(246).empty());
        EXPECT_EQ(DMR_MacTestGetState(), 0u);

        // The announcing line is printed before the command is judged, so even a refused command
        // yields two texts. With the test not started, command 2 and command 3 are refused with
        // different second lines.
        Command({2});
        EXPECT_EQ(Texts(246), (Lines{"Switching to TX...", "Unexpected event ID = 2."}));
        Command({3});
        EXPECT_EQ(Texts(246), (Lines{"Switching to RX...", "Action invalid at this point."}));
        Command({0});
        // Drops the texts of the accepted start, so that the next comparison sees the repeated
        // start alone.
        Texts(246);
        Command({0});
        EXPECT_EQ(Texts(246), (Lines{"Starting MAC test...", "Action invalid at this point."}));
        EXPECT_EQ(DMR_MacTestGetState(), 1u);
        Command({2});
        // No indication is fed between the two commands, so command 3 meets a PDU still awaiting
        // its answer; it is refused and state 3 is kept.
        Command({3});
        EXPECT_EQ(Texts(246), (Lines{"Switching to TX...", "Requesting TX PDU.", "Switching to RX...",
                                     "Action invalid at this point."}));
        EXPECT_EQ(DMR_MacTestGetState(), 3u);
        Command({1});
        EXPECT_EQ(Texts(246), (Lines{"Stopping MAC test...", "Closing MAC.", "MAC closed.", "End of test."}));
        EXPECT_EQ(DMR_MacTestGetState(), 0u);
        // A failed send drives event 6: back to receiving.
        Command({0});
        Command({2});
        Texts(246);
        // The second word carries the outcome: 0 in the test above led on to voice, while the
        // nonzero 4 here counts as a failed send.
        Indicate(62, Payload({0, 4}));
        EXPECT_EQ(Texts(246), (Lines{"RX Started."}));
        EXPECT_EQ(DMR_MacTestGetState(), 1u);
        EXPECT_EQ(DMR_MacTestGetLastEvent(), 6u);

        // Broken requests are reported and change nothing.
        SICCTM_ReplyBody reply{};
        DMR_MacTestCommand(nullptr, &reply);
        const SICCTM_Request other = Ints(245, {0});
        DMR_MacTestCommand(&other, &reply);
        // Despite its name this request holds 1, the stop command. Had it been carried out without
        // a reply body, the state would have dropped to 0, so the check for state 1 below proves
        // it was ignored.
        const SICCTM_Request start = Ints(DMR_MAC_TEST_COMMAND, {1});
        DMR_MacTestCommand(&start, nullptr);
        for (uint32_t code : {289u, 290u, 291u}) EXPECT_TRUE(dsptest::Reported(code)) << code;
        EXPECT_EQ(DMR_MacTestGetState(), 1u);
    });
    EXPECT_FALSE(r.fatal);
}

TEST(DmrMacHarness, AnEventBeyondTheTableTraps) {
    const Result r = OnDsp([] {
        Fresh();
        DMR_MacTestDriveEvent(12);
    });
    // The trap shows in the result of OnDsp, so it is checked after the body and not inside it.
    EXPECT_TRUE(r.fatal);
}

// Clears the whole reply before each call, so results left by an earlier command can't satisfy a
// later check, and presets 99 to expose a handler that sets no status.
uint32_t Answer(void (*handler)(const SICCTM_Request*, SICCTM_ReplyBody*), const SICCTM_Request& request,
             SICCTM_ReplyBody* reply) {
    *reply = SICCTM_ReplyBody{};
    reply->status = 99;
    handler(&request, reply);
    return reply->status;
}

std::vector<uint8_t> g_written;
PORT_Settings g_settings = PORT_DEFAULT_SETTINGS;
// A fake port whose settings and output live in the globals above: lambdas without captures are
// needed to convert to plain function pointers, so they can't hold state themselves. Write reports
// the full length as taken.
const PORT_Ops kConsoleOps = {
    .get_settings = [](PORT_Port*, PORT_Settings* out) { *out = g_settings; },
    .set_settings = [](PORT_Port*, const PORT_Settings* s) { g_settings = *s; },
    .write =
        [](PORT_Port*, const uint8_t* data, uint16_t length) {
            g_written.insert(g_written.end(), data, data + length);
            return uint32_t{length};
        },
};
PORT_Port g_port;

TEST(DmrL2TestHooks, TraceModeSettingIdleAndRawTrace) {
    const Result r = OnDsp([] {
        Fresh();
        SICCTM_ReplyBody reply;
        // The rows run in order and build on each other: the first sets mode 1, so the three
        // refused rows can show that a nonzero mode survives, and the last returns to 0 for the
        // query that follows.
        const struct {
            std::initializer_list<int32_t> values;
            uint32_t status;
            uint32_t mode_after;
        } modes[] = {{{1}, 0, 1}, {{3}, 3, 1}, {{-1}, 3, 1}, {{0, 1}, 3, 1}, {{0}, 0, 0}};
        for (const auto& c : modes) {
            EXPECT_EQ(Answer(DMR_L2TestTraceModeCommand, Ints(203, c.values), &reply), c.status);
            EXPECT_EQ(DMR_MacGetState()->trace_mode, c.mode_after);
        }
        EXPECT_EQ(Answer(DMR_L2TestTraceModeCommand, Ints(203, {}), &reply), 0u);
        // An empty request reads the mode back. This is an ASSERT because the next line reads
        // result 0.
        ASSERT_EQ(sidata_GetInt32sCount(&reply.results), 1u);
        EXPECT_EQ(sidata_GetInt32s(&reply.results, 0), 0);

        EXPECT_EQ(Answer(DMR_L2TestSettingCommand, Ints(204, {-7}), &reply), 0u);
        EXPECT_EQ(Answer(DMR_L2TestSettingCommand, Ints(204, {1, 2}), &reply), 3u);
        // Reading back -7 shows both that negative values are kept and that the refused pair {1,
        // 2} changed nothing.
        EXPECT_EQ(Answer(DMR_L2TestSettingCommand, Ints(204, {}), &reply), 0u);
        EXPECT_EQ(sidata_GetInt32s(&reply.results, 0), -7);
        EXPECT_EQ(Answer(DMR_L2TestIdleCommand, Ints(214, {5}), &reply), 2u);

        // Broken requests: reported per command, nothing changes.
        DMR_L2TestTraceModeCommand(nullptr, &reply);
        // Command 204 is wrong for the trace mode and idle handlers but right for the setting
        // handler, which is therefore given a null reply instead. Its value 2 is a valid trace
        // mode, so the mode still being 0 afterwards shows it was not applied.
        const SICCTM_Request wrong = Ints(204, {2});
        DMR_L2TestTraceModeCommand(&wrong, &reply);
        DMR_L2TestSettingCommand(&wrong, nullptr);
        DMR_L2TestIdleCommand(&wrong, &reply);
        for (uint32_t code : {87u, 88u, 151u, 211u}) EXPECT_TRUE(dsptest::Reported(code)) << code;
        EXPECT_EQ(DMR_MacGetState()->trace_mode, 0u);

        // Raw trace: nothing without a console port; 12 bytes with one.
        const uint16_t values[6] = {0x0102, 0x0304, 0x0506, 0x0708, 0x090A, 0x0B0C};
        g_written.clear();
        CONSOLE_SetPortForTest(nullptr);
        DMR_L2RawTrace(values);
        EXPECT_TRUE(g_written.empty());
        PORT_InitHeader(&g_port, 1, &kConsoleOps);
        CONSOLE_SetPortForTest(&g_port);
        DMR_L2RawTrace(values);
        // Each word goes out high byte first: 0x0102 becomes 1, 2, and six words make 12 bytes.
        EXPECT_EQ(g_written, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));

        // Mode 2 moves the console port to the harness speed; mode 1 does not.
        g_settings = PORT_DEFAULT_SETTINGS;
        EXPECT_EQ(Answer(DMR_L2TestTraceModeCommand, Ints(203, {1}), &reply), 0u);
        EXPECT_EQ(g_settings.baud_code, PORT_DEFAULT_SETTINGS.baud_code);
        EXPECT_EQ(Answer(DMR_L2TestTraceModeCommand, Ints(203, {2}), &reply), 0u);
        EXPECT_EQ(g_settings.baud_code, DMR_MAC_HARNESS_BAUD_CODE);
        // Shows that the speed change keeps this other setting as it was.
        EXPECT_EQ(g_settings.xon, PORT_DEFAULT_SETTINGS.xon);
        // Detaches the fake port so that later console output in the same test program doesn't end
        // up in it.
        CONSOLE_SetPortForTest(nullptr);
    });
    EXPECT_FALSE(r.fatal);
}

}  // namespace

}  // namespace dmr_mac_harness_test
