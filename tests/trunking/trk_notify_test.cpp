// The notifications to the trunked application (their records byte for
// byte, the mode requests' option bits and call processing's trunked-mode
// flag, the text copy), the application's settings for the core (network
// selection above all) and the screens' dialled-address support.
#include "trunking/app_interface/trk_notify.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "callproc/cp_app_inputs.h"
#include "system/os_heap.h"
#include "system/os_task.h"
#include "system/syserr.h"
#include "system/util_standin_log.h"
#include "callproc/arbiter/cp_arbiter.h"
#include "trunked_app/trkapp_handles.h"
#include "tests/drivers/driver_support.h"
#include "tests/trunking/trk_support.h"
#include "trunked_app/dial/trkapp_dial_strings.h"
#include "trunked_app/trkapp_dial.h"
#include "trunked_app/trkapp_netcache.h"
#include "trunked_app/trkapp_posts.h"
#include "trunking/core/trk_channel_table.h"
#include "trunking/core/trk_network.h"
#include "trunking/core/trk_options.h"
#include "trunking/core/trk_state.h"
#include "trunking/hunting/trk_hunt.h"

namespace trk_notify_test {

namespace {

using Bytes = std::vector<uint8_t>;

// Fetches the latest record of a kind for comparison. The fetch is given no length, so the buffer
// has room for the largest record and is cut to the wanted size afterwards.
Bytes Last(TRKAPP_PostKind kind, uint32_t size) {
    Bytes b(TRKAPP_POST_MAX_SIZE);
    TRKAPP_PostsOfKindForTest(kind, b.data());
    b.resize(size);
    return b;
}
// With a null buffer only the count is wanted. It runs from the reset at the start of Run, so
// tests compare it with totals and not with increments.
uint32_t Posts(TRKAPP_PostKind kind) { return TRKAPP_PostsOfKindForTest(kind, nullptr); }

// A pattern that shows where each carried block lands: byte i = base + i.
Bytes Pattern(uint32_t size, uint8_t base) {
    // The value wraps past 255, so in a longer block the bytes repeat every 256 positions. Any
    // smaller shift of the block still shows.
    Bytes b(size);
    for (uint32_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>(base + i);
    return b;
}

// Bytes put at offsets of a zero-filled image.
void Place(Bytes& image, uint32_t offset, const Bytes& bytes) {
    // Overwrites and does not grow the image, so the offset plus the block must fit into the size
    // the image was made with.
    std::copy(bytes.begin(), bytes.end(), image.begin() + offset);
}
// High byte first, as the records store their words: 0x01020304 becomes 1, 2, 3, 4. Writing the
// order out keeps the expected images independent of the host's byte order.
Bytes Word(uint32_t v) {
    return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
            static_cast<uint8_t>(v)};
}
Bytes Half(uint16_t v) { return {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)}; }

constexpr TRK_PackedAddress kPair{1, 0x01020304};
// An address takes eight bytes in a record: the format as a full word, then the value as a word.
const Bytes kPairBytes = {0, 0, 0, 1, 1, 2, 3, 4};

class TrkNotify : public trktest::TrunkedDbFixture {
protected:
    // The Tier III selection permits public, individual and group numbers.
    void Edit(trktest::TrunkedConfig& c) override {
        c.Apply("0x018204[0] = 1\n0x018205[0] = 1\n0x018206[0] = 1\n");
    }
    // Database 0 too: a network selection sets up the paced signalling,
    // which hands call processing the factory value 0x003604.
    void SetUp() override {
        TrunkedDbFixture::SetUp();
        // An assertion, because a selection without database 0 would fail later in a place that
        // says little about the cause.
        ASSERT_TRUE(Load(0, trktest::TrunkedConfig().Build(0)));
    }
    // Runs a test's body on the simulated board and turns a fatal stop into a test failure with
    // its code. Bodies call this instead of touching the modules directly, so that each starts
    // from cleared state.
    void Run(const std::function<void()>& body) {
        const drvtest::Result r = drvtest::OnBoard([&] {
            Forget();
            // Comes after Forget, so that the report list starts empty even if one of the resets
            // reports something.
            SYSERR_ResetForTest();
            // The trunked application's arbiter client, as its start
            // registers it: an incoming call asks the arbiter.
            CP_ArbiterResetForTest();
            // Must follow the arbiter's reset, which would otherwise drop the registration again.
            TRKAPP_RegisterArbiterClient(0);
            body();
            // Drop whatever the test left for the tasks.
            drvtest::RunCalls(OS_TASK_CP);
            // Both tasks are drained while the arbiter client is still registered, because a
            // pending incoming call would ask the arbiter when its handler runs.
            drvtest::RunCalls(OS_TASK_PERS);
            TRKAPP_UnregisterArbiterClient();
        });
        EXPECT_FALSE(r.fatal) << "fatal stop " << r.code << " " << r.info;
        // Placed outside the board's run, so the state is also cleared for the next test when the
        // body ended in a fatal stop.
        Forget();
    }
    // Each of these modules keeps state between tests. A test that comes to touch another such
    // module needs that module's reset added here, or its result will depend on the order of the
    // tests.
    static void Forget() {
        TRK_ForgetNetworkForTest();
        TRK_ChannelTableResetForTest();
        TRK_StateResetForTest();
        TRK_HuntResetForTest();
        TRK_ResetOptionsForTest();
        TRKAPP_PostsResetForTest();
        TRKAPP_DialResetForTest();
        TRKAPP_NetCacheResetForTest();
        TRKAPP_DialStringsResetForTest();
        CP_AppInputsResetForTest();
        STANDIN_Reset();
    }
};

TEST_F(TrkNotify, ModeRequestsFollowOptionByteD) {
    Run([] {
        // 99 is no request used here, so a reader that left the variable alone would be noticed.
        uint32_t last = 99;
        // Request 0 enters the mode once: bit 0 set, call processing told 1.
        TRK_NotifyModeRequest(0);
        // Bit 0 is already set by the first request, so this repeat posts nothing and the count
        // stays at 1.
        TRK_NotifyModeRequest(0);
        EXPECT_EQ(TRKAPP_ModeRequestsForTest(&last), 1u);
        EXPECT_EQ(last, 0u);
        EXPECT_TRUE(TRK_IsOptionD0Set());
        // The flag travels to call processing as a call in its task. It has to be run before the
        // flag and the number of posts taken can be checked.
        drvtest::RunCalls(OS_TASK_CP);
        EXPECT_EQ(CP_GetAppInputsRecord()->posts_taken, 1u);
        EXPECT_EQ(CP_GetTrunkedModeFlag(), 1);

        // Requests of 2 and above always go and change nothing.
        TRK_NotifyModeRequest(2);
        TRK_NotifyModeRequest(7);
        // One request from before plus the two just sent. Both go out although the mode is already
        // on, since only 0 and 1 are compared with the bit.
        EXPECT_EQ(TRKAPP_ModeRequestsForTest(&last), 3u);
        EXPECT_EQ(last, 7u);
        EXPECT_TRUE(TRK_IsOptionD0Set());

        // Request 1 leaves it once: bit 0 cleared, call processing told 0.
        TRK_NotifyModeRequest(1);
        TRK_NotifyModeRequest(1);
        // Three from before plus one: the second request 1 finds bit 0 clear and is dropped.
        EXPECT_EQ(TRKAPP_ModeRequestsForTest(&last), 4u);
        EXPECT_EQ(last, 1u);
        EXPECT_FALSE(TRK_IsOptionD0Set());
        drvtest::RunCalls(OS_TASK_CP);
        // Two posts in all, one for entering and one for leaving. Requests 2 and 7 went to the
        // application only.
        EXPECT_EQ(CP_GetAppInputsRecord()->posts_taken, 2u);
        EXPECT_EQ(CP_GetTrunkedModeFlag(), 0);
        EXPECT_EQ(Posts(TRKAPP_POST_MODE_REQUEST8), 0u);
    });
}

TEST_F(TrkNotify, SecondModeRequestsFollowBit3AndNeverReachCallProcessing) {
    Run([] {
        TRK_NotifyModeRequest8(2);
        EXPECT_EQ(Posts(TRKAPP_POST_MODE_REQUEST8), 0u) << "request 2 is never sent";
        // Leaving is sent only from the entered state, so a 1 before the first 0 is dropped.
        TRK_NotifyModeRequest8(1);
        EXPECT_EQ(Posts(TRKAPP_POST_MODE_REQUEST8), 0u) << "1 while bit 3 is clear";
        // The first request sets bit 3, and the second finds it set and is dropped, which leaves
        // one post in the count.
        TRK_NotifyModeRequest8(0);
        TRK_NotifyModeRequest8(0);
        EXPECT_EQ(Posts(TRKAPP_POST_MODE_REQUEST8), 1u);
        EXPECT_EQ(Last(TRKAPP_POST_MODE_REQUEST8, 4), Word(0));
        EXPECT_TRUE(TRK_IsOptionD3Set());
        // The two modes keep separate bits: entering this one must not look like entering the mode
        // of TRK_NotifyModeRequest.
        EXPECT_FALSE(TRK_IsOptionD0Set());
        TRK_NotifyModeRequest8(1);
        EXPECT_EQ(Posts(TRKAPP_POST_MODE_REQUEST8), 2u);
        EXPECT_EQ(Last(TRKAPP_POST_MODE_REQUEST8, 4), Word(1));
        EXPECT_FALSE(TRK_IsOptionD3Set());
        // The task is run to prove that nothing was queued for it, where the other mode request
        // leaves one call for each change.
        EXPECT_EQ(drvtest::RunCalls(OS_TASK_CP), 0u) << "nothing for call processing";
        EXPECT_EQ(Posts(TRKAPP_POST_MODE_REQUEST), 0u);
    });
}

TEST_F(TrkNotify, TextCopyStopsAtTheFieldTheLengthAndTheFirstZeroCharacter) {
    struct Case {
        const char* what;
        Bytes text;
        uint32_t length;
        uint32_t coding;
        // The amount copied and the length byte are listed separately because they differ under
        // coding 5, where the length byte is one more than the bytes copied.
        uint32_t copied;  // bytes of text in the field
        uint8_t length_byte;
    };
    const Bytes long40 = Pattern(40, 'A');
    Bytes wide = {0, 'a', 0, 'b', 0, 0, 0, 'c'};  // third character zero
    Bytes narrow = {'x', 'y', 0, 'z'};
    // Read as 16-bit characters these are 0x6100 and 0x6200, neither of them zero. A check for
    // single zero bytes would stop after one byte instead of copying all four.
    Bytes odd_zero = {'a', 0, 'b', 0};  // 16-bit: zero bytes at odd offsets only
    // Coding 1 copies at most 31 bytes and stores that number. Coding 5 holds 15 whole characters,
    // so 30 bytes, and stores 31. An odd length of 5 is not rounded down: 5 bytes are copied and 6
    // is stored.
    const Case cases[] = {
        {"40 bytes, coding 1", long40, 40, 1, 31, 31},
        {"40 bytes, coding 5", long40, 40, 5, 30, 31},
        {"16-bit, third character zero", wide, 8, 5, 4, 5},
        {"8-bit, zero byte", narrow, 4, 1, 2, 2},
        {"16-bit, zero high bytes", odd_zero, 4, 5, 4, 5},
        {"shorter length", long40, 3, 1, 3, 3},
        {"16-bit, odd length", long40, 5, 5, 5, 6},
    };
    Run([&] {
        for (const Case& c : cases) {
            TRK_NotifyTextMessage(c.text.data(), c.length, &kPair, 0xBEEF, c.coding);
            // Starting from zeros also checks the unused rest of the field. The short texts follow
            // 40-byte ones, so leftovers of an earlier text would be found.
            Bytes expected(TRKAPP_TEXT_MESSAGE_SIZE, 0);
            Place(expected, 0, Bytes(c.text.begin(), c.text.begin() + c.copied));
            expected[32] = c.length_byte;
            Place(expected, 36, kPairBytes);
            Place(expected, 44, Half(0xBEEF));
            Place(expected, 48, Word(c.coding));
            EXPECT_EQ(Last(TRKAPP_POST_TEXT_MESSAGE, TRKAPP_TEXT_MESSAGE_SIZE), expected) << c.what;
        }
        // No text: an empty field and length 0.
        TRK_NotifyTextMessage(nullptr, 20, &kPair, 1, 5);
        // Covers the 32 bytes of the text field and the length byte at offset 32. The length of 20
        // passed along with the null text must have no effect.
        const Bytes r = Last(TRKAPP_POST_TEXT_MESSAGE, TRKAPP_TEXT_MESSAGE_SIZE);
        EXPECT_EQ(Bytes(r.begin(), r.begin() + 33), Bytes(33, 0));
        // Every case sends exactly one message, and so does the null text: seven cases and one
        // more.
        EXPECT_EQ(Posts(TRKAPP_POST_TEXT_MESSAGE), std::size(cases) + 1);
    });
}

TEST_F(TrkNotify, RecordLayouts) {
    Run([] {
        // The blocks start from different values, so a record that carries the wrong block, or the
        // right one a few bytes off, does not match its image.
        const Bytes descriptor = Pattern(TRK_CALL_DESCRIPTOR_BYTES, 0x40);
        const Bytes block = Pattern(TRK_CALL_BLOCK_BYTES, 0x10);
        const Bytes data = Pattern(TRK_DATA_BLOCK_BYTES, 0x20);
        const TRK_PackedAddress other{2, 0x00ABCDEF};
        const Bytes other_bytes = {0, 0, 0, 2, 0, 0xAB, 0xCD, 0xEF};

        TRK_NotifyIncomingCall(3, 4, descriptor.data(), &kPair, 0x1122, 0x33, 0x44);
        // The descriptor starts at a multiple of four, so bytes 2 and 3 are filling and must be
        // zero. The last three arguments are packed without gaps into bytes 64 to 67.
        Bytes incoming(68, 0);
        incoming[0] = 3;
        incoming[1] = 4;
        Place(incoming, 4, descriptor);
        Place(incoming, 56, kPairBytes);
        Place(incoming, 64, {0x11, 0x22, 0x33, 0x44});
        EXPECT_EQ(Last(TRKAPP_POST_INCOMING_CALL, 68), incoming);

        TRK_NotifyCallInfo(0x01020304, 0x0A0B0C0D, block.data(), 0x5566, &kPair);
        // The record's order is not that of the arguments: the halfword 0x5566 comes second and
        // the block last, at offset 20. Bytes 6 and 7 after the halfword stay zero.
        Bytes info(200, 0);
        Place(info, 0, Word(0x01020304));
        Place(info, 4, Half(0x5566));
        Place(info, 8, kPairBytes);
        Place(info, 16, Word(0x0A0B0C0D));
        Place(info, 20, block);
        EXPECT_EQ(Last(TRKAPP_POST_CALL_INFO, 200), info);

        TRK_NotifyDataMessage(descriptor.data(), 0x7788, data.data(), 0x99AABBCC);
        // The closing word ends at 244, yet the record is 248 bytes long. The last four bytes are
        // part of it and are expected to be zero.
        Bytes message(248, 0);
        Place(message, 0, descriptor);
        Place(message, 52, Half(0x7788));
        Place(message, 56, data);
        Place(message, 240, Word(0x99AABBCC));
        EXPECT_EQ(Last(TRKAPP_POST_DATA_MESSAGE, 248), message);

        TRK_NotifyStatusReportData(descriptor.data(), data.data());
        Bytes report(244, 0);
        Place(report, 0, descriptor);
        // The 7 is no argument of the call: the notification itself puts this fixed word where the
        // data message carries its halfword.
        Place(report, 52, Word(7));
        Place(report, 56, data);
        EXPECT_EQ(Last(TRKAPP_POST_STATUS_REPORT_BLOCK, 244), report);

        TRK_NotifyListEvent(0xA1A2, descriptor.data(), 0xA3);
        Bytes list(60, 0);
        Place(list, 0, Half(0xA1A2));
        Place(list, 4, descriptor);
        list[56] = 0xA3;
        EXPECT_EQ(Last(TRKAPP_POST_LIST_EVENT, 60), list);

        // The small records, as a table of (what was posted, image).
        TRK_NotifyCallStatus(5, &kPair);
        // The address comes first and the status word after it, the reverse of the argument order.
        Bytes status(12, 0);
        Place(status, 0, kPairBytes);
        Place(status, 8, Word(5));
        EXPECT_EQ(Last(TRKAPP_POST_CALL_STATUS, 12), status);

        TRK_NotifyAddressPairs(0x0102, 0x03040506, &kPair, &other);
        // The halfword is padded to a word, and the two addresses keep the order in which they
        // were passed. Their different formats, 1 and 2, would reveal a swap.
        Bytes pairs(24, 0);
        Place(pairs, 0, Half(0x0102));
        Place(pairs, 4, Word(0x03040506));
        Place(pairs, 8, kPairBytes);
        Place(pairs, 16, other_bytes);
        EXPECT_EQ(Last(TRKAPP_POST_ADDRESS_PAIRS, 24), pairs);

        TRK_NotifyCallerAddress(&other, 9, 0x11);
        Bytes caller(12, 0);
        Place(caller, 0, other_bytes);
        caller[8] = 9;
        caller[9] = 0x11;
        EXPECT_EQ(Last(TRKAPP_POST_CALLER_ADDRESS, 12), caller);

        TRK_NotifyAddressEvent(&other, 0xDEADBEEF);
        Bytes event(12, 0);
        Place(event, 0, other_bytes);
        Place(event, 8, Word(0xDEADBEEF));
        EXPECT_EQ(Last(TRKAPP_POST_ADDRESS_EVENT, 12), event);

        TRK_NotifyAck(&kPair, 0x0C0D0E0F, 0x77);
        Bytes ack(16, 0);
        Place(ack, 0, kPairBytes);
        Place(ack, 8, Word(0x0C0D0E0F));
        ack[12] = 0x77;
        EXPECT_EQ(Last(TRKAPP_POST_ACK, 16), ack);

        TRK_NotifyPeerEvent(0x66, &other, 0x1234);
        // Both the leading byte and the closing halfword are padded to whole words, so bytes 1 to
        // 3 and 14 to 15 are zero.
        Bytes peer(16, 0);
        peer[0] = 0x66;
        Place(peer, 4, other_bytes);
        Place(peer, 12, Half(0x1234));
        EXPECT_EQ(Last(TRKAPP_POST_PEER_EVENT, 16), peer);

        TRK_NotifyTimingParams(2, 3, 1);
        // Three single bytes without padding, so this record is 3 bytes long and not 4.
        EXPECT_EQ(Last(TRKAPP_POST_TIMING_PARAMS, 3), (Bytes{2, 3, 1}));
        TRK_NotifyServiceEvent(17);
        EXPECT_EQ(Last(TRKAPP_POST_SERVICE_EVENT, 4), Word(17));
        TRK_NotifyStunRequest(2);
        EXPECT_EQ(Last(TRKAPP_POST_STUN_STATE, 4), Word(2));
        // A network command's link state is the same request (0 stuns).
        TRK_NotifyLinkState(0);
        EXPECT_EQ(Last(TRKAPP_POST_STUN_STATE, 4), Word(0));
        TRK_NotifyCallProgress(11);
        EXPECT_EQ(Last(TRKAPP_POST_CALL_PROGRESS, 4), Word(11));
        const Bytes site = Pattern(16, 0xE0);
        TRK_NotifySiteParams(site.data());
        EXPECT_EQ(Last(TRKAPP_POST_SITE_PARAMS, 16), site);
        const Bytes exclude = Pattern(40, 0x80);
        TRK_NotifyExcludeRecord(exclude.data());
        EXPECT_EQ(Last(TRKAPP_POST_EXCLUDE_RECORD, 40), exclude);
    });
}

TEST_F(TrkNotify, DirectPostsReachTheirHandlersInThePersTask) {
    Run([] {
        // The service event's handler runs there and counts the code.
        TRK_NotifyServiceEvent(4);
        // The first bytes 1, 2 and 3 differ for the three blocks, so a handler that received
        // another one's data would be caught below.
        const Bytes request = Pattern(TRK_REQUEST_ID5_BYTES, 1);
        TRK_PostRequestId5(request.data());
        const Bytes list88 = Pattern(TRK_ADDRESS_LIST88_BYTES, 2);
        TRK_NotifyAddressList88(list88.data());
        const Bytes list448 = Pattern(TRK_ADDRESS_LIST448_BYTES, 3);
        TRK_NotifyAddressList448(list448.data());
        TRK_PostCallEndToApp();
        TRK_NotifyRegistered(1);
        // These notifications are only queued so far. The application's record of the call end
        // appears when the handler runs in the task.
        EXPECT_EQ(Posts(TRKAPP_POST_CALL_END), 0u) << "not before the task runs";
        // Six call-messages; the registration that carried the groups ends
        // the group list service's exchange with a service indication.
        std::vector<uint16_t> others;
        unsigned taken = 0;
        // Handlers can queue further messages while they run, so the queue is taken again until a
        // pass finds nothing. Messages that are not calls are handed to the lambda, which keeps
        // their numbers.
        for (unsigned n; (n = drvtest::TakeMessages(OS_TASK_PERS, [&](OS_Message* m) { others.push_back(m->number); })) != 0;) {
            taken += n;
        }
        // The pass count includes both sorts, so subtracting the others leaves the calls: service
        // event, request, two address lists, call end and registration.
        EXPECT_EQ(taken - others.size(), 6u);
        // Service event 4 connects a call: the connected-call view (0x2C21),
        // indications 5 on and 22 off (0x1C9C).
        EXPECT_EQ(others, (std::vector<uint16_t>{0x2C21, 0x1C9C, 0x1C9C, 0x1C86}));
        uint32_t code = 0;
        EXPECT_EQ(TRKAPP_ServiceEventsHandledForTest(&code), 1u);
        EXPECT_EQ(code, 4u);
        EXPECT_EQ(Last(TRKAPP_POST_REQUEST_ID5, TRK_REQUEST_ID5_BYTES), request);
        EXPECT_EQ(Last(TRKAPP_POST_ADDRESS_LIST88, TRK_ADDRESS_LIST88_BYTES), list88);
        EXPECT_EQ(Last(TRKAPP_POST_ADDRESS_LIST448, TRK_ADDRESS_LIST448_BYTES), list448);
        EXPECT_EQ(Posts(TRKAPP_POST_CALL_END), 1u);
        uint8_t result = 0;
        EXPECT_EQ(TRKAPP_RegisteredForTest(&result), 1u);
        EXPECT_EQ(result, 1);

        // After a resume hunt the result is not sent.
        TRK_SetHuntProcedure(2);
        // Procedure 2 is over by now and the current one is 0, so the suppression below must rest
        // on the procedure that came before.
        TRK_SetHuntProcedure(0);
        TRK_NotifyRegistered(0);
        EXPECT_EQ(drvtest::RunCalls(OS_TASK_PERS), 0u);
        // Still the one result from before: the second was dropped when it was notified, not
        // queued and then ignored.
        EXPECT_EQ(TRKAPP_RegisteredForTest(nullptr), 1u);
        EXPECT_EQ(TRK_EmptyResult(), 0);
    });
}

TEST_F(TrkNotify, SelectNetworkLoadsTheRecordEachTimeAndTheStateOnce) {
    Run([] {
        TRK_PostSelectNetwork(trktest::kMptNetwork);
        // The selection is a single call in call processing's task, and the network changes when
        // that call runs.
        EXPECT_EQ(drvtest::RunCalls(OS_TASK_CP), 1u);
        EXPECT_EQ(TRK_GetCurrentNetwork(), trktest::kMptNetwork);
        EXPECT_FALSE(TRK_IsTraceSwitchUnset());
        EXPECT_EQ(TRK_GetTraceSwitches(), static_cast<uint16_t>(TRK_GetNetOptionFlags()))
            << "a word never set takes the option flags";

        // The state as the core changed it since; a trace word set; a mode
        // override.
        TRK_SetCurrentChannelPair(0x0155, TRK_PROTOCOL_MPT1327);
        // Neither this word nor channel 0x0155 would come from a fresh selection, so both show
        // below whether the second one left them alone.
        TRK_SetTraceSwitches(0x0106);
        TRK_SetModeOverride(1);
        drvtest::RunCalls(OS_TASK_PERS);  // the state's saves (no store here)

        TRK_PostSelectNetwork(trktest::kTier3Network);
        EXPECT_EQ(drvtest::RunCalls(OS_TASK_CP), 1u);
        EXPECT_EQ(TRK_GetCurrentNetwork(), trktest::kTier3Network) << "record reloaded";
        // The override set above is gone, because loading the network's record clears it.
        EXPECT_EQ(TRK_GetModeOverride(), 0);
        EXPECT_EQ(TRK_GetCurrentChannelPair().channel, 0x0155) << "item 14 not read again";
        EXPECT_EQ(TRK_GetTraceSwitches(), 0x0106) << "a set trace word is kept";
    });
}

TEST_F(TrkNotify, SettingsFromTheApplicationRunInTheCpTask) {
    Run([] {
        TRK_PostSetTraceSwitch(0x0008);
        TRK_PostConsoleTrace(0, 120);
        TRK_PostAppOptionByte(0x5A);
        TRK_PostCallRequestOption(3);
        // The list is handed over with the post and is later freed by its keeper, so it must come
        // from this heap and the test must not free it.
        auto* entries = static_cast<TRK_AddressEntry*>(OS_Calloc(2, sizeof(TRK_AddressEntry)));
        TRK_PostAddressList(entries, 2);
        // Nothing takes effect at the time of posting; the settings change when the task runs its
        // five calls.
        EXPECT_FALSE(TRK_IsTraceEnabled());
        EXPECT_EQ(drvtest::RunCalls(OS_TASK_CP), 5u);
        EXPECT_EQ(TRK_GetTraceSwitches(), 0x0008);
        EXPECT_TRUE(TRK_IsTraceEnabled());
        EXPECT_EQ(TRK_GetTraceLengthLimit(), 120);
        EXPECT_EQ(TRK_GetAppOptionByte(), 0x5A);
        EXPECT_EQ(TRK_GetCallRequestOption(), 3);
        uint8_t count = 0;
        // The same pointer comes back, so the list is taken over and not copied.
        EXPECT_EQ(TRK_GetAddressList(&count), entries);
        EXPECT_EQ(count, 2);

        // Off: the trace bit cleared, the limit kept; a new list replaces
        // (and frees) the old one.
        TRK_PostConsoleTrace(1, 40);
        // Once this call has run, the earlier list has been freed and its pointer must not be used
        // any more.
        TRK_PostAddressList(nullptr, 0);
        EXPECT_EQ(drvtest::RunCalls(OS_TASK_CP), 2u);
        EXPECT_FALSE(TRK_IsTraceEnabled());
        // The 40 sent along with the switch-off is not taken; the limit stays at the 120 that came
        // with the switch-on.
        EXPECT_EQ(TRK_GetTraceLengthLimit(), 120);
        EXPECT_EQ(TRK_GetAddressList(&count), nullptr);
        EXPECT_EQ(count, 0);
    });
}

// The dial parser of the Tier III selection (plan 0x40, own prefix 0):
// fleet 20 member 200 of prefix 40 is ident 1.
TEST_F(TrkNotify, ParseDialledAddressThroughTheParser) {
    struct Case {
        const char* text;
        uint8_t result;
        uint16_t prefix, ident;
        uint8_t group_flag, flag5, valid;
    };
    // 33620200 divides into 336, 20 and 200. The member number 900 also gives ident 1 and is told
    // apart by flag5, while group_flag stays 0. Rejected texts leave all the fields checked here
    // at zero.
    const Case cases[] = {
        {"33620200", TRK_DIAL_PARSED, 40, 1, 0, 0, 1},      // an individual number
        {"33620900", TRK_DIAL_PARSED, 40, 1, 0, 1, 1},      // a group number
        {"0123456", TRK_DIAL_INCOMPLETE, 0, 0, 0, 0, 0},    // a public-network number
        {"33620200*", TRK_DIAL_INCOMPLETE, 0, 0, 0, 0, 0},  // a "*" remains
        {"336#20200", TRK_DIAL_INCOMPLETE, 0, 0, 0, 0, 0},  // a "#" inside
        {"3a", TRK_DIAL_NOT_ADDRESS, 0, 0, 0, 0, 0},
    };
    Run([&] {
    for (const Case& c : cases) {
        TRK_DialledAddress record;
        // Filled with 0xEE so that a field the parser does not write is noticed. Failed parses
        // must therefore clear the record too, spare bytes included.
        std::memset(&record, 0xEE, sizeof record);
        EXPECT_EQ(TRK_ParseDialledAddress(c.text, &record), c.result) << c.text;
        EXPECT_EQ(record.format, 0);
        EXPECT_EQ(record.prefix, c.prefix) << c.text;
        EXPECT_EQ(record.ident, c.ident) << c.text;
        EXPECT_EQ(record.call_kind, 0u) << c.text;
        EXPECT_EQ(record.group_flag, c.group_flag) << c.text;
        EXPECT_EQ(record.flag5, c.flag5) << c.text;
        EXPECT_EQ(record.valid, c.valid) << c.text;
        EXPECT_EQ(record.spare6, 0);
        EXPECT_EQ(record.spare17[2], 0);
    }
    });
}

TEST_F(TrkNotify, FormatDialledAddress) {
    Run([] {
        TRK_DialledAddress record{};
        record.prefix = 40;
        record.ident = 1;
        record.valid = 1;
        char out[20];

        // Size 0: reported, nothing written.
        std::strcpy(out, "old");
        TRK_FormatDialledAddress(&record, 2, true, out, 0);
        EXPECT_TRUE(drvtest::Reported(TRK_ERR_FORMAT_SIZE));
        EXPECT_STREQ(out, "old");

        // Kind 1, or a record not valid: an empty string.
        TRK_FormatDialledAddress(&record, 1, true, out, sizeof out);
        EXPECT_STREQ(out, "");
        // Kind 3 formats a valid record, as the next calls show, so the empty result here comes
        // from the valid flag alone.
        record.valid = 0;
        std::strcpy(out, "old");
        TRK_FormatDialledAddress(&record, 3, false, out, sizeof out);
        EXPECT_STREQ(out, "");
        record.valid = 1;

        // Numeric: the display text of the individual number.
        TRK_FormatDialledAddress(&record, 3, true, out, sizeof out);
        EXPECT_STREQ(out, "336-20-200");

        // Dial form: prefixes by the call kind, and for kind 2 the group
        // number and its broadcast prefix.
        struct Case {
            uint32_t kind, call_kind;
            uint8_t group_flag;
            const char* text;
        };
        // Call kind 1 puts *8* in front, 2 puts *9*, and 0 nothing. Kind 2 dials member 900 in
        // place of 200, and with the group flag set it adds *11* after the call prefix. Kind 3
        // ignores the group flag.
        const Case cases[] = {{3, 1, 1, "*8*33620200"},  {3, 2, 0, "*9*33620200"},    {3, 0, 1, "33620200"},
                              {2, 1, 0, "*8*33620900"},  {2, 2, 1, "*9*11*33620900"}, {2, 0, 0, "33620900"}};
        for (const Case& c : cases) {
            // Only these two fields change from case to case. Prefix 40, ident 1 and the valid
            // flag stay from above, so every text ends in the same fleet.
            record.call_kind = c.call_kind;
            record.group_flag = c.group_flag;
            TRK_FormatDialledAddress(&record, c.kind, false, out, sizeof out);
            EXPECT_STREQ(out, c.text) << c.kind << " " << c.call_kind << " " << int(c.group_flag);
        }

        // The call address in the prefix-ident form, cut to the size.
        TRK_FormatCallAddress(0x12, 0x34, 0x56, out, 9);
        EXPECT_STREQ(out, "*8*018-0");

        EXPECT_TRUE(TRK_IsSelectionIdValid(trktest::kMptNetwork));
        EXPECT_FALSE(TRK_IsSelectionIdValid(200));
    });
}

}  // namespace

}  // namespace trk_notify_test
