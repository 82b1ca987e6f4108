// The flash files of a data folder, checked at the start of a run.
//
// Each flash file is the device's array followed by its state record, of a
// size the board model fixes. A file of another size (cut short, say), or
// one whose array is neither blank nor holds the factory contents (all
// zeros, say), would give a radio that stops at every start: the factory
// image is written only onto a blank device. Moving the file aside is the
// remedy: the next run finds no file and writes a new factory image (and
// the default configuration databases).
#pragma once

#include <string>
#include <vector>

namespace sim {

struct DamagedFile {
    std::string path;  // e.g. DATA/nor.bin
    std::string what;  // "4198400 bytes expected, 1000 found"
    // The file is not of the device image's size (cut short, say): no
    // power cut makes one, and no start mends it. A file of the right size
    // without the factory contents may be a factory image cut short by a
    // power cut during provisioning, which the next start completes.
    bool wrong_size = false;
};

// The damaged flash files of the data folder (a missing file is not
// damaged: a new one is made).
std::vector<DamagedFile> CheckDeviceFiles(const std::string& data_dir);

// The lines naming a damaged file, at the start of a run and again when the
// run ends in failure with the remedy.
std::string DamagedFileLine(const DamagedFile& file);
std::string DamagedFileRemedy(const DamagedFile& file);

}  // namespace sim
