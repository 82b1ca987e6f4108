// The privacy key stores on a booted storage: keys provisioned out of a
// database-1 update into settings items 16 and 15 (and wiped in the
// database), the session's completion handed back on every exit, the user
// setting persisted only when it changes, erasure on request and by a full
// stun, and the status messages to the "PERS task".

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "dmr/voice/dmr_privacy_store.h"
#include "pers/pers_features.h"
#include "storage/db_fsclass.h"
#include "storage/db_update.h"
#include "storage/fs_support.h"
#include "system/be_bytes.h"
#include "system/syserr.h"
#include "tools/codeplug/db_image_builder.h"
#include "tests/storage/class_image_support.h"

namespace privacy_store_test {

namespace {

// The privacy feature states announced to the "PERS task" (0x1C5A), in order.
std::vector<uint32_t> g_featureStates;


using Bytes = std::vector<uint8_t>;

// Binds the shared helper to database 1, the same database that Image() builds for and Provision()
// opens for update.
void PutImage(const Bytes& image) { classimage::PutImage(1, image); }

// ---- the database-1 fixture: key entries (table 0xB3), network entries
// (0xA6) and conventional profiles (0xB8)
struct KeyRow {
    // As the tests use it, status 0 means no key, 1 a key already held in the store and 2 a new
    // key whose material still has to be moved there.
    uint32_t status, id, type;
    // Written at the length given, so a test can describe a key that is too short or has no bytes.
    Bytes material;
};
struct NetRow {
    // The slot picks the record in settings item 15 and is independent of the row's position in
    // the table. The status values work as in KeyRow.
    uint32_t slot, status;
    Bytes key;
};
struct ProfileRow {
    // key_index is a position in the key store, counted from 0, not a key id. The erase flag takes
    // effect on a full stun, and then just for an enabled profile.
    uint32_t enabled, key_index, erase;
};

Bytes Material(uint32_t n, uint8_t seed) {
    Bytes b(n);
    // Neighbouring bytes differ by 7 modulo 256, so a key of two or more bytes is never all zero
    // and a wiped key can't be mistaken for it. Seed 3 gives 4, 11, 18 and so on.
    for (uint32_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + 7 * i + 1);
    return b;
}

Bytes Image(const std::vector<KeyRow>& keys, const std::vector<NetRow>& nets,
            const std::vector<ProfileRow>& profiles) {
    codeplug::ImageBuilder b(1);
    b.AddIdentity();
    // An empty list leaves its table out of the image altogether, so a test carries just the
    // tables it is about.
    if (!keys.empty()) {
        auto& t = b.AddTable(0xB3, static_cast<uint32_t>(keys.size()), {{8, 1}, {8, 1}, {8, 1}, {8, 32, 1}});
        for (uint32_t j = 0; j < keys.size(); ++j) {
            t.Set(0, j, 0, keys[j].status);
            t.Set(1, j, 0, keys[j].id);
            t.Set(2, j, 0, keys[j].type);
            t.SetArray(3, j, std::vector<uint32_t>(keys[j].material.begin(), keys[j].material.end()));
        }
    }
    if (!nets.empty()) {
        std::vector<codeplug::FieldSpec> f(15);
        // Fields 1 to 12 are marked absent but keep their places, so the status stays field 13 and
        // the key bytes field 14.
        for (uint32_t i = 1; i < 13; ++i) f[i].absent = true;
        f[14] = {8, 16, 0};
        auto& t = b.AddTable(0xA6, static_cast<uint32_t>(nets.size()), f);
        for (uint32_t k = 0; k < nets.size(); ++k) {
            t.Set(0, k, 0, nets[k].slot);
            t.Set(13, k, 0, nets[k].status);
            for (uint32_t i = 0; i < nets[k].key.size(); ++i) t.Set(14, k, i, nets[k].key[i]);
        }
    }
    if (!profiles.empty()) {
        // Ten fields are declared, of which 1, 3 and 4 are set here; the others stay as the
        // builder leaves them.
        auto& t = b.AddTable(0xB8, static_cast<uint32_t>(profiles.size()), std::vector<codeplug::FieldSpec>(10));
        for (uint32_t e = 0; e < profiles.size(); ++e) {
            t.Set(1, e, 0, profiles[e].enabled);
            t.Set(3, e, 0, profiles[e].key_index);
            t.Set(4, e, 0, profiles[e].erase);
        }
    }
    return b.Build();
}

// Boots the storage with the image in database 1 and the settings loaded.
void BootWith(const Bytes& image) {
    // The order matters: old state is cleared first, the image must be on the volume before the
    // databases are installed and loaded, and the settings come after that.
    DB_UpdateClearRam();
    fstest::StartVolume();
    PutImage(image);
    DB_FsClassInstall();
    DB_LoadAll(0);
    NV_Load();
    while (NV_GetNesting() > 0) NV_Commit(nullptr);
    const OS_TaskRecord* row = OS_GetTaskRecord(OS_TASK_PERS);
    // The tests read this queue directly through TakePers(), so it is set up here with the pool
    // from the task's own record.
    OS_QueueInit(OS_GetTaskQueue(OS_TASK_PERS), row->pool.get(), row->pool_units, 0, 0, 0);
    DMR_PrivacyStoreClearRam();
    // Cleared after the whole boot, together with the error log below, so that a test sees just
    // the notices and errors its own steps cause.
    g_featureStates.clear();
    SYSERR_ResetForTest();
}

// The messages queued for the "PERS task", as byte images, taken; the
// feature-state notices go to g_featureStates instead.
std::vector<Bytes> TakePers() {
    std::vector<Bytes> out;
    OS_Queue* q = OS_GetTaskQueue(OS_TASK_PERS);
    while (OS_MessageBlock* blk = OS_QueueTake(q)) {
        // The message starts directly behind the queue's block header.
        auto* m = reinterpret_cast<OS_Message*>(blk + 1);
        const auto* p = reinterpret_cast<const uint8_t*>(m);
        if (m->number == PERS_MSG_FEATURE_STATE) {
            EXPECT_EQ(be::Get32(p + 12), 13u);  // voice privacy
            g_featureStates.push_back(be::Get32(p + 16));
        } else {
            // Copied out before OS_MsgDone() gives the message back, so the returned images stay
            // valid however long the test keeps them.
            out.emplace_back(p, p + m->length);
        }
        OS_MsgDone(q, m->number);
    }
    return out;
}

// Reads the number through the message struct, as TakePers() does, while the payload words are
// read as big-endian bytes by offset.
uint16_t Number(const Bytes& m) { return reinterpret_cast<const OS_Message*>(m.data())->number; }

std::vector<DMR_PrivacyKey> StoredKeys() {
    // Item 16 is 1200 bytes: 30 key records of 40 bytes each.
    uint8_t image[1200];
    NV_ReadItem(DMR_ITEM_KEY_STORE, image, sizeof image);
    // The decoder gets a bare pointer, so the vector must already hold DMR_PRIVACY_KEYS records.
    std::vector<DMR_PrivacyKey> keys(DMR_PRIVACY_KEYS);
    DMR_DecodeKeyStore(image, keys.data());
    return keys;
}

// Writes the settings item directly and not through the privacy store's own calls, so a test can
// choose what is stored before the code under test reads it. The vector must hold DMR_PRIVACY_KEYS
// records, because the encoder gets no length.
void StoreKeys(const std::vector<DMR_PrivacyKey>& keys) {
    uint8_t image[1200];
    DMR_EncodeKeyStore(keys.data(), image);
    ASSERT_TRUE(NV_Begin());
    NV_WriteItem(DMR_ITEM_KEY_STORE, image, sizeof image);
    NV_Commit(nullptr);
}

DMR_PrivacyKey Key(uint32_t type, uint16_t id, const Bytes& material) {
    // Zeroed first, so the bytes behind a short key are 0. The material must fit the record's
    // array, as the copy below takes its full length.
    DMR_PrivacyKey k{};
    k.type = type;
    k.id = id;
    std::memcpy(k.material, material.data(), material.size());
    return k;
}

uint32_t DbByte(uint32_t id, uint32_t entry) { return DB_ReadParam(nullptr, id, entry, 0, 8, 0, 0); }
Bytes DbBytes(uint32_t id, uint32_t entry, uint32_t n) {
    // The 0xEE fill keeps bytes that the read left untouched from passing as wiped zeros, and the
    // resize to the returned count makes a short read differ in length from the expected bytes.
    Bytes b(n, 0xEE);
    b.resize(DB_ReadBytes(nullptr, id, entry, n, 0, b.data(), 0));
    return b;
}

// A completion the test sets on the session before provisioning.
volatile uint32_t g_own_calls = 0;
void OwnCompletion(uint32_t, uint32_t) { g_own_calls = g_own_calls + 1; }

// Runs provisioning in a database-1 update with the test's own completion
// set, checks that completion is back afterwards, and commits.
uint32_t Provision() {
    DB_UpdateSession* s = nullptr;
    EXPECT_EQ(DB_BeginUpdate(1, &s, 1), 0u);
    // 99 is neither of the results the tests expect, 1 for success and 0 for failure, so a session
    // that did not open fails the caller's check too.
    if (s == nullptr) return 99;
    DB_SetUpdateCompletion(s, &OwnCompletion, 5);
    const uint32_t result = DMR_ProvisionKeys(s);
    DB_UpdateCompletion* fn = nullptr;
    uint32_t arg = 0;
    // Fetches the handler and argument the session holds now. Getting OwnCompletion and 5 back
    // shows that provisioning restored both, also when it returned 0.
    DB_ResetUpdateCompletion(s, &fn, &arg);
    EXPECT_EQ(fn, &OwnCompletion);
    EXPECT_EQ(arg, 5u);
    // The update is committed whatever the result was, so a failed provisioning does not leave the
    // session open.
    EXPECT_EQ(DB_CommitUpdate(&s, nullptr, 0), 0u);
    return result;
}

class PrivacyStore : public ::testing::Test {
protected:
    void SetUp() override { fstest::FreshDevice(); }
    // Boots the device with the body and requires an ordinary stop without a crash. SetUp() runs
    // once per test, so a test that calls this in a loop relies on BootWith() to put its own image
    // in place each time.
    void Run(std::function<void()> body) {
        ASSERT_EQ(fstest::Boot(std::move(body)), plat::RunEnd::kStopped);
        ASSERT_EQ(spine::Crash().count, 0u) << spine::Crash().code << " " << spine::Crash().info;
    }
};

TEST_F(PrivacyStore, ProvisioningMovesNewKeysIntoTheStoresAndWipesThemInTheDatabase) {
    const Bytes k16 = Material(16, 3), k5 = Material(5, 40), auth = Material(16, 90);
    Run([&] {
        // Rows: a new key, a held key missing from the (empty) store, no key,
        // a second new key; network slot 2 gets a new key.
        BootWith(Image({{2, 7, 4, k16}, {1, 9, 1, k5}, {0, 0, 0, {}}, {2, 3, 2, Material(8, 60)}},
                       {{2, 2, auth}, {0, 0, Bytes(16)}}, {}));
        ASSERT_EQ(Provision(), 1u);
        EXPECT_EQ(g_own_calls, 0u);  // the provisioning's writes went to its own waiter

        const auto keys = StoredKeys();
        EXPECT_EQ(keys[0].id, 7u);
        EXPECT_EQ(keys[0].type, 4u);
        EXPECT_EQ(Bytes(keys[0].material, keys[0].material + 16), k16);
        EXPECT_EQ(Bytes(keys[3].material, keys[3].material + 8), Material(8, 60));
        // The row with status 1 claims a key the store lacks. Its material is not taken over:
        // record 1 stays zero, the status drops to 0, and the bytes in the database are wiped all
        // the same.
        EXPECT_EQ(Bytes(keys[1].material, keys[1].material + 5), Bytes(5, 0));
        EXPECT_EQ(DbByte(DMR_DB_KEY_STATUS, 0), 1u);
        EXPECT_EQ(DbByte(DMR_DB_KEY_STATUS, 1), 0u);
        EXPECT_EQ(DbByte(DMR_DB_KEY_STATUS, 3), 1u);
        EXPECT_EQ(DbBytes(DMR_DB_KEY_MATERIAL, 0, 16), Bytes(16, 0));
        EXPECT_EQ(DbBytes(DMR_DB_KEY_MATERIAL, 1, 5), Bytes(5, 0));

        // The network key: slot 2 of item 15, status 1, zero bytes in the database.
        uint8_t item15[68];
        ASSERT_TRUE(NV_ReadItem(DMR_ITEM_AUTH_KEYS, item15, sizeof item15));
        // Item 15 is four slots of 17 bytes, a status byte followed by a 16-byte key. Slot 2
        // therefore has its status at byte 34 and its key at bytes 35 to 50.
        EXPECT_EQ(item15[2 * 17], 1u);
        EXPECT_EQ(Bytes(item15 + 2 * 17 + 1, item15 + 3 * 17), auth);
        EXPECT_EQ(item15[0], 0u);
        // The database is addressed by row, so the key for slot 2 is found at entry 0.
        EXPECT_EQ(DbByte(DMR_DB_NET_KEY_STATUS, 0), 1u);
        EXPECT_EQ(DbBytes(DMR_DB_NET_KEY, 0, 16), Bytes(16, 0));
        uint8_t out[16];
        EXPECT_EQ(DMR_GetAuthKey(out, 2), 1u);
        EXPECT_EQ(Bytes(out, out + 16), auth);
        EXPECT_EQ(DMR_GetAuthKey(out, 0), 0u);

        // Again: the keys are kept through status 1.
        ASSERT_EQ(Provision(), 1u);
        const auto again = StoredKeys();
        EXPECT_EQ(Bytes(again[0].material, again[0].material + 16), k16);
        EXPECT_EQ(again[0].id, 7u);
        EXPECT_EQ(DbByte(DMR_DB_KEY_STATUS, 0), 1u);
        ASSERT_TRUE(NV_ReadItem(DMR_ITEM_AUTH_KEYS, item15, sizeof item15));
        EXPECT_EQ(Bytes(item15 + 2 * 17 + 1, item15 + 3 * 17), auth);
    });
}

TEST_F(PrivacyStore, ReconciliationClearsStatusesTheStoreCannotBack) {
    Run([] {
        BootWith(Image({{1, 7, 4, {}}, {1, 9, 1, {}}, {2, 3, 2, Material(8, 5)}, {0, 0, 0, {}}}, {}, {{1, 0, 0}}));
        std::vector<DMR_PrivacyKey> keys(DMR_PRIVACY_KEYS);
        // The key sits in record 6 while its database row is 0, so the match has to come from id 7
        // and type 4 and not from the position.
        keys[6] = Key(4, 7, Material(16, 1));
        StoreKeys(keys);
        DMR_ReadPrivacyProfile(0, 0);  // loads the store
        DMR_ReconcileKeyStatus();
        // Row 0 is backed by the store and stays 1. Row 1 has no stored key, and row 2 is marked
        // new but was never provisioned, so both drop to 0.
        const uint32_t want[] = {1, 0, 0, 0};
        for (uint32_t j = 0; j < 4; ++j) EXPECT_EQ(DbByte(DMR_DB_KEY_STATUS, j), want[j]) << j;
    });
}

// The programming service's open reconciles without a DMR session having
// loaded the store first: a key the stored item holds keeps its status.
TEST_F(PrivacyStore, ProgrammingOpenReconcilesAgainstTheStoredItem) {
    Run([] {
        BootWith(Image({{1, 7, 4, {}}, {1, 9, 1, {}}, {2, 3, 2, Material(8, 5)}, {0, 0, 0, {}}}, {}, {{1, 0, 0}}));
        std::vector<DMR_PrivacyKey> keys(DMR_PRIVACY_KEYS);
        keys[6] = Key(4, 7, Material(16, 1));
        StoreKeys(keys);
        // DMR_ReadPrivacyProfile() is left out on purpose here: the outcome must match the
        // previous test although nothing has loaded the store before this call.
        DMR_ReconcileSettingsItem16();
        const uint32_t want[] = {1, 0, 0, 0};
        for (uint32_t j = 0; j < 4; ++j) EXPECT_EQ(DbByte(DMR_DB_KEY_STATUS, j), want[j]) << j;
    });
}

TEST_F(PrivacyStore, ProvisioningFailuresHandTheCompletionBack) {
    struct Case {
        const char* what;
        std::vector<KeyRow> keys;
        std::vector<NetRow> nets;
    };
    // The first two cases break a single key: no bits set, or 10 bytes for a type that is given 16
    // elsewhere. The last two hold just empty rows and fail on their number, one more than the 30
    // key records and the 4 network slots.
    const std::vector<Case> cases = {
        {"all-zero new key", {{2, 7, 4, Bytes(16, 0)}}, {}},
        {"short new key", {{2, 7, 4, Material(10, 1)}}, {}},
        {"31 key entries", std::vector<KeyRow>(31, KeyRow{0, 0, 0, {}}), {}},
        {"5 network entries", {}, std::vector<NetRow>(5, NetRow{0, 0, Bytes(16)})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Run([&] {
            BootWith(Image(c.keys, c.nets, {}));
            EXPECT_EQ(Provision(), 0u);
        });
    }
}

TEST_F(PrivacyStore, ANetworkKeySlotOutsideTheStoreStoresNothingAndIsReported) {
    Run([] {
        // Slot 4 is the first one outside the store: its record would start at 4 * 17 = 68, right
        // behind the end of item 15.
        BootWith(Image({}, {{4, 2, Material(16, 5)}}, {}));
        // The bad slot does not fail the provisioning; it shows up in the error log instead.
        EXPECT_EQ(Provision(), 1u);
        uint8_t item15[68];
        NV_ReadItem(DMR_ITEM_AUTH_KEYS, item15, sizeof item15);
        EXPECT_EQ(Bytes(item15, item15 + 68), Bytes(68, 0));
        ASSERT_GE(SYSERR_RecentCount(), 1u);
        EXPECT_EQ(SYSERR_RecentAt(SYSERR_RecentCount() - 1)->code, DMR_ERR_NET_KEY_SLOT);
    });
}

TEST_F(PrivacyStore, TheSettingIsPersistedOnlyWhenItChanges) {
    Run([] {
        BootWith(Image({}, {}, {{1, 0, 0}}));
        DMR_ReadPrivacyProfile(0, 0);
        EXPECT_EQ(DMR_GetPrivacySetting(), 1u);  // item 17's default: on
        // Comparing the count of started writes catches a write that stores the same value again,
        // which reading the item back could not show.
        const uint32_t writes = NV_GetWritesStarted();
        EXPECT_EQ(DMR_ApplyServiceSetting(1), 0u);
        EXPECT_EQ(NV_GetWritesStarted(), writes);
        // Called for its side effect of moving the waiting notices into g_featureStates; the
        // messages it returns are not needed.
        TakePers();
        EXPECT_EQ(g_featureStates, std::vector<uint32_t>{0});  // the notice still goes

        // The result tells whether the setting changed: 1 here, 0 for the repeated values before
        // and after.
        EXPECT_EQ(DMR_ApplyServiceSetting(0), 1u);
        // Starts at a value that is neither on nor off, so a read that stores nothing can't look
        // like the expected 0.
        uint8_t v = 9;
        EXPECT_TRUE(NV_ReadItem(DMR_ITEM_PRIVACY_SETTING, &v, 1));
        EXPECT_EQ(v, 0u);
        const uint32_t after = NV_GetWritesStarted();
        EXPECT_EQ(DMR_ApplyServiceSetting(0), 0u);
        EXPECT_EQ(NV_GetWritesStarted(), after);
    });
}

TEST_F(PrivacyStore, EraseAllWithMoreEntriesThanTheStoreClearsTheThirtyRecords) {
    Run([] {
        // With 40 database rows against 30 store records, an erase that ran by the row count would
        // go past the end of the store.
        BootWith(Image(std::vector<KeyRow>(40, KeyRow{0, 0, 0, {}}), {}, {}));
        std::vector<DMR_PrivacyKey> keys;
        // Ids run from 1 to 30, so no record is empty beforehand and an id of 0 afterwards proves
        // the erase.
        for (uint32_t i = 0; i < DMR_PRIVACY_KEYS; ++i) keys.push_back(Key(1, static_cast<uint16_t>(i + 1), Material(5, 1)));
        StoreKeys(keys);
        EXPECT_EQ(DMR_EraseKeys(1), 1u);
        for (const DMR_PrivacyKey& k : StoredKeys()) {
            EXPECT_EQ(k.id, 0u);
            EXPECT_EQ(k.type, 0u);
        }
        const auto msgs = TakePers();
        ASSERT_EQ(msgs.size(), 2u);
        EXPECT_EQ(Number(msgs[0]), DMR_MSG_PRIVACY_EVENT);
        EXPECT_EQ(msgs[0].size(), 32u);
        // The event code is the last word of the 32-byte message.
        EXPECT_EQ(be::Get32(msgs[0].data() + 28), DMR_PRIVACY_EVENT_ALL_ERASED);
    });
}

TEST_F(PrivacyStore, AFullStunErasesOnlyTheFlaggedKeysOfEnabledProfiles) {
    Run([] {
        // Profiles: enabled + erase (key 2), enabled without erase (key 3),
        // disabled with erase (key 4), enabled + erase (key 5).
        BootWith(Image({}, {}, {{1, 2, 1}, {1, 3, 0}, {0, 4, 1}, {1, 5, 1}}));
        std::vector<DMR_PrivacyKey> keys(DMR_PRIVACY_KEYS);
        // Record i holds id i + 1, so the key that a profile selects with index 2 has id 3.
        for (uint32_t i = 0; i < 8; ++i) keys[i] = Key(2, static_cast<uint16_t>(i + 1), Material(8, 9));
        StoreKeys(keys);
        const uint32_t not_full = 1, full = 2;
        // A stun state other than full must leave even the flagged key in record 2 alone.
        DMR_OnStunChange(&not_full);
        EXPECT_EQ(StoredKeys()[2].id, 3u);
        DMR_OnStunChange(&full);
        const auto after = StoredKeys();
        for (uint32_t i = 0; i < 8; ++i) {
            // Records 3 and 4 survive for different reasons: the profile for 3 lacks the erase
            // flag and the one for 4 is disabled. The remaining records have no profile.
            const bool erased = i == 2 || i == 5;
            EXPECT_EQ(after[i].id, erased ? 0u : i + 1) << i;
        }
    });
}

TEST_F(PrivacyStore, TheProfileSelectsTheStoredKeyAndAnIndexOutsideTheStoreSelectsNone) {
    Run([] {
        // Index 30 is the first one outside the store, whose records run from 0 to 29.
        BootWith(Image({}, {}, {{1, 4, 0}, {1, 30, 0}}));
        std::vector<DMR_PrivacyKey> keys(DMR_PRIVACY_KEYS);
        keys[4] = Key(4, 0x21, Material(16, 77));
        StoreKeys(keys);
        DMR_ReadPrivacyProfile(0, 0);
        EXPECT_EQ(DMR_IsSelectedKey(0x21, 4), 1u);
        // Id and type must both match; the right id with another type is not the selected key. The
        // empty pair below does not count as a match either.
        EXPECT_EQ(DMR_IsSelectedKey(0x21, 1), 0u);
        EXPECT_EQ(DMR_IsSelectedKey(0, 0), 0u);
        uint8_t out[16];
        DMR_GetSelectedKey(0x21, 4, out);
        EXPECT_EQ(Bytes(out, out + 16), Material(16, 77));
        // The buffer still holds the key from the call before, so the zeros checked next show that
        // a mismatch clears the output and does not leave old material in it.
        DMR_GetSelectedKey(0x22, 4, out);
        EXPECT_EQ(Bytes(out, out + 16), Bytes(16, 0));

        // Reading a profile replaces the earlier selection even when its index is unusable, so the
        // key chosen through profile 0 is gone afterwards.
        DMR_ReadPrivacyProfile(0, 1);
        EXPECT_EQ(DMR_HasSelectedKey(), 0u);
        EXPECT_EQ(DMR_IsSelectedKey(0x21, 4), 0u);
        ASSERT_GE(SYSERR_RecentCount(), 1u);
        EXPECT_EQ(SYSERR_RecentAt(SYSERR_RecentCount() - 1)->code, DMR_ERR_KEY_INDEX);
    });
}

TEST_F(PrivacyStore, TheConfigurationPostsTheFeatureStateTheConfigAndAForcedState) {
    Run([] {
        BootWith(Image({}, {}, {{1, 0, 0}}));
        DMR_ReadPrivacyProfile(0, 0);
        DMR_PostPrivacyConfig(12);
        const auto msgs = TakePers();
        ASSERT_EQ(msgs.size(), 3u);  // state (first change), config, forced state
        const Bytes& cfg = msgs[1];
        ASSERT_EQ(cfg.size(), 36u);
        EXPECT_EQ(Number(cfg), DMR_MSG_PRIVACY_CONFIG);
        // The local node id is asked for at run time, so the check does not depend on which node
        // the test runs as.
        EXPECT_EQ(Bytes(cfg.begin() + 8, cfg.begin() + 12), Bytes({4, 2, OS_GetLocalNodeId(), 2}));
        EXPECT_EQ(cfg[12], 1u);
        EXPECT_EQ(be::Get32(cfg.data() + 16), 3u);
        EXPECT_EQ(be::Get32(cfg.data() + 28), 3u);
        EXPECT_EQ(cfg[32], 1u);
        const Bytes& st = msgs[2];
        ASSERT_EQ(st.size(), 48u);
        EXPECT_EQ(Number(st), DMR_MSG_PRIVACY_STATE);
        EXPECT_EQ(be::Get32(st.data() + 32), 1u);  // no key selected
        EXPECT_EQ(be::Get32(st.data() + 36), 0u);
        EXPECT_EQ(be::Get32(st.data() + 40), 3u);
        // The 12 passed to DMR_PostPrivacyConfig() travels in the state message as a 16-bit value.
        EXPECT_EQ(be::Get16(st.data() + 44), 12u);
        EXPECT_EQ(g_featureStates, std::vector<uint32_t>{0});
        // The same state again is not sent.
        DMR_PostPrivacyState(1, 1, 1, 0);
        // The earlier messages were already taken above, so an empty queue means this call added
        // nothing.
        EXPECT_TRUE(TakePers().empty());
    });
}

}  // namespace

}  // namespace privacy_store_test
