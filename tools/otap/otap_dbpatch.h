// Database patches of a release on the host (otap-pack dbpatch): the
// recording of binary programming commands that turns one configuration's
// databases into another's. Per database with changed tables: "p" db, "b",
// each changed table as a whole in sequenced "w" blocks (the stream "r"
// reads), "e". Each line is a command code and its bytes with DLE before
// CR, DLE, '>' and '^', ended by CR: what the radio's update link replays.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/codeplug/config.h"

namespace otappack {

// The recording from old to new (empty when nothing changed). False with a
// message when a table's entry count differs (a "w" stream keeps the
// table's entries) or a changed table is one of the pseudo-tables 0..2.
bool DbPatchRecording(const codeplug::Config& from, const codeplug::Config& to, std::vector<uint8_t>* out,
                      std::string* error);

}  // namespace otappack
