// The image of one database as the default configuration (the embedded
// tools/codeplug/default.cfg) builds it, for tests that draw the default
// radio's screens.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tools/codeplug/config.h"
#include "tools/codeplug/config_image.h"
#include "tools/codeplug/schema.h"

namespace dbtest {

inline std::vector<uint8_t> DefaultConfigImage(uint32_t db) {
    codeplug::Config config;
    std::vector<std::string> errors;
    EXPECT_TRUE(codeplug::ParseConfig(std::string(codeplug::EmbeddedDefaultConfig()), codeplug::BuiltInSchema(),
                                      config, errors))
        << (errors.empty() ? "" : errors[0]);
    return codeplug::ConfigDatabaseImage(config, db);
}

}  // namespace dbtest
