// The trunked list and UI models' message handlers: which messages they
// take, the network information record and its requests to the MMI, call
// texts and call infos, the list-group change and the persisted blocks,
// data-service transactions, and the channel list copies 0x2C10 hands over.
#include "trunked_app/trkapp_listmsgs.h"

#include <gtest/gtest.h>

#include "mmi_screens/lists/uilist_context.h"
#include "mmi_screens/lists/uilist_nav.h"
#include "mmi_screens/lists/uilist_selector.h"
#include "mmi_screens/lists/uilist_pers_services.h"
#include "pers/pers_services.h"
#include "pers/pers_task.h"
#include "pers/pers_requests.h"
#include "storage/nv_store.h"
#include "tests/trunked_app/trkapp_selection_support.h"
#include "trunked_app/trkapp_callviews.h"

namespace trkapp_listmsgs_test {

namespace {

using seltest::Bytes;
using seltest::Entry;
using seltest::Msg;
using seltest::Sent;

using seltest::Message;

// The handlers take a mutable message pointer, so this casts the vector's own buffer without
// copying it. The Bytes object must outlive the call and must not be resized during it.
OS_Message* Mut(Bytes& m) { return reinterpret_cast<OS_Message*>(m.data()); }

// Adds nothing of its own. The tests get LoadTrunked and Run from the base fixture.
class ListMessages : public seltest::SelectionFixture {};

// The network information record 0x2C25 (164 bytes).
Bytes NetworkInfo(uint8_t protocol, uint8_t noParty) {
    Bytes m = Message(TRKAPP_MSG_NETWORK_INFO, TRKAPP_SITE_VIEW_SIZE);
    m[8] = 4;
    m[12] = 1;  // network option: mask 0x800
    m[13] = 0x13;
    m[14] = 0x14;
    // In this record a text comes before its byte count: the 4 at +26 belongs to the text at +15,
    // the 4 at +47 to the one at +33 and the 7 at +75 to the one at +60. No terminator is copied,
    // so a changed text needs its count changed too.
    std::memcpy(&m[15], "1234", 4);
    m[26] = 4;
    std::memcpy(&m[33], "20-1", 4);
    m[47] = 4;
    std::memcpy(&m[60], "Network", 7);
    m[75] = 7;
    m[76] = 5;  // selection
    m[77] = protocol;
    be::Put16(&m[78], 20);
    be::Put16(&m[88], 0x00AB);
    m[123] = 120;
    m[124] = noParty;
    return m;
}

// The handler answers 0 here although it stores data and posts requests, because 0 leaves the
// message to the other models as well. The later tests get 1 for messages the model takes for
// itself.
TEST_F(ListMessages, NetworkInfoIsHandledForEveryModelAndRequestsTheMmiViews) {
    LoadTrunked("");
    Run([] {
        // The protocol byte decides the mode word at +24 of 0x1C84 and bit 0x200 of its word at
        // +20. Protocol 0 gives mode 2 with the bit, 1 gives mode 1 without it, 2 gives mode 3
        // with it, and 7 gives mode 0 without it.
        struct Case {
            uint8_t protocol;
            uint32_t mode;
            bool mask200;
        } const cases[] = {{0, 2, true}, {1, 1, false}, {2, 3, true}, {7, 0, false}};
        for (const Case& k : cases) {
            PERS_RequestsResetForTest();
            // The number list below is compared as a whole, so messages left from the previous
            // pass would make it fail.
            seltest::Posted().clear();
            Bytes m = NetworkInfo(k.protocol, 0);
            EXPECT_EQ(TRKAPP_HandleListModelMessage(Mut(m)), 0u) << "other models also get it";
            const std::vector<uint16_t> numbers = seltest::Numbers();
            // Vector equality fixes the order of the six requests as well as their presence, and
            // an additional message also fails.
            EXPECT_EQ(numbers, (std::vector<uint16_t>{0x1C2B, 0x1C1B, 0x1C7F, 0x1C46, 0x1C18, 0x1C84}));
            const auto radio = Sent(0x1C84);
            ASSERT_EQ(radio.size(), 1u);
            const uint8_t* r = radio[0].data();
            EXPECT_EQ(be::Get16(r + 12), 0xFFFE);
            EXPECT_EQ(be::Get32(r + 16), 2u);
            EXPECT_EQ(be::Get32(r + 24), k.mode) << int{k.protocol};
            EXPECT_EQ((be::Get32(r + 20) & 0x200) != 0, k.mask200) << int{k.protocol};
            EXPECT_NE(be::Get32(r + 20) & 0x800, 0u);
            const auto party = Sent(0x1C7F);
            ASSERT_EQ(party.size(), 1u);
            // Outgoing texts carry their count first: 7 at +16, then the name from +17. The
            // incoming record has it the other way round.
            EXPECT_EQ(party[0][16], 7);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(&party[0][17]), 7), "Network");
        }
        // The plan digits are stored; the flag at +124 leaves 0x1C7F out.
        char digits[TRKAPP_PLAN_DIGITS_BYTES] = {};
        // The stored digits match the record's text "20-1" without its dash. The returned count is
        // 4 while the string has three characters, so it is not the string's length.
        EXPECT_EQ(TRKAPP_GetPlanDigits(digits), 4);
        EXPECT_STREQ(digits, "201");
        seltest::Posted().clear();
        STANDIN_Reset();
        // Read just before the message, so the check below measures the one step this record adds,
        // whatever the four earlier records did to the counter.
        const uint32_t steps = PERS_ServicesGetState()->network_steps;
        Bytes m = NetworkInfo(1, 1);
        TRKAPP_HandleListModelMessage(Mut(m));
        EXPECT_TRUE(Sent(0x1C7F).empty());
        EXPECT_EQ(Sent(0x1C18).size(), 1u);
        // The network module got the selection's network entry.
        EXPECT_EQ(PERS_ServicesGetState()->network_steps, steps + 1);
        EXPECT_EQ(PERS_GetNetworkEntry(), DB_FindEntryForSelection(0x01780A, 0));
    });
}

TEST_F(ListMessages, ChannelRecordKindsTwentyAndThirtyThreeOnlyPostTheListState) {
    LoadTrunked("");
    Run([] {
        for (uint32_t kind : {20u, 33u}) {
            seltest::Posted().clear();
            Bytes m = Message(0x1CD6, 40);
            be::Put32(&m[12], kind);
            EXPECT_EQ(TRKAPP_HandleListUiRequest(Mut(m)), 1u);
            const auto numbers = seltest::Numbers();
            // ASSERT rather than EXPECT, because the next line indexes the first posted message.
            // Byte 8 of that message is what tells the kinds apart: 1 for kind 33, 0 for kind 20.
            ASSERT_EQ(numbers, (std::vector<uint16_t>{TRKAPP_EVT_LIST_STATE}));
            EXPECT_EQ(seltest::Posted()[0][8], kind == 33 ? 1 : 0);
        }
        // Numbers outside the two tables are left to the others.
        Bytes other = Message(0x1C99, 16);
        EXPECT_EQ(TRKAPP_HandleListUiRequest(Mut(other)), 0u);
        EXPECT_EQ(TRKAPP_HandleListModelMessage(Mut(other)), 0u);
    });
}

// The call text 0x2C22 (172 bytes).
Bytes CallText(uint32_t value, const char* text, uint8_t textFlag, uint16_t flags) {
    Bytes m = Message(TRKAPP_MSG_CALL_TEXT, TRKAPP_TEXT_VIEW_SIZE);
    m[8] = 9;
    m[9] = 3;
    be::Put32(&m[12], 1);
    be::Put32(&m[16], value);
    m[28] = static_cast<uint8_t>(std::strlen(text));
    // The copy has no bound of its own. A text of up to 138 bytes ends before the flag at +167,
    // and a longer one would run into the fields written next.
    std::memcpy(&m[29], text, std::strlen(text));
    m[167] = textFlag;
    be::Put16(&m[168], flags);
    return m;
}

// The low half of the address value decides whether there is an address: 0x00010000 has low half 0
// and gives 0 at +16, while 0x00010017 has 0x17 and gives 1.
TEST_F(ListMessages, CallTextsGoToTheMmiWithTheirAddressState) {
    LoadTrunked("");
    Run([] {
        struct Case {
            uint32_t value;
            uint8_t textFlag;
            uint16_t flags;
            uint32_t present;
            bool textKept;
        } const cases[] = {
            {0x00010000, 0, 0x0000, 0, true},  // no ident: no address
            {0x00010017, 1, 0x0008, 1, true},  // received text: no name lookup
        };
        for (const Case& k : cases) {
            seltest::Posted().clear();
            Bytes m = CallText(k.value, "hello there", k.textFlag, k.flags);
            EXPECT_EQ(TRKAPP_HandleListModelMessage(Mut(m)), 1u);
            const auto sent = Sent(PERS_MSG_1C20);
            ASSERT_EQ(sent.size(), 1u);
            const uint8_t* r = sent[0].data();
            EXPECT_EQ(r[8], 9);
            EXPECT_EQ(r[9], 3);
            EXPECT_EQ(be::Get32(r + 16), k.present);
            // Zero in both cases for different reasons: the first has no address to look up, the
            // second is marked as received text.
            EXPECT_EQ(r[380], 0) << "no name resolved";
            EXPECT_EQ(r[381], k.textFlag);
            EXPECT_EQ(r[20], 11);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(r + 21), 11), "hello there");
            // Bit 0x08 of the flags word at +168 comes out as a byte of its own: 0x0008 gives 1,
            // 0x0000 gives 0.
            EXPECT_EQ(r[388], (k.flags & 0x08) != 0 ? 1 : 0);
            EXPECT_EQ(be::Get32(r + 392), 6u);
            EXPECT_EQ(be::Get16(r + 396), 0xFFFE);
            // The address as a number beside the text, when there is one.
            EXPECT_EQ(r[72] != 0, k.present != 0);
        }
    });
}

// The call info 0x2C29 (224 bytes) of info kind k.
Bytes CallInfo(uint32_t k, uint32_t flags) {
    Bytes m = Message(TRKAPP_MSG_CALL_INFO, TRKAPP_CALL_INFO_VIEW_SIZE);
    be::Put32(&m[0] + 8, 1);
    be::Put32(&m[0] + 12, 0x00010017);
    m[16] = 1;
    be::Put32(&m[20], k);
    m[24] = 42;
    be::Put16(&m[204], 0x1234);
    be::Put32(&m[208], flags);
    // No count is set beside this text, yet the stored party must show 4 at byte 52, ahead of the
    // characters at 53.
    std::memcpy(&m[212], "1-23", 4);
    return m;
}

// The received message store, started empty (storage mode 1).
void StartEmptyStore() {
    // The reset comes before the start, so entries from an earlier case are gone and callers can
    // check absolute counts.
    RDS_StoreResetForTest();
    RDS_StoreConfig config{};
    config.reset = 1;
    config.mode = 1;
    RDS_StoreStart(&config);
}

// Info kinds are not the store's kinds: info kind 2 is stored as kind 2, info kind 0 as kind 1,
// and info kind 3 stores nothing but removes the matching call.
TEST_F(ListMessages, CallInfosFillTheDataServicesReport) {
    LoadTrunked("");
    Run([] {
        StartEmptyStore();
        Bytes m = CallInfo(2, 0x02);
        EXPECT_EQ(TRKAPP_HandleListModelMessage(Mut(m)), 1u);
        ASSERT_EQ(RDS_StoreCount(), 1u);
        RDS_StoreEntryView e{};
        ASSERT_TRUE(RDS_StoreGetEntry(0, &e));
        EXPECT_EQ(be::Get32(e.key + 4), 0x00010017u);
        EXPECT_EQ(e.kind, 2u);  // info kind 2: a short text (the status's preset name)
        EXPECT_EQ(e.textWord, 42u);
        EXPECT_EQ(e.reportWord, 0x02u);
        EXPECT_EQ(e.party[52], 4);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(e.party + 53), 4), "1-23");

        // A call (info kind 0), then its removal (kind 3): removed, not
        // taken as "display only". The store matches calls by their key in
        // trunked operation.
        const uint32_t state = PERS_GetAppState();
        PERS_SetAppStateForTest(2);
        m = CallInfo(0, 0);
        TRKAPP_HandleListModelMessage(Mut(m));
        ASSERT_EQ(RDS_StoreCount(), 2u);
        ASSERT_TRUE(RDS_StoreGetEntry(1, &e));
        EXPECT_EQ(e.kind, 1u);
        // The removal carries the address 0x00010017, which both stored entries share. The kind
        // check after it therefore proves that the call went and the short text stayed.
        m = CallInfo(3, 0);
        TRKAPP_HandleListModelMessage(Mut(m));
        ASSERT_EQ(RDS_StoreCount(), 1u);
        ASSERT_TRUE(RDS_StoreGetEntry(0, &e));
        EXPECT_EQ(e.kind, 2u);
        PERS_SetAppStateForTest(state);
    });
}

TEST_F(ListMessages, TransactionsCompleteOnlyWhenTheRecordAllowsIt) {
    LoadTrunked("");
    Run([] {
        // In these rows, 0x2C21 with kind 1 completes when the second flag is set, kind 2
        // completes unless the reason is 0x20, and kind 3 does not complete even with the flag
        // set. 0x2C23 completes with the pause flag 1 and clear flags 0.
        struct Case {
            uint16_t number;
            uint32_t a;       // event kind / pause flag
            uint32_t second;  // second flag / clear flags
            uint8_t reason;
            bool completed;   // the stored call of the record's key is removed
        } const cases[] = {
            {0x2C21, 1, 1, 0x00, true},  {0x2C21, 1, 0, 0x00, false}, {0x2C21, 2, 0, 0x00, true},
            {0x2C21, 3, 1, 0x00, false}, {0x2C21, 2, 0, 0x20, false},
            {0x2C23, 1, 0, 0x00, true},  {0x2C23, 1, 1, 0x00, false}, {0x2C23, 0, 0, 0x00, false},
        };
        for (const Case& k : cases) {
            StartEmptyStore();
            RDS_ReportRecord call{};
            call.add = 1;
            call.addrValue = 0x00120034;  // key bytes 0x12, 0x34
            RDS_BuildReportRecord(&call);
            ASSERT_EQ(RDS_StoreCount(), 1u);
            Bytes m = Message(k.number, k.number == 0x2C21 ? TRKAPP_EVENT_VIEW_SIZE : TRKAPP_PAUSE_VIEW_SIZE);
            // The two messages lay out their inputs differently: 0x2C21 has 32-bit words at +12
            // and +16, 0x2C23 single bytes at +12 and +13. The key and reason bytes below sit at
            // the same offsets in both.
            if (k.number == 0x2C21) {
                be::Put32(&m[12], k.a);
                be::Put32(&m[16], k.second);
            } else {
                m[12] = static_cast<uint8_t>(k.a);
                m[13] = static_cast<uint8_t>(k.second);
            }
            // These must match the address of the call stored above. In 0x00120034, 0x12 and 0x34
            // are the low bytes of the two halves, and here they go to +257 and +259.
            m[257] = 0x12;
            m[259] = 0x34;
            m[265] = k.reason;
            // The answer is 1 even when the call stays stored: it says the message was taken, not
            // that the transaction completed. The store count shows the completion.
            EXPECT_EQ(TRKAPP_HandleListModelMessage(Mut(m)), 1u);
            EXPECT_EQ(RDS_StoreCount(), k.completed ? 0u : 1u) << k.number << " " << k.a;
        }
    });
}

TEST_F(ListMessages, ListGroupChangeKeepsOrResetsTheStoredState) {
    LoadTrunked("");
    Run([] {
        for (uint8_t changed : {0, 1}) {
            uint8_t b107[616];
            uint8_t b109[196];
            // The two blocks get different patterns, so a block written to or read from the
            // other's item would not pass for a kept one.
            std::memset(b107, 0x5A, sizeof b107);
            std::memset(b109, 0xA5, sizeof b109);
            TRKAPP_WriteBlock107(b107);
            TRKAPP_WriteBlock109(b109);
            uint8_t item[2] = {0x12, 0x34};
            ASSERT_TRUE(NV_Begin());
            NV_WriteItem(TRKAPP_ITEM_PREFERRED_GROUP, item, sizeof item);
            NV_Commit(nullptr);
            Bytes m = Message(TRKAPP_MSG_LIST_GROUP, 12);
            // The column is 3 in the first pass and 4 in the second, so a value left over from the
            // first cannot satisfy the second check.
            m[8] = static_cast<uint8_t>(3 + changed);
            m[9] = changed;
            EXPECT_EQ(TRKAPP_HandleListModelMessage(Mut(m)), 1u);
            EXPECT_EQ(UILIST_GetActiveListColumn(), 3 + changed);
            uint8_t read107[616] = {};
            uint8_t read109[196] = {};
            NV_ReadItem(TRKAPP_ITEM_BLOCK107, read107, sizeof read107);
            NV_ReadItem(TRKAPP_ITEM_BLOCK109, read109, sizeof read109);
            NV_ReadItem(TRKAPP_ITEM_PREFERRED_GROUP, item, sizeof item);
            uint16_t first = 0;
            // Without a first group id the preferred group is compared with 0 after a reset. In
            // the unchanged pass it must still be 0x1234.
            if (!TRKAPP_GetFirstGroupId(&first)) first = 0;
            EXPECT_EQ(read107[100] == 0x5A, changed == 0);
            EXPECT_EQ(read109[100] == 0xA5, changed == 0);
            EXPECT_EQ(be::Get16(item), changed == 0 ? 0x1234 : first);
        }
    });
}

TEST_F(ListMessages, ListCopiesAreTakenInTheTrunkedModelAndEachFreedOnce) {
    LoadTrunked("");
    Run([] {
        // Drops a list copy held from before, so the baseline counts none. The same two calls
        // precede the second measurement, which keeps the two comparable.
        TRKAPP_FreeListCopy();
        seltest::Drain();
        OS_HeapStats before{};
        OS_HeapGetStats(&before);
        UILIST_TrunkedListResetForTest();
        // An open list whose provider hears every list change and keeps its list.
        static uint32_t heard;
        // Static because the hook is a lambda without captures, as a plain function pointer needs.
        // It is zeroed here since a static keeps its value if the test runs again.
        heard = 0;
        static UILIST_ProviderOps ops;
        // Starts from the base operations and replaces one hook. The provider is bound to the
        // address of this table, so the table must stay valid while the context is open.
        ops = UILIST_BaseProviderOps;
        ops.on_message = [](void*, ListProvider**) -> uint32_t {
            ++heard;
            return 1;
        };
        uint8_t index = 0;
        UILIST_AllocContext(0, 3, 1, 0, &index);
        UILIST_BindProvider(index, 1, 0, 0, UILIST_CreateProvider(), &ops);
        for (uint32_t n = 1; n <= 3; ++n) {
            std::vector<TRKAPP_ListEntry> entries;
            // The lists have 2, 3 and 4 entries. As each size differs, the copy count shows that
            // the newest list replaced the one before.
            for (uint32_t i = 0; i < n + 1; ++i) entries.push_back(Entry(0x00010017 + i, 0, 0, 1, 0));
            TRKAPP_ListChangedMsg m = seltest::ListMessage(entries);
            UILIST_HandleTrunkedModel(&m.header_msg);
            EXPECT_EQ(TRKAPP_GetListCopyCount(), n + 1);
            // Posted messages are not cleared inside the loop, so the summaries add up to 1, 2 and
            // 3, one for each change.
            EXPECT_EQ(Sent(TRKAPP_MSG_CHANNEL_SUMMARY).size(), n);
        }
        EXPECT_EQ(UILIST_TrunkedListsForTest(nullptr, nullptr, nullptr), 0u) << "nothing left for the least form";
        EXPECT_EQ(heard, 3u) << "every open list hears of each change";
        // The context and its provider were created after the first measurement, so they have to
        // be gone before the second.
        UILIST_CloseContext(index, 1, 0);
        TRKAPP_FreeListCopy();
        seltest::Drain();
        seltest::Posted().clear();
        OS_HeapStats after{};
        OS_HeapGetStats(&after);
        // Equal live counts mean that none of the three handed-over copies is still allocated.
        EXPECT_EQ(after.live_count, before.live_count);
    });
}

}  // namespace

}  // namespace trkapp_listmsgs_test
