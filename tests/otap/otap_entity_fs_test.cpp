// The OTAP entity with a mounted file system: its event log line for a
// second start, its state file "ru/u/entity" (a file of another size gives
// the defaults; a window taken over only when it differs), with database 1
// from otap.cfg as a memory image.
#include "otap/otap_entity.h"

#include <gtest/gtest.h>

#include <memory>

#include "otap/otap_jobs.h"
#include "otap/otap_register.h"
#include "storage/db_image.h"
#include "storage/db_memimage.h"
#include "tests/otap/otap_engine_support.h"
#include "tests/otap/otap_support.h"

namespace otap_entity_fs_test {

namespace {

using namespace otapengine;

// Database 1 from otap.cfg, loaded from memory in place of the flash's.
void LoadOtapDatabase() {
    static std::vector<uint8_t> image;
    const std::string text = otaptest::ReadText(std::string(RADIO_TESTS_DIR) + "/../../tools/codeplug/otap.cfg");
    codeplug::Config config;
    std::vector<std::string> errors;
    ASSERT_TRUE(codeplug::ParseConfig(text, codeplug::BuiltInSchema(), config, errors));
    image = codeplug::ConfigDatabaseImage(config, 1);
    Client([] {
        DB_MemReset();
        DB_SetClassAccess(DB_MemClassAccess());
        DB_SetUseAllowedCheck(nullptr);
        DB_LoadAll(1);
        DB_MemSetImage(1, image.data(), static_cast<uint32_t>(image.size()));
        DB_InstallVersion(1, DB_OpenInstance(1, 1));
        OTAP_EntityResetForTest();
        OTAP_RegistrationResetForTest();
        OTAP_SetLogLevel(1);
    });
}

void EndEntity() {
    Client([] {
        OTAP_ShutdownEntity();
        OTAP_EntityResetForTest();
        DB_SetClassAccess(nullptr);
        DB_MemReset();
    });
}

// An ACTIVATE_COMMAND to the entity (check kind 1) with a window.
void Activate(uint32_t windowSeconds) {
    OTAP_UnicastDatagram* d = OTAP_NewDatagram(OTAP_ACTIVATE_COMMAND);
    OTAP_SetT(d, 0x000123);
    OTAP_SetNs(d, 4);
    OTAP_SetSufi(d, 0x77);
    OTAP_SetWindow(d, windowSeconds);
    OTAP_SetCheckKind(d, OTAP_CHECK_CRC16);
    OTAP_WriteCheck(d);
    OTAP_EntityReceive(&kServer, OTAP_DatagramBuffer(d));
    OTAP_FreeDatagram(d);
}

TEST(OtapEntityFs, SecondStartIsLogged) {
    Boot([] {
        LoadOtapDatabase();
        Client([] {
            OTAP_StartEntityNow();
            OTAP_StartEntityNow();
        });
        Wait(100);
        const std::string log = LogText();
        EXPECT_NE(log.find("Starting OTAP Entity 291"), std::string::npos) << log;
        EXPECT_EQ(Count(log, "Entity already started"), 1u) << log;
        EndEntity();
    });
}

// A state file of 11 bytes (or of 13) is not the entity's: the defaults.
TEST(OtapEntityFs, StateFileOfAnotherSizeGivesTheDefaults) {
    for (size_t size : {11u, 13u}) {
        SCOPED_TRACE(size);
        Boot([size] {
            Bytes state(size, 0);
            state[0] = 9;       // last Ns
            state[7] = 0x55;    // manifest
            state[11 % size] = 7;
            PutFileBytes("ru/u/entity", state);
            LoadOtapDatabase();
            Client([] { OTAP_StartEntityNow(); });
            Client([] {
                const OTAP_Entity* e = OTAP_GetEntity();
                ASSERT_NE(e, nullptr);
                EXPECT_EQ(e->lastNs, 0);
                EXPECT_EQ(e->manifest, 0xFFFFFFFFu);
                EXPECT_EQ(e->window, 0u);
            });
            EndEntity();
        });
    }
}

// The window of an ACTIVATE_COMMAND is saved only when it differs: the same
// window leaves the state file as it was (a mark in its padding stays).
TEST(OtapEntityFs, SameWindowLeavesTheStateFileUnwritten) {
    Boot([] {
        Bytes state(12, 0);
        state[1] = 0xAA;  // padding: kept unless the file is written
        state[4] = state[5] = state[6] = state[7] = 0xFF;
        state[11] = 7;    // window 7 s
        PutFileBytes("ru/u/entity", state);
        LoadOtapDatabase();
        Client([] {
            OTAP_StartEntityNow();
            OTAP_StartRegistration(0x000123, 1000, 0, 0, 0);  // registered at once
            ASSERT_TRUE(OTAP_IsRegistered());
            ASSERT_EQ(OTAP_GetEntity()->window, 7u);
            Activate(7);
        });
        Wait(200);
        EXPECT_EQ(FileBytes("ru/u/entity"), state) << "unwritten";
        Client([] { Activate(15); });
        Wait(200);
        const Bytes after = FileBytes("ru/u/entity");
        ASSERT_EQ(after.size(), 12u);
        EXPECT_EQ(after[1], 0) << "written";
        EXPECT_EQ(after[11], 15);
        EndEntity();
    });
}

// A checked ROLLBACK_COMMAND drops a deferred activation (item 32) before
// the decision; an unchecked one changes nothing.
TEST(OtapEntityFs, RollbackCommandDropsTheDeferredActivation) {
    Boot([] {
        LoadOtapDatabase();
        Client([] {
            OTAP_StartEntityNow();
            OTAP_StartRegistration(0x000123, 1000, 0, 0, 0);  // registered at once
        });
        const uint8_t deferred[12] = {0, 0, 0, 7, 0, 0, 0, 9, 0, 0, 0, 1};
        ASSERT_TRUE(NV_Begin());
        NV_WriteItem(OTAP_ITEM_DEFERRED_REQUEST, deferred, sizeof deferred);
        NV_Commit(nullptr);
        for (const bool checked : {false, true}) {
            Client([checked] {
                OTAP_UnicastDatagram* d = OTAP_NewDatagram(OTAP_ROLLBACK_COMMAND);
                OTAP_SetT(d, 0x000123);
                OTAP_SetSufi(d, 9);
                if (checked) {
                    OTAP_SetCheckKind(d, OTAP_CHECK_CRC16);
                    OTAP_WriteCheck(d);
                }
                OTAP_EntityReceive(&kServer, OTAP_DatagramBuffer(d));
                OTAP_FreeDatagram(d);
            });
            Wait(200);
            uint8_t item[12];
            EXPECT_EQ(NV_ReadItem(OTAP_ITEM_DEFERRED_REQUEST, item, sizeof item), !checked) << checked;
        }
        EndEntity();
    });
}

// A manifest offer for the release already active is dropped without a
// word; another manifest replaces the recorded one and resets a finished
// request in the update record.
TEST(OtapEntityFs, ManifestOfferForTheActiveReleaseIsDropped) {
    Boot([] {
        LoadOtapDatabase();
        OTAP_UpdateRecord r = OTAP_UpdateRecordDefaults();
        r.request = OTAP_REQUEST_UPDATE_FINISHED;
        r.sufi = 0x44;
        r.installed = 0x44;
        r.status = 0;
        r.flag20 = r.flag21 = 1;
        ASSERT_TRUE(OTAP_WriteUpdateRecord(&r));
        Client([] {
            OTAP_StartEntityNow();
            OTAP_StartRegistration(0x000123, 1000, 0, 0, 0);  // registered at once
        });
        auto offer = [](uint32_t sufi) {
            Client([sufi] {
                OTAP_UnicastDatagram* d = OTAP_NewDatagram(OTAP_PUT_FILE_COMMAND);
                OTAP_SetT(d, 0x000123);
                OTAP_SetSufi(d, sufi);
                OTAP_SetManifestFlag(d, true);
                OTAP_SetBlockSize(d, 64);
                OTAP_SetBlockCount(d, 4);
                OTAP_SetCheckKind(d, OTAP_CHECK_CRC16);
                OTAP_WriteCheck(d);
                OTAP_EntityReceive(&kServer, OTAP_DatagramBuffer(d));
                OTAP_FreeDatagram(d);
            });
            Wait(200);
        };
        uint32_t manifest = 0;
        offer(0x44);
        Client([&] { manifest = OTAP_GetEntity()->manifest; });
        EXPECT_EQ(manifest, 0xFFFFFFFFu) << "the active release: dropped";
        EXPECT_EQ(Count(LogText(), "New manifest"), 0u);
        offer(0x45);
        Client([&] { manifest = OTAP_GetEntity()->manifest; });
        EXPECT_EQ(manifest, 0x45u);
        EXPECT_EQ(Count(LogText(), "New manifest 00000045"), 1u);
        OTAP_UpdateRecord after{};
        EXPECT_TRUE(OTAP_GetUpdateRequest(&after));
        EXPECT_EQ(after.request, OTAP_REQUEST_NONE);
        EXPECT_EQ(after.sufi, 0xFFFFFFFFu);
        EXPECT_EQ(after.installed, 0x44u);
        EndEntity();
    });
}

}  // namespace

}  // namespace otap_entity_fs_test
