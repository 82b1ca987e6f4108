// One database of a parsed configuration as an image, on the host (tests,
// benchmarks): every table of the schema but the identity table with the
// configuration's entries and cells, then the identity table.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "storage/db_image.h"
#include "tools/codeplug/config.h"
#include "tools/codeplug/db_image_builder.h"
#include "tools/codeplug/schema.h"

namespace codeplug {

// `prefixed(table, field)` may lay out a field without a length prefix in
// the schema with a one-byte prefix, so that an entry can hold fewer values
// than the field's maximum.
inline std::vector<uint8_t> ConfigDatabaseImage(const Config& config, uint32_t db,
                                                const std::function<bool(uint32_t, uint32_t)>& prefixed = {}) {
    const Schema& schema = BuiltInSchema();
    ImageBuilder b(db);
    const uint32_t identity = DB_GetDescriptorRow(db)->identity_table;
    for (const auto& [number, t] : schema.tables[db]) {
        if (number == identity) continue;
        std::vector<FieldSpec> specs;
        for (uint32_t f = 0; f < t.fields.size(); ++f) {
            const FieldLayout& l = t.fields[f];
            const bool prefix = l.prefix != 0 || (prefixed && prefixed(number, f));
            specs.push_back({l.width, l.count, prefix ? (l.prefix != 0 ? l.prefix : 1u) : 0u});
        }
        const uint32_t entries = config.Entries(db, number);
        TableBuilder& tb = b.AddTable(number, entries, specs);
        const auto it = config.tables[db].find(number);
        if (it == config.tables[db].end()) continue;
        for (const auto& [key, values] : it->second.cells) {
            const auto [field, entry] = key;
            if (entry >= entries || field >= specs.size()) continue;
            if (specs[field].prefix_bytes != 0) {
                tb.SetArray(field, entry, values);
            } else {
                for (size_t i = 0; i < values.size() && i < specs[field].max_count; ++i) {
                    tb.Set(field, entry, static_cast<uint32_t>(i), values[i]);
                }
            }
        }
    }
    b.AddIdentity();
    return b.Build();
}

}  // namespace codeplug
