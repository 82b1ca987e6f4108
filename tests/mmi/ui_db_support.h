// A user-interface database (database 2) for the MMI tests: parameters given
// by id (0x2TTFF: table TT, field FF) with their width and value, built
// into an image and loaded as the start-up would. The database state lives
// on the test's thread, so a board started afterwards reads it.
#pragma once

#include <cstdint>
#include <map>
#include <utility>

#include "storage/db_image.h"
#include "storage/db_memimage.h"
#include "tests/storage/db_test_support.h"
#include "tools/codeplug/db_image_builder.h"

namespace uidbtest {

struct Param {
    uint32_t width;
    uint32_t value;
};

// Loads database 2 with the parameters (every other field of their tables
// reads 0); an empty map leaves database 2 not loaded.
class UiDatabase {
public:
    explicit UiDatabase(const std::map<uint32_t, Param>& params) {
        DB_MemReset();
        DB_SetClassAccess(DB_MemClassAccess());
        DB_SetUseAllowedCheck(nullptr);
        DB_LoadAll(1);
        if (params.empty()) return;
        std::map<uint32_t, std::map<uint32_t, codeplug::FieldSpec>> tables;
        for (const auto& [id, p] : params) tables[(id >> 8) & 0xFF][id & 0xFF] = codeplug::FieldSpec{p.width, 1};
        codeplug::ImageBuilder b(2);
        b.AddIdentity();
        for (const auto& [table, fields] : tables) {
            codeplug::TableBuilder& t = b.AddTable(table, 1, dbtest::Fields(fields));
            for (const auto& [id, p] : params) {
                if (((id >> 8) & 0xFF) == table) t.Set(id & 0xFF, 0, 0, p.value);
            }
        }
        image_ = b.Build();
        DB_MemSetImage(2, image_.data(), static_cast<uint32_t>(image_.size()));
        DB_InstallVersion(2, DB_OpenInstance(2, 1));
    }
    ~UiDatabase() {
        DB_SetClassAccess(nullptr);
        DB_MemReset();
    }
    UiDatabase(const UiDatabase&) = delete;
    UiDatabase& operator=(const UiDatabase&) = delete;

    bool Loaded() const { return DB_IsLoaded(2); }

private:
    std::vector<uint8_t> image_;
};

}  // namespace uidbtest
