// The trunked configuration as configuration database 1, for fuzz targets
// that run the trunking stacks: built once from the embedded text and kept
// loaded for every run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "storage/db_image.h"
#include "storage/db_memimage.h"
#include "tools/codeplug/codeplug.h"
#include "tools/codeplug/config_image.h"

namespace fuzz {

// The trunked configuration's database image, with `edit` applied to the
// parsed configuration first (a target's variants of it).
template <class Edit>
std::vector<uint8_t> TrunkedImage(Edit edit) {
    codeplug::Config config;
    std::vector<std::string> errors;
    if (!codeplug::ParseConfig(codeplug::EmbeddedTrunkedConfig(), codeplug::BuiltInSchema(), config, errors)) {
        Finding("the trunked configuration does not parse");
    }
    edit(config);
    return codeplug::ConfigDatabaseImage(config, 1, [](uint32_t, uint32_t) { return false; });
}

// Loads `image` as configuration database 1. The database reads the image
// in place: it must outlive the runs that use it.
inline void LoadDatabaseImage(const std::vector<uint8_t>& image) {
    DB_MemReset();
    DB_SetClassAccess(DB_MemClassAccess());
    DB_SetUseAllowedCheck(nullptr);
    DB_LoadAll(1);
    DB_MemSetImage(1, image.data(), static_cast<uint32_t>(image.size()));
    DB_InstallVersion(1, DB_OpenInstance(1, 1));
    if (!DB_IsLoaded(1)) Finding("the trunked configuration does not load");
}

inline void LoadTrunkedConfiguration() {
    static std::vector<uint8_t> image;
    image = TrunkedImage([](codeplug::Config&) {});
    LoadDatabaseImage(image);
}

}  // namespace fuzz
