// Shared set-up of the configuration-database tests: memory images as the
// database classes, images built from field tables, and fatal stops run
// inside a kernel boot so that their code and info can be checked.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "storage/db_image.h"
#include "storage/db_memimage.h"
#include "system/os_crash.h"
#include "tests/system/os_spine_support.h"
#include "tools/codeplug/db_image_builder.h"

namespace dbtest {

using Bytes = std::vector<uint8_t>;

// A table's fields numbered by the map; the gaps are filled with 1-bit fields.
inline std::vector<codeplug::FieldSpec> Fields(const std::map<uint32_t, codeplug::FieldSpec>& m) {
    std::vector<codeplug::FieldSpec> v(m.rbegin()->first + 1, codeplug::FieldSpec{1, 1});
    for (const auto& [n, f] : m) v[n] = f;
    return v;
}

class DbFixture : public ::testing::Test {
protected:
    void SetUp() override {
        DB_MemReset();
        DB_SetClassAccess(DB_MemClassAccess());
        DB_SetUseAllowedCheck(nullptr);
        DB_LoadAll(1);  // enabled, nothing loaded
    }
    void TearDown() override {
        DB_SetClassAccess(nullptr);
        DB_MemReset();
    }

    // Keeps the bytes alive for the versions that use them.
    const Bytes& Keep(Bytes image) {
        images_.push_back(std::make_unique<Bytes>(std::move(image)));
        return *images_.back();
    }
    // Makes the image the class's latest version.
    void Put(uint32_t db, Bytes image) {
        const Bytes& b = Keep(std::move(image));
        DB_MemSetImage(db, b.data(), static_cast<uint32_t>(b.size()));
    }
    // Puts the image and loads it as DB_LoadAll would; true when it loaded.
    bool Load(uint32_t db, Bytes image) {
        Put(db, std::move(image));
        DB_InstallVersion(db, DB_OpenInstance(db, 1));
        return DB_IsLoaded(db);
    }
    bool Load(const codeplug::ImageBuilder& b) { return Load(b.db(), b.Build()); }

private:
    std::vector<std::unique_ptr<Bytes>> images_;
};

struct Stop {
    bool stopped;
    uint32_t code;
    uint32_t info;
};

// Runs fn inside a kernel boot (the database state set up on the test's
// thread stays as it is) and reports whether it ended in a fatal stop.
inline Stop RunForStop(std::function<void()> fn) {
    spine::ClearCrash();
    static std::function<void()> run;
    run = std::move(fn);
    const plat::RunEnd end = spine::Boot([] {
        spine::BareStart();
        run();
        plat::RequestStop();
    });
    const SYSERR_CrashRecord& r = spine::Crash();
    return Stop{end == plat::RunEnd::kResetEntry && r.count == 1, r.code, r.info};
}

}  // namespace dbtest
