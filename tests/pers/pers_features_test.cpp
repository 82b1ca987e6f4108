// The feature switchboard: 0x1C5B sets, resets and toggles a feature kind
// through its owner, 0x1C59 answers with 0x1C5A (or not, or reports), and
// every change is announced as the system notice 0x1C5C.
#include "pers/pers_features.h"

#include <gtest/gtest.h>

#include <string>

#include "dmr/voice/dmr_privacy_store.h"
#include "pers/pers_clock.h"
#include "pers/pers_host.h"
#include "tests/pers/pers_feature_support.h"
#include "trunked_app/standin_features.h"
#include "trunked_app/trkapp_alerts.h"
#include "trunked_app/trkapp_lists.h"
#include "trunked_app/trkapp_periodic.h"

namespace pers_features_test {

namespace {

using namespace perstest;

// The body starts at offset 12 of the message: kind at 12, operation at 16 and the value byte at
// 20. The default address 8/0 is the same as the own address that Request writes.
Bytes FeatureRequest(uint32_t kind, uint32_t op, uint8_t value = 0, uint8_t node = 8, uint8_t sub = 0) {
    return Request(PERS_MSG_FEATURE_REQUEST, node, sub, Words({kind, op}, {value}));
}
Bytes FeatureQuery(uint32_t kind) { return Request(PERS_MSG_FEATURE_QUERY, 8, 0, Words({kind})); }

// Sends from node 3, sub-address 4, so that a test can tell the requester's address from the own
// address 8/0. Each operation other than toggle and reset goes to the set handler, so a raw
// operation number in a test table also picks the handler.
void Operate(uint32_t kind, uint32_t op, uint8_t value = 0) {
    const Bytes m = FeatureRequest(kind, op, value, 3, 4);
    if (op == PERS_FEATURE_OP_TOGGLE) PERS_FeatureToggle(Msg(m));
    else if (op == PERS_FEATURE_OP_RESET) PERS_FeatureReset(Msg(m));
    else PERS_FeatureSet(Msg(m));
}

// The 0x1C5A answers queued for the "PERS task": {kind, state} each.
std::vector<std::pair<uint32_t, uint32_t>> States() {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    // Take empties the whole queue, so notices waiting beside the answers are dropped here. A test
    // that needs both kinds of message from one step has to call Take itself and sort them.
    for (const Bytes& m : Numbered(Take(OS_TASK_PERS), PERS_MSG_FEATURE_STATE)) {
        EXPECT_EQ(m.size(), PERS_FEATURE_STATE_BYTES);
        out.emplace_back(be::Get32(&m[12]), be::Get32(&m[16]));
    }
    return out;
}

void Reset() {
    PERS_HostResetForTest();
    PERS_FeaturesResetForTest();
    TRKAPP_FeaturesResetForTest();
    TRKAPP_ListsResetForTest();
    PERS_SetAppStateForTest(1);
}

TEST(PersFeatures, NoticeAndStateAreBigEndianOwnAddressedHeapMessages) {
    WithStore([] {
        PERS_PostSystemNotice(2, 1, 7, 1);
        // Four different bytes, so a swapped byte order would show in the comparison below.
        PERS_PostFeatureState(13, 0x01020304);
        const PERS_NoticeRecord record{22, 0, 5, 6};
        PERS_PostNoticeRecord(&record);  // built in the "PERS task"
        // One Take for all three messages, which also checks that they are queued in the order of
        // posting.
        const auto all = Take(OS_TASK_PERS);
        ASSERT_EQ(all.size(), 3u);
        // From offset 8: destination 8/0, own address 8/0, kind 2, state 1, the two byte arguments
        // 7 and 1, then two zero bytes. With the 8-byte header that makes 24 bytes.
        const Bytes notice_tail = {8, 0, 8, 0, 0, 0, 0, 2, 0, 0, 0, 1, 7, 1, 0, 0};
        EXPECT_EQ(Msg(all[0])->length, PERS_SYSTEM_NOTICE_BYTES);
        EXPECT_EQ(Number(all[0]), PERS_MSG_SYSTEM_NOTICE);
        EXPECT_EQ(Bytes(all[0].begin() + 8, all[0].end()), notice_tail);
        EXPECT_EQ(Number(all[1]), PERS_MSG_FEATURE_STATE);
        EXPECT_EQ(Bytes(all[1].begin() + 8, all[1].end()), Bytes({8, 0, 8, 0, 0, 0, 0, 13, 1, 2, 3, 4}));
        // Compares offsets 12 to 21 only: kind 22, state 0 and the bytes 5 and 6. The two bytes
        // after them are left unchecked.
        EXPECT_EQ(Bytes(all[2].begin() + 12, all[2].begin() + 22), Bytes({0, 0, 0, 22, 0, 0, 0, 0, 5, 6}));
    });
}

// Kind 12 set writes item 35 := 1 and announces notice 12 with 0; the query
// then answers 0; the reset reverses both.
TEST(PersFeatures, Kind12SwitchesSettingsItem35) {
    WithStore([] {
        Reset();
        Operate(12, PERS_FEATURE_OP_SET);
        EXPECT_EQ(PERS_ReadMode35(), 1u);
        auto notices = Numbered(Take(OS_TASK_PERS), PERS_MSG_SYSTEM_NOTICE);
        ASSERT_EQ(notices.size(), 1u);
        // The state field is the inverse of the item: item 35 is now 1, so the notice carries 0.
        // The request's value byte was 0, yet both trailing bytes are 1, so they do not echo it.
        EXPECT_EQ(Bytes(notices[0].begin() + 12, notices[0].begin() + 22), Bytes({0, 0, 0, 12, 0, 0, 0, 0, 1, 1}));
        const auto cp = Take(OS_TASK_CP);
        ASSERT_EQ(cp.size(), 2u);
        EXPECT_EQ(Number(cp[0]), PERS_EVT_MODE35_OFF_A);
        EXPECT_EQ(Number(cp[1]), PERS_EVT_MODE35_OFF_B);
        PERS_FeatureQuery(Msg(FeatureQuery(12)));
        EXPECT_EQ(States(), (std::vector<std::pair<uint32_t, uint32_t>>{{12, 0}}));

        Operate(12, PERS_FEATURE_OP_RESET);
        EXPECT_EQ(PERS_ReadMode35(), 0u);
        // States has already emptied the queue, so the single notice found here can only come from
        // the reset.
        notices = Numbered(Take(OS_TASK_PERS), PERS_MSG_SYSTEM_NOTICE);
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(be::Get32(&notices[0][16]), 1u);
        PERS_FeatureQuery(Msg(FeatureQuery(12)));
        EXPECT_EQ(States(), (std::vector<std::pair<uint32_t, uint32_t>>{{12, 1}}));
    });
}

// Which owner each operation reaches (the stand-ins record the calls), and
// the kinds that do nothing or are reported.
TEST(PersFeatures, OperationsReachTheirOwnersOrAreReported) {
    struct Case {
        uint32_t state, kind, op;
        const char* call;  // null: nothing is called
        uint32_t error;    // 0: none
    };
    // Kind 0 is tried in application state 2 and the other kinds in state 1. A row with neither
    // call nor error, such as kind 6, must be ignored without a trace: no owner called, nothing
    // reported, nothing queued.
    const Case cases[] = {
        {2, 0, 0, "TRKAPP_FeatureKind0Set", 0},
        {2, 0, 1, "TRKAPP_FeatureKind0Reset", 0},
        {1, 4, 3, "SIG_LinkSwitchOn", 0},
        {1, 18, 0, "API_FeatureSwitch", 0},
        {1, 21, 1, "TRKAPP_SetPeriodicFeatureMode", 0},
        {1, 24, 0, "API_VoiceSessionSet", 0},
        {1, 6, 0, nullptr, 0},
        {1, 21, 0, nullptr, PERS_ERR_FEATURE_SET},
        {1, 20, 1, nullptr, PERS_ERR_FEATURE_RESET},
        {1, 25, 1, nullptr, PERS_ERR_FEATURE_RESET},
        {1, 3, 5, nullptr, PERS_ERR_FEATURE_TOGGLE},
    };
    WithStore([&] {
        for (const Case& c : cases) {
            Reset();
            // Has to follow Reset, which puts the application state back to 1.
            PERS_SetAppStateForTest(c.state);
            SYSERR_ResetForTest();
            STANDIN_Reset();
            Operate(c.kind, c.op, 1);
            const std::string where = std::to_string(c.kind) + "/" + std::to_string(c.op);
            EXPECT_EQ(STANDIN_Count(nullptr), c.call != nullptr ? 1u : 0u) << where;
            if (c.call != nullptr) {
                EXPECT_EQ(STANDIN_Count(c.call), 1u) << where;
            }
            EXPECT_EQ(SYSERR_RecentCount(), c.error != 0 ? 1u : 0u) << where;
            if (c.error != 0) {
                EXPECT_TRUE(Reported(c.error)) << where;
            }
            // Also empties the queue, so that one case's messages cannot be counted in the next.
            const auto posted = Take(OS_TASK_PERS);
            if (c.kind == 24) {
                // The bearer selection answers the plain request: not
                // permitted (8) while the automatic kind does not hold.
                ASSERT_EQ(posted.size(), 1u) << where;
                EXPECT_EQ(Number(posted[0]), 0x1D5F) << where;
                EXPECT_EQ(be::Get32(posted[0].data() + 12), 4u) << where;
                EXPECT_EQ(be::Get32(posted[0].data() + 16), 8u) << where;
            } else {
                EXPECT_TRUE(posted.empty()) << where;
            }
        }
        // Kind 5 is the trunked alerts' indication bit 2 (which announces
        // itself as notice 5).
        Reset();
        TRKAPP_AlertsResetForTest();
        PERS_SetAppStateForTest(1);
        SYSERR_ResetForTest();
        // Set and reset both carry the value 1, so it is the operation and not the value byte that
        // decides the bit.
        Operate(5, 0, 1);
        EXPECT_EQ(TRKAPP_GetIndicationBit2(), 1u) << "set";
        Operate(5, 1, 1);
        EXPECT_EQ(TRKAPP_GetIndicationBit2(), 0u) << "reset";
        EXPECT_EQ(SYSERR_RecentCount(), 0u);
        // Drops the notices of the two operations above.
        Take(OS_TASK_PERS);
        // The voice-session set is given the request's destination.
        Reset();
        STANDIN_Reset();
        Operate(24, 0, 9);
        EXPECT_EQ(STANDIN_Value(0), 9u);
        // The requester's node and sub-address packed into one number: node 3 in the high byte and
        // sub-address 4 in the low byte give 0x0304.
        EXPECT_EQ(STANDIN_Value(1), 0x0304u);
        // The list mode belongs to the trunked list, which announces it as
        // system notice 19 {kind, mode == 0}.
        Reset();
        STANDIN_Reset();
        Operate(19, 5, 1);
        EXPECT_EQ(TRKAPP_GetListMode(), 1u);
        const auto notices = Numbered(Take(OS_TASK_PERS), 0x1C5C);
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(be::Get32(notices[0].data() + 12), 19u);
        EXPECT_EQ(be::Get32(notices[0].data() + 16), 0u);
        // The toggle inverts the list mode each time.
        Reset();
        // Both toggles carry the value 0, so the different results come from the mode held before
        // each call: 0 becomes 1, then 1 becomes 0.
        Operate(19, PERS_FEATURE_OP_TOGGLE);
        EXPECT_EQ(TRKAPP_GetListMode(), 1u);
        Operate(19, PERS_FEATURE_OP_TOGGLE);
        EXPECT_EQ(TRKAPP_GetListMode(), 0u);
    });
}

TEST(PersFeatures, QueriesAnswerSomeKindsOnlyAndKind13AfterTheDmrServices) {
    WithStore([] {
        Reset();
        // These kinds get no answer; the error reports are not looked at here, unlike for the next
        // group.
        for (uint32_t kind : {2u, 3u, 20u}) {
            PERS_FeatureQuery(Msg(FeatureQuery(kind)));
            EXPECT_TRUE(States().empty()) << kind;
        }
        for (uint32_t kind : {8u, 18u, 22u}) {
            // Cleared for each kind, so that the report of an earlier kind cannot satisfy the
            // check.
            SYSERR_ResetForTest();
            PERS_FeatureQuery(Msg(FeatureQuery(kind)));
            EXPECT_TRUE(States().empty()) << kind;
            EXPECT_TRUE(Reported(PERS_ERR_FEATURE_QUERY)) << kind;
        }
        PERS_FeatureQuery(Msg(FeatureQuery(14)));
        EXPECT_EQ(States(), (std::vector<std::pair<uint32_t, uint32_t>>{{14, 1}}));

        // Kind 5 answers the inverted indication bit 2, and 0 while the
        // trunked indication is forced.
        const struct {
            uint32_t bit;
            bool forced;
            uint32_t state;
        } kind5[] = {{0, false, 1}, {1, false, 0}, {0, true, 0}, {1, true, 0}};
        for (const auto& c : kind5) {
            TRKAPP_AlertsResetForTest();
            TRKAPP_SetIndicationBit2(c.bit, 1);
            TRKAPP_SetIndicationForcedForTest(c.forced);
            // Setting the bit may queue its own notice; the queue is emptied so that only the
            // query's result is left.
            Take(OS_TASK_PERS);
            PERS_FeatureQuery(Msg(FeatureQuery(5)));
            EXPECT_EQ(States(), (std::vector<std::pair<uint32_t, uint32_t>>{{5, c.state}}))
                << "bit " << c.bit << " forced " << c.forced;
        }
        // The last row leaves the indication forced, which would otherwise carry over into later
        // code.
        TRKAPP_SetIndicationForcedForTest(false);

        PERS_FeatureQuery(Msg(FeatureQuery(13)));
        EXPECT_TRUE(States().empty());  // not before the DMR services answer
        // The expected answer follows the stored setting instead of assuming a default: setting 0
        // gives state 1, any other value gives 0.
        const uint32_t inverted = DMR_GetPrivacySetting() == 0 ? 1 : 0;
        // Taking the "CP task" queue runs its call-messages, and only then is the answer for kind
        // 13 found in the "PERS task" queue. Without this step the check below would see an empty
        // list.
        Take(OS_TASK_CP);
        EXPECT_EQ(States(), (std::vector<std::pair<uint32_t, uint32_t>>{{13, inverted}}));
    });
}

// 0x0C3D and 0x0C3E announce kind 4 and keep the flag its query answers.
TEST(PersFeatures, SignallingLinkMessagesKeepTheKind4Flag) {
    WithStore([] {
        Reset();
        // These messages are a bare 8-byte header, with no address block or body.
        const OS_Message up{8, PERS_MSG_LINK_UP, 0};
        const OS_Message down{8, PERS_MSG_LINK_DOWN, 0};
        const OS_Message note{8, PERS_MSG_LINK_NOTE, 0};
        PERS_HandleLinkUp(&up);
        PERS_FeatureQuery(Msg(FeatureQuery(4)));
        PERS_HandleLinkNote(&note);
        PERS_HandleLinkDown(&down);
        PERS_FeatureQuery(Msg(FeatureQuery(4)));
        std::vector<uint32_t> notices;
        std::vector<uint32_t> states;
        // Notices and answers are taken together and split by number, since States would throw the
        // notices away.
        for (const Bytes& m : Take(OS_TASK_PERS)) {
            if (Number(m) == PERS_MSG_SYSTEM_NOTICE) {
                EXPECT_EQ(be::Get32(&m[12]), 4u);
                EXPECT_EQ(m[21], 1u);
                notices.push_back(be::Get32(&m[16]));
            }
            if (Number(m) == PERS_MSG_FEATURE_STATE) states.push_back(be::Get32(&m[16]));
        }
        // In order: link up announces 1, the note announces 4 and link down announces 0. The
        // queries sent after up and after down answer 1 and 0.
        EXPECT_EQ(notices, (std::vector<uint32_t>{1, 4, 0}));
        EXPECT_EQ(states, (std::vector<uint32_t>{1, 0}));
    });
}

}  // namespace

}  // namespace pers_features_test
