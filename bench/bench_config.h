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
#include "tools/codeplug/variant.h"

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

// Database 1 of the default configuration with the dial-up service on UART
// port index 1 (radio 192.0.2.1, computer 192.0.2.2), built once.
inline const std::vector<uint8_t>& DialupDatabase1() {
    static std::vector<uint8_t> image;
    if (image.empty()) {
        const std::string overlay =
            "base default.cfg\n0x01EC00 = 1\n0x01EC01 = 7\n0x01EC02 = 1\n0x01EC03 = 192 0 2 1\n"
            "0x01EC04 = 192 0 2 2\n0x01EC08 = 1\n";
        std::string text;
        std::vector<std::string> errors;
        codeplug::Config config;
        if (codeplug::GenerateVariant(codeplug::EmbeddedDefaultConfig(), overlay, "default.cfg", "bench.overlay", text,
                                      errors) &&
            codeplug::ParseConfig(text, codeplug::BuiltInSchema(), config, errors)) {
            image = codeplug::ConfigDatabaseImage(config, 1);
        }
    }
    return image;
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
