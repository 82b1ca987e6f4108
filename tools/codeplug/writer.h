// Host library: the four database images written the way the radio writes
// them, through the firmware's own update sessions (storage/db_update.h),
// and read back through the firmware's own database reads.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tools/codeplug/config.h"
#include "tools/codeplug/schema.h"

namespace codeplug {

using Image = std::vector<uint8_t>;
using Images = std::array<Image, kDatabases>;

// Rebuilds database db from scratch in one update session: formats the
// image, creates every table of the schema with its entry count, defines
// its fields group by group, writes every element of every entry (0 where
// the configuration has no value) and commits. Runs in a kernel thread
// other than the "DATABASE task", with the file-system volume started and
// the databases enabled (DB_LoadAll). Waits until the image is durable on
// flash. False with a message on failure (nothing is committed then).
bool WriteDatabase(uint32_t db, const Schema& schema, const Config& config, std::string& error);

// The bytes of database db's class as the reads see them, up to the last
// page that holds data (kernel thread, volume started).
Image ReadDatabaseClass(uint32_t db);

// The configuration held by four images, read with the firmware's database
// reads over memory images. False with a message when an image fails the
// header check or the structure check (a table or field beyond its bounds:
// the radio would not load it), or holds a table or field the schema does
// not know with another layout. Leaves no class access installed.
bool ReadImages(const Images& images, const Schema& schema, Config& out, std::string& error);

// The tables of database db alone from its image (the same checks as
// ReadImages); the databases of a flash compared one at a time.
bool ReadImage(uint32_t db, const Image& image, const Schema& schema, std::map<uint32_t, TableValues>& out,
               std::string& error);

}  // namespace codeplug
