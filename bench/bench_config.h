// The default configuration's database images for the benchmarks, built once
// per database, and the in-memory database store with database 1 installed.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "storage/db_image.h"
#include "storage/db_memimage.h"
#include "tools/codeplug/config.h"
#include "tools/codeplug/config_image.h"
#include "tools/codeplug/schema.h"

namespace benchcfg {

inline const std::vector<uint8_t>& DefaultDatabase(uint32_t db) {
    static std::array<std::vector<uint8_t>, DB_COUNT> images;
    if (images[db].empty()) {
        codeplug::Config config;
        std::vector<std::string> errors;
        codeplug::ParseConfig(codeplug::EmbeddedDefaultConfig(), codeplug::BuiltInSchema(), config, errors);
        images[db] = codeplug::ConfigDatabaseImage(config, db);
    }
    return images[db];
}

// The memory store, empty, then database 1 of the default configuration.
inline void LoadDefaultDatabase1() {
    DB_MemReset();
    DB_SetClassAccess(DB_MemClassAccess());
    DB_SetUseAllowedCheck(nullptr);
    DB_LoadAll(1);
    const std::vector<uint8_t>& image = DefaultDatabase(1);
    DB_MemSetImage(1, image.data(), static_cast<uint32_t>(image.size()));
    DB_InstallVersion(1, DB_OpenInstance(1, 1));
}

}  // namespace benchcfg
