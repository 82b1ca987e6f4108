// Host library of the configuration databases (codeplug): the schema, the
// configuration text, and the images written by the firmware's own update
// sessions.
#pragma once

#include <string>

#include "tools/codeplug/config.h"
#include "tools/codeplug/rules.h"
#include "tools/codeplug/schema.h"
#include "tools/codeplug/storage_pass.h"
#include "tools/codeplug/writer.h"

namespace codeplug {

// The four images of a configuration, written through update sessions on a
// blank flash held in memory (sets up a memory board when none is mapped;
// replaces the mapped flash with a blank one). False with a message when an
// image cannot be written (e.g. it does not fit its class).
bool BuildImages(const Config& config, Images& images, std::string& error);

}  // namespace codeplug
