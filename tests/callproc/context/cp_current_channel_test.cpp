// The current channel: channel change requests and their completion, the
// settings items of the selected channel and of item 46, the channel
// announcements and the personality of a DMR channel.
#include "callproc/context/cp_current_channel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "callproc/audio/cp_channel_hooks.h"
#include "callproc/context/cp_channel_ops.h"
#include "callproc/context/cp_personality.h"
#include "mmi_screens/lists/uilist_chain_classes.h"
#include "pers/pers_host.h"
#include "pers/pers_testcmd.h"
#include "pers/pers_capabilities.h"
#include "system/syserr.h"
#include "tests/callproc/context/channel_support.h"
#include "system/be_bytes.h"

namespace cp_current_channel_test {

namespace {

using chtest::Begin;
using chtest::ChannelFixture;
using chtest::End;

class CurrentChannel : public ChannelFixture {
protected:
    void Edit(chtest::ConfigEdit& c) override {
        ChannelFixture::Edit(c);
        c.Set(0x010525, 5, {9});  // channel 5's personality value
        c.Entries(0xCA, 78);       // data channel values up to 77
    }
};

std::string& Done() {
    static std::string s;
    return s;
}
void Completion(uint32_t result) { Done() += std::to_string(result) + " "; }

// What was posted to the "PERS task" since the last look (its queue is emptied).
std::vector<chtest::Sent> PersSent() {
    std::vector<chtest::Sent> sent;
    drvtest::TakeMessages(OS_TASK_PERS, [&](OS_Message* msg) {
        const auto* b = reinterpret_cast<const uint8_t*>(msg);
        sent.push_back(chtest::Sent{msg->number, std::vector<uint8_t>(b + sizeof(OS_Message), b + msg->length)});
    });
    return sent;
}


TEST_F(CurrentChannel, ChangeRequestFollowsTheHeadActivity) {
    const auto r = drvtest::OnBoard([] {
        Begin();
        chtest::RunningBase(2);
        const struct {
            uint16_t channel;
            uint32_t answer;
        } cases[] = {{2, CP_CHANGE_SAME}, {5, CP_CHANGE_OTHER}, {200, CP_CHANGE_SAME}, {0xFFFF, CP_CHANGE_SAME}};
        for (const auto& c : cases) {
            EXPECT_EQ(CP_RequestChannelChange(c.channel, Completion, 0), c.answer) << c.channel;
            EXPECT_FALSE(CP_IsChannelChangePending()) << c.channel;  // nothing recorded
        }
        End();
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

TEST_F(CurrentChannel, PendingChangeCompletesOnceWithItsResult) {
    const auto r = drvtest::OnBoard([] {
        Begin();
        Done().clear();
        const uint32_t h = chtest::Submit(2, 3, 1, true);  // starting: the change waits
        chtest::CpSent();
        EXPECT_EQ(CP_RequestChannelChange(2, Completion, 0), CP_CHANGE_PENDING);
        EXPECT_EQ(CP_RequestChannelChange(3, Completion, 0), CP_CHANGE_IMPOSSIBLE);  // one at a time
        EXPECT_FALSE(CP_CompleteChannelChange(4, 0xFFFF));  // result 4 keeps it pending
        EXPECT_TRUE(CP_IsChannelChangePending());
        chtest::ChannelReady();  // the "CP task" reports channel 2 ready
        EXPECT_EQ(CP_GetActivityState(h), CP_ACT_RUNNING);
        EXPECT_EQ(Done(), "0 ");
        EXPECT_FALSE(CP_IsChannelChangePending());
        EXPECT_TRUE(CP_CompleteChannelChange(0, 2));  // nothing pending: answered 1, nobody called
        EXPECT_EQ(Done(), "0 ");
        End();

        // With accept-on-4 a result 4 completes it; another channel than the
        // wanted one is answered with 1.
        Begin();
        Done().clear();
        chtest::Submit(2, 3, 1, true);
        EXPECT_EQ(CP_RequestChannelChange(5, Completion, 1), CP_CHANGE_PENDING);
        EXPECT_TRUE(CP_CompleteChannelChange(4, 5));
        EXPECT_EQ(CP_RequestChannelChange(5, Completion, 1), CP_CHANGE_PENDING);
        EXPECT_TRUE(CP_CompleteChannelChange(0, 6));
        EXPECT_EQ(Done(), "4 1 ");
        End();
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// While test command 18 waits for its radio event, every message lets call
// processing check its context: a pending change that accepts result 4 is
// completed (answered 1, no channel named). Another awaited command leaves
// it pending.
TEST_F(CurrentChannel, WaitingTestCommand18CompletesAPendingChange) {
    const auto r = drvtest::OnBoard([] {
        for (const uint32_t awaited : {17u, 18u}) {
            Begin();
            Done().clear();
            chtest::Submit(2, 3, 1, true);
            ASSERT_EQ(CP_RequestChannelChange(5, Completion, 1), CP_CHANGE_PENDING);
            SICCTM_SetAwaitedCommand(awaited);
            SICCTM_CheckAwaitedEvent(0x0C10);  // answers neither command
            SICCTM_SetAwaitedCommand(0);
            EXPECT_EQ(Done(), awaited == 18 ? "1 " : "") << awaited;
            EXPECT_EQ(CP_IsChannelChangePending(), awaited != 18) << awaited;
            End();
        }
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// The radio can be left without any activity (the only one failed for good
// with nothing to restore); a context that then wants a channel is refused
// instead of stopping the radio.
TEST_F(CurrentChannel, ChangeRequestWithoutAnActivityIsRefused) {
    const auto r = drvtest::OnBoard([] {
        Begin();
        EXPECT_EQ(CP_RequestChannelChange(1, Completion, 0), CP_CHANGE_IMPOSSIBLE);
        EXPECT_FALSE(CP_IsChannelChangePending());
        End();
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

TEST_F(CurrentChannel, ChangeRequestWhileLockedIsRefused) {
    const auto r = drvtest::OnBoard([] {
        Begin();
        chtest::RunningBase(2);
        CP_SetChannelChangeLock();
        EXPECT_EQ(CP_RequestChannelChange(5, Completion, 0), CP_CHANGE_IMPOSSIBLE);
        CP_ClearChannelChangeLock();
        EXPECT_EQ(CP_RequestChannelChange(5, Completion, 0), CP_CHANGE_OTHER);
        End();
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

TEST_F(CurrentChannel, AnswersWithoutTheirActivityAreReported) {
    const struct {
        uint16_t number;
        uint32_t error;
    } cases[] = {
        {CP_MSG_RELEASE_DONE, CP_ERR_ACT_NO_RELEASE_HANDLE},
        {CP_MSG_SUSPEND_DONE, CP_ERR_ACT_NO_SUSPEND_HANDLE},
        {CP_MSG_CHANNEL_READY, CP_ERR_ACT_START_ANSWER},
    };
    const auto r = drvtest::OnBoard([&] {
        for (const auto& c : cases) {
            Begin();
            SYSERR_ResetForTest();
            chtest::PostToPers(c.number);
            chtest::RunPers();
            EXPECT_TRUE(drvtest::Reported(c.error)) << c.number;
            End();
        }
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// The announcement of a channel's configuration: class 1 for a DMR entry
// (kind 6) with its capability word, 0 for an analog one; the equal-pair
// flag from the channel's two frequencies.
TEST_F(CurrentChannel, SelectedChannelIsAnnouncedByItsEntryKind) {
    const auto r = drvtest::OnBoard([] {
        const struct {
            uint16_t channel;
            uint32_t cls;
            uint32_t capability;
        } cases[] = {{0, 0, 0}, {4, 1, 0x200}};
        for (const auto& c : cases) {
            Begin();
            PERS_HostResetForTest();
            PersSent();
            CP_ChannelSelected(c.channel, c.channel, 1);
            bool seen = false;
            uint32_t capabilities = 0;
            for (const chtest::Sent& s : PersSent()) {
                if (s.number == PERS_MSG_1C40) ++capabilities;
                if (s.number != PERS_MSG_CHANNEL_CLASS) continue;
                seen = true;
                // {u16 channel, u32 class, u32 capability, ...} after the address block
                EXPECT_EQ(be::Get16(s.body.data() + 4), c.channel);
                EXPECT_EQ(be::Get32(s.body.data() + 8), c.cls) << c.channel;
                EXPECT_EQ(be::Get32(s.body.data() + 12), c.capability) << c.channel;
            }
            EXPECT_TRUE(seen) << c.channel;
            EXPECT_EQ(CP_GetCurrentPersonality(), c.cls == 1 ? c.channel : 0xFFFF);
            EXPECT_EQ(capabilities, 1u);  // the entry's dial capabilities published
            End();
        }
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

TEST_F(CurrentChannel, PersonalityIsInstalledOnceAndItsCacheFollowsLookups) {
    const auto r = drvtest::OnBoard([] {
        Begin();
        UILIST_ChainClassesResetForTest();
        CP_SelectPersonality(4);
        UILIST_FolderFunction* value_hook = nullptr;
        UILIST_FolderFunction* word_hook = nullptr;
        UILIST_GetFolderFunctions(30, &value_hook, &word_hook);
        ASSERT_NE(value_hook, nullptr);
        EXPECT_NE(word_hook, nullptr);
        // A data channel value replaces the cached one; selecting the same
        // personality again installs nothing, so the value stays.
        // 0x2801: address block, u16 table-0xCA row at 12, channel at 14.
        uint8_t body[8] = {};
        be::Put16(body + 4, 77);
        be::Put16(body + 6, 4);
        chtest::PostToPers(CP_MSG_DATA_CHANNEL_VALUE, {body, body + 8});
        chtest::RunPers();
        CP_SelectPersonality(4);
        EXPECT_EQ(CP_PersonalityValueOfChannel(4), 77);
        EXPECT_EQ(value_hook(4), 77);
        // Another channel is read and cached; the cache then answers without
        // the configuration.
        EXPECT_EQ(CP_PersonalityValueOfChannel(5), 9);
        DB_InstallVersion(1, nullptr);
        EXPECT_EQ(CP_PersonalityValueOfChannel(5), 9);
        EXPECT_EQ(CP_PersonalityValueOfChannel(200), 0);  // not a channel
        End();
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// A keyed channel may unmute when the current channel's network record is
// of kind 4 or 5 and the channel check is enabled for the channel
// (0x010527): channels 0..3 use network 0, channels 4..7 network 1 (kind
// 6); the check is on for channels 1 and 5 only.
template <uint32_t Kind>
class KeyedUnmute : public ChannelFixture {
protected:
    void Edit(chtest::ConfigEdit& c) override {
        ChannelFixture::Edit(c);
        c.Set(0x011526, 0, {Kind}).Set(0x010527, 1, {1}).Set(0x010527, 5, {1});
    }
};
using KeyedUnmuteKind4 = KeyedUnmute<4>;
using KeyedUnmuteKind5 = KeyedUnmute<5>;
using KeyedUnmuteKind0 = KeyedUnmute<0>;

void ExpectKeyedUnmute(bool kind_fits) {
    const auto r = drvtest::OnBoard([kind_fits] {
        const struct {
            uint16_t channel;
            bool ready;
        } cases[] = {{1, kind_fits}, {2, false}, {5, false}};
        for (const auto& c : cases) {
            Begin();
            if (CP_GetCurrentChannel() == 0xFFFF) {
                EXPECT_FALSE(CP_IsKeyedUnmuteReady()) << "no channel";
            }
            chtest::RunningBase(c.channel);
            CP_SetLastOperationChannel(c.channel);
            ASSERT_EQ(CP_GetCurrentChannel(), c.channel);
            EXPECT_EQ(CP_IsKeyedUnmuteReady(), c.ready) << c.channel;
            End();
        }
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

TEST_F(KeyedUnmuteKind4, ReadyOnlyWithTheChannelCheck) { ExpectKeyedUnmute(true); }
TEST_F(KeyedUnmuteKind5, ReadyOnlyWithTheChannelCheck) { ExpectKeyedUnmute(true); }
TEST_F(KeyedUnmuteKind0, NeverReady) { ExpectKeyedUnmute(false); }

}  // namespace

}  // namespace cp_current_channel_test
