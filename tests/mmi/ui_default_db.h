// Database 2 of the default configuration for the MMI tests, optionally with
// some configuration lines' texts replaced first ("0x02261B = 1" ->
// "0x02261B = 0"); loaded for the process (a board started afterwards reads
// it) until the object goes.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "storage/db_image.h"
#include "storage/db_memimage.h"
#include "tools/codeplug/config.h"
#include "tools/codeplug/config_image.h"
#include "tools/codeplug/schema.h"

namespace uidbtest {

using Replacements = std::vector<std::pair<std::string, std::string>>;

class DefaultUi {
public:
    explicit DefaultUi(const Replacements& replace = {}) {
        std::string text(codeplug::EmbeddedDefaultConfig());
        for (const auto& [from, to] : replace) {
            const size_t at = text.find(from);
            EXPECT_NE(at, std::string::npos) << from;
            if (at != std::string::npos) text.replace(at, from.size(), to);
        }
        codeplug::Config config;
        std::vector<std::string> errors;
        EXPECT_TRUE(codeplug::ParseConfig(text, codeplug::BuiltInSchema(), config, errors))
            << (errors.empty() ? "" : errors[0]);
        image_ = codeplug::ConfigDatabaseImage(config, 2);
        DB_MemReset();
        DB_SetClassAccess(DB_MemClassAccess());
        DB_SetUseAllowedCheck(nullptr);
        DB_LoadAll(1);
        DB_MemSetImage(2, image_.data(), static_cast<uint32_t>(image_.size()));
        DB_InstallVersion(2, DB_OpenInstance(2, 1));
    }
    ~DefaultUi() {
        DB_SetClassAccess(nullptr);
        DB_MemReset();
    }
    DefaultUi(const DefaultUi&) = delete;
    DefaultUi& operator=(const DefaultUi&) = delete;

private:
    std::vector<uint8_t> image_;
};

}  // namespace uidbtest
