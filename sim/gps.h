// radio-sim's GPS receiver on UART port 2's line (--gps SOURCE): the
// receiver model (platform/board/gps_receiver.h) runs a scenario made from
// the source: "fixed:LAT,LON[,ALT]", "track:FILE" (a track file) or
// "replay:FILE" (an NMEA log). "pty" and "tcp:PORT" give the raw line to
// the user instead (the serial attachment of port index 2, sim/serial.h).
#pragma once

#include <string>

#include "platform/board/gps_receiver.h"

namespace sim {

// A source the receiver model runs (fixed, track or replay).
bool IsGpsModelSource(const std::string& source);

// The scenario of a model source, reading its file; false with a one-line
// message naming the source (and the file's line) when it cannot be used.
bool LoadGpsScenario(const std::string& source, plat::GpsScenario* scenario, std::string* error);

// The source with its file named by an absolute path (the boots run it).
std::string AbsoluteGpsSource(const std::string& source);

// False with a message when the configuration text at path leaves GPS off
// (0x014516 = 0): the radio would give port 2 to the control head. A text
// that does not compile is left to the provisioning pass (true).
bool GpsConfigurationAllowed(const std::string& path, std::string* error);
// The same for the built-in default configuration, which a fresh data
// folder gets without --codeplug.
bool DefaultGpsConfigurationAllowed(std::string* error);

// Boot side: attaches the receiver model with the source's scenario.
bool StartGpsReceiver(const std::string& source, std::string* error);

}  // namespace sim
