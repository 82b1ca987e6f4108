// List channel changes through the real channel operations: a list
// selection opens the scan over the list and leaves the change pending; the
// same list again does not restart the scan; a direct switch is taken only
// for a member of the pending list; a selection while the pending list is
// busy waits for the change to end and is then answered to its requester;
// the list models' requests move the pending list or are answered.
#include "callproc/context/cp_list_change.h"

#include <gtest/gtest.h>

#include <string>

#include "callproc/audio/cp_channel_hooks.h"
#include "callproc/context/cp_channel_ops.h"
#include "callproc/context/cp_current_channel.h"
#include "pers/pers_services.h"
#include "callproc/context/cp_list_requests.h"
#include "callproc/context/cp_list_select.h"
#include "system/util_standin_log.h"
#include "tests/drivers/pers_pump.h"
#include "tests/callproc/context/channel_support.h"

namespace cp_list_change_test {

namespace {

using chtest::ChannelFixture;
using chtest::PostToPers;

// List 0 (type 1) holds the channels 0..6: record 8 (channel 7) is cut out
// of its ring. List 1 is a list without members.
class ListChange : public ChannelFixture {
protected:
    void Edit(chtest::ConfigEdit& c) override {
        ChannelFixture::Edit(c);
        c.Set(0x011202, 7, {1}).Set(0x011203, 1, {7}).Set(0x011006, 0, {1});
    }
};

// List 0 a channel list (mode 1) whose type makes it busy while its change
// is pending.
class BusyList : public ChannelFixture {
protected:
    void Edit(chtest::ConfigEdit& c) override {
        ChannelFixture::Edit(c);
        c.Set(0x011002, 0, {1}).Set(0x011006, 0, {3});
    }
};

// What reached the "PERS task" for the user interface and the requesters:
// "2Cxx " for the list change notices, "1CAA node/sub channel:status:code "
// for the operation results; everything else is routed.
std::string g_out;
void RunPers() {
    while (drvtest::TakeMessages(OS_TASK_PERS, [](OS_Message* msg) {
               const auto* p = reinterpret_cast<const uint8_t*>(msg);
               if ((msg->number & 0xFF00) == 0x2C00) {
                   char b[8];
                   std::snprintf(b, sizeof b, "%04X ", msg->number);
                   g_out += b;
               } else if (msg->number == CP_MSG_OPERATION_RESULT) {
                   g_out += "1CAA " + std::to_string(p[8]) + "/" + std::to_string(p[9]) + " " +
                            std::to_string(be::Get16(p + 12)) + ":" + std::to_string(be::Get32(p + 20)) + ":" +
                            std::to_string(be::Get32(p + 24)) + " ";
               } else {
                   drvtest::RoutePers(msg);
               }
           }) != 0) {
    }
}
std::string Take() {
    RunPers();
    std::string s;
    s.swap(g_out);
    return s;
}

// The scan requests (0x1822/0x1823) sent to the "CP task" since the last look.
unsigned ScanRequests() {
    unsigned n = 0;
    for (const chtest::Sent& s : chtest::CpSent()) {
        n += s.number == CP_MSG_SCAN_REQUEST_ON || s.number == CP_MSG_SCAN_REQUEST_OFF ? 1 : 0;
    }
    return n;
}

// The scan side's answer: the scan over `list` started on `member`.
void ScanStarted(uint16_t list, uint16_t member) {
    std::vector<uint8_t> b(8);
    be::Put16(b.data(), list);
    be::Put16(b.data() + 2, member);
    be::Put16(b.data() + 4, member);
    PostToPers(CP_MSG_SCAN_STARTED, b);
    RunPers();
}

// The radio on channel 1 (the last operation channel), then the list
// selected by requester 7/3: pending. A busy list asks the scan side for
// nothing.
void StartListChange(uint16_t list, bool busy = false) {
    chtest::Begin();
    CP_ResetChannelOperations();
    g_out.clear();
    chtest::RunningBase(1);
    // The radio has been on its channel: the data services' start-up
    // evaluation has run (its level went to the signalling side, 0x2C3B).
    RDS_NoteSelectedChannel(1, 0);
    Take();
    CP_SetLastOperationChannel(1);
    CP_StartChannelOperation44(7, 3, list, nullptr, 0);
    EXPECT_EQ(Take(), "1CAA 7/3 " + std::to_string(list) + ":0:0 ");
    EXPECT_EQ(ScanRequests(), busy ? 0u : 1u);
    ScanStarted(list, 2);
    EXPECT_EQ(Take(), "2C1C 2C16 ");  // the current list entry, the change started
    EXPECT_EQ(CP_GetPendingChannelWord(), 1);
    EXPECT_EQ(CP_GetPendingListChannel(), list);
    EXPECT_EQ(CP_CurrentContext(), nullptr) << "the operation ended with the change pending";
}

TEST_F(ListChange, PendingListAgainDoesNotRestartTheScan) {
    const auto r = drvtest::OnBoard([] {
        StartListChange(0);
        CP_StartChannelOperation44(7, 3, 0, nullptr, 0);
        RunPers();
        EXPECT_EQ(CP_CurrentContext(), nullptr) << "ended with reason 27";
        EXPECT_EQ(ScanRequests(), 0u);
        EXPECT_EQ(CP_GetPendingChannelWord(), 1);

        // The scan reports its channel: the current channel information follows it.
        std::vector<uint8_t> b(16);
        be::Put16(b.data(), 4);
        PostToPers(CP_MSG_SCAN_CHANNEL, b);
        EXPECT_EQ(Take(), "2C19 ");
        CP_ChannelInfo info{};
        ASSERT_TRUE(CP_GetChannelInfo(&info));
        EXPECT_EQ(info.scanning, 1);
        EXPECT_EQ(info.mode, 0u);
        EXPECT_EQ(info.channel, 4);
        chtest::End();
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// What a requester that takes the radio over sees of the pending change:
// the scan's member is the fall-back channel, the switch is the channel the
// scan reports, and the word that undoes it is the pending list.
TEST_F(ListChange, PendingSwitchAsATakeOverSeesIt) {
    const auto r = drvtest::OnBoard([] {
        StartListChange(0);
        EXPECT_EQ(CP_GetFallbackChannel(), 2);
        std::vector<uint8_t> b(16);
        be::Put16(b.data(), 4);
        PostToPers(CP_MSG_SCAN_CHANNEL, b);
        RunPers();
        EXPECT_EQ(CP_GetSwitchChannel(), 4);
        EXPECT_EQ(CP_GetSwitchWord(), CP_GetPendingListChannel());
        chtest::End();
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// The list models' requests: without a pending change the entry waits
// (a selection marked 0x8000); while the change is pending a selection of
// an entry of table 0x0110 moves the list there (0x2C1C), a reset moves to
// the entry before the given one, and an entry the table does not hold
// waits. A list edit reply (0x1CAD) for the pending entry releases it, but
// not while the list is held.
TEST_F(ListChange, ListRequestsMoveThePendingList) {
    const auto r = drvtest::OnBoard([] {
        CP_ListChangeReset();
        CP_ListRequestsResetForTest();
        ASSERT_EQ(CP_GetPendingChannelWord(), 0);
        CP_ListSelectEntry(3, 0);
        EXPECT_EQ(CP_GetListPendingEntry(), 0x8003);
        CP_ListResetIndex(4);
        EXPECT_EQ(CP_GetListPendingEntry(), 4);

        StartListChange(0);
        CP_ListSelectEntry(3, 0);
        EXPECT_EQ(CP_GetCurrentListEntry(), 3);
        EXPECT_EQ(CP_GetListRequestEntry(), 3);
        EXPECT_EQ(Take(), "2C1C ");
        CP_ListResetIndex(3);
        EXPECT_EQ(CP_GetCurrentListEntry(), 2);
        EXPECT_EQ(Take(), "2C1C ");
        CP_ListSelectEntry(0x0500, 0);
        EXPECT_EQ(CP_GetCurrentListEntry(), 2);
        EXPECT_EQ(CP_GetListPendingEntry(), 0x8500);
        EXPECT_EQ(Take(), "");

        // 0x1CAD {entry, state}: state 6 changes nothing; held, a refresh
        // is marked; else the current entry goes and the pending one too.
        auto reply = [](uint16_t entry, uint32_t state) {
            std::vector<uint8_t> m(24);
            be::Put16(m.data(), 24);
            be::Put16(m.data() + 2, 0x1CAD);
            be::Put16(m.data() + 12, entry);
            be::Put32(m.data() + 16, state);
            CP_ClearPendingEntry(reinterpret_cast<const OS_Message*>(m.data()));
        };
        reply(0x8500, 6);
        EXPECT_EQ(CP_GetListPendingEntry(), 0x8500);
        CP_ListRequestFlags(1, 0);
        reply(0x8500, 5);
        EXPECT_EQ(CP_IsListRefreshPending(), 1);
        EXPECT_EQ(CP_GetListPendingEntry(), 0x8500);
        CP_ListRequestFlags(0, 0);
        reply(0x8501, 0);
        EXPECT_EQ(CP_GetListRequestEntry(), 0xFFFF);
        EXPECT_EQ(CP_GetListPendingEntry(), 0x8500);
        reply(0x8500, 0);
        EXPECT_EQ(CP_GetListPendingEntry(), 0xFFFF);
        chtest::End();
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// The list models' selection requests (0x1C7E sub-commands 0 and 2 from
// requester 7/3) while the list change is pending: a selection of an entry
// of table 0x0110 in the active list moves the list there; one the table
// does not hold, or without an active list, is answered with 0x1CAA of
// selection kind 14; a set stores a and moves to b, or with b = 0 stays on
// the current list position.
TEST_F(ListChange, SelectionRequestsOfTheListModels) {
    struct Case {
        const char* what;
        uint32_t sub_command;
        uint16_t a, b;
        uint16_t list_id;  // the active list (sub-command 0)
        const char* out;
        uint16_t entry;  // the current list entry after it
    };
    const Case cases[] = {
        {"select 3", 0, 3, 0, 1, "2C1C ", 3},
        {"select an entry the table lacks", 0, 0x0500, 0, 1, "1CAA 7/3 1280:1:10 ", 3},
        {"select without an active list", 0, 4, 0, 0xFFFF, "1CAA 7/3 4:1:10 ", 3},
        {"set 9, entry 5", 2, 9, 5, 0, "2C1C ", 5},
        {"set 9, the current position", 2, 9, 0, 0, "", 5},
    };
    const auto r = drvtest::OnBoard([&] {
        CP_ListChangeReset();
        CP_ListRequestsResetForTest();
        StartListChange(0);
        for (const Case& c : cases) {
            std::vector<uint8_t> m(20);
            be::Put16(m.data(), 20);
            be::Put16(m.data() + 2, 0x1C7E);
            m[8] = 7;
            m[9] = 3;
            be::Put32(m.data() + 12, c.sub_command);
            be::Put16(m.data() + 16, c.a);
            be::Put16(m.data() + 18, c.b);
            const auto* msg = reinterpret_cast<const OS_Message*>(m.data());
            if (c.sub_command == 0) {
                CP_ListRequestSelect(msg, c.list_id);
            } else {
                CP_ListRequestSet(msg);
                EXPECT_EQ(CP_GetListRequestValue(), c.a) << c.what;
            }
            EXPECT_EQ(Take(), c.out) << c.what;
            EXPECT_EQ(CP_GetCurrentListEntry(), c.entry) << c.what;
        }
        chtest::End();
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// The names of a channel entry asked for by a relayed call state (0x2C00,
// the entry as u32 at 12) or a channel notice (0x2C03, u16 at 16) are
// queued with the host, each once; entry 0xFFFF asks for nothing.
TEST_F(ListChange, ChannelNameRepliesQueueTheEntryNames) {
    const auto r = drvtest::OnBoard([] {
        for (const uint16_t entry : {uint16_t{1}, uint16_t{0xFFFF}}) {
            const uint32_t before = PERS_ServicesGetState()->name_requests;
            std::vector<uint8_t> m(20);
            be::Put16(m.data(), 20);
            be::Put16(m.data() + 2, CP_MSG_CALL_STATE_RELAY);
            be::Put32(m.data() + 12, entry);
            CP_ReplyChannelNames(reinterpret_cast<const OS_Message*>(m.data()));
            be::Put16(m.data() + 2, CP_MSG_CHANNEL_NOTICE);
            be::Put32(m.data() + 12, 3);
            be::Put16(m.data() + 16, entry);
            CP_ReplyChannelNamesShort(reinterpret_cast<const OS_Message*>(m.data()));
            EXPECT_EQ(PERS_ServicesGetState()->name_requests - before, entry == 0xFFFF ? 0u : 2u) << entry;
        }
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// A direct switch (0x2800 with the direct flag) while the list change is
// pending: a member of the pending list is taken and becomes the last
// operation channel; another channel is refused.
TEST_F(ListChange, DirectSwitchOnlyToAMemberOfThePendingList) {
    const auto r = drvtest::OnBoard([] {
        StartListChange(0);
        EXPECT_EQ(CP_SwitchChannelDirect(6, 1, 7), 3u);  // channel 7 is not in the ring
        std::vector<uint8_t> b(12);
        b[0] = 6;
        b[1] = 1;
        be::Put16(b.data() + 6, 5);
        b[8] = 1;
        PostToPers(CP_MSG_MESSAGE_OPERATION, b);
        RunPers();
        drvtest::RunCalls(OS_TASK_CP);  // the user's channel goes to the scan side
        EXPECT_EQ(CP_GetLastOperationChannel(), 5);
        be::Put16(b.data() + 6, 7);
        PostToPers(CP_MSG_MESSAGE_OPERATION, b);
        RunPers();
        EXPECT_EQ(CP_GetLastOperationChannel(), 5);
        EXPECT_EQ(CP_GetPendingChannelWord(), 1);
        chtest::End();
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// A selection made while the pending list is busy is deferred; when the
// change ends (the scan side confirms the release) it runs, answered to
// its own requester.
TEST_F(BusyList, SelectionWhileBusyRunsAfterTheChangeEnds) {
    const auto r = drvtest::OnBoard([] {
        StartListChange(0, true);
        EXPECT_TRUE(CP_IsChannelBusy(0));
        // Deferred: the radio goes back to the last operation channel, which
        // replaces the list's scan; the scan side confirms its release.
        CP_StartChannelOperation44(9, 4, 1, nullptr, 0);
        RunPers();
        EXPECT_EQ(CP_GetDeferredChannel(), 1);
        Take();
        chtest::CpSent();
        PostToPers(CP_MSG_RELEASE_DONE);
        std::string out = Take();
        EXPECT_NE(out.find("2C17 1CAA 7/3 0:0:0 "), std::string::npos) << out;
        EXPECT_EQ(out.find("9/4"), std::string::npos) << out;
        PostToPers(CP_MSG_CHANNEL_READY);  // back on the last channel: the deferred selection runs
        out = Take();
        EXPECT_NE(out.find("1CAA 9/4 1:0:0 "), std::string::npos) << out;
        EXPECT_EQ(CP_GetDeferredChannel(), 0xFFFF);
        EXPECT_EQ(ScanRequests(), 1u);
        chtest::End();
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

}  // namespace

}  // namespace cp_list_change_test
