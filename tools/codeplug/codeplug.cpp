/*
 * Runs one storage pass that writes each database to the simulated flash and at once reads it back
 * as an image. A failed write ends the loop, so images of lower numbers may already be filled when
 * false is returned.
 */
#include "tools/codeplug/codeplug.h"

#include "plat/board.h"
#include "plat/kernel.h"
#include "platform/board/nor_flash.h"

namespace codeplug {

bool BuildImages(const Config& config, Images& images, std::string& error) {
    // Set up once per process; a failed setup is remembered too.
    static const bool board = plat::SetUpBoard(nullptr);
    if (!board) {
        error = "cannot set up the board";
        return false;
    }
    plat::NorFlash* nor = plat::MapNorFlashMemory();
    // Busy times do not matter here: only the bytes.
    plat::NorTiming quick;
    quick.erase_small = quick.erase_large = plat::kCountsPerMs;
    nor->SetTiming(quick);

    bool ok = true;
    const plat::RunEnd end = RunStoragePass([&] {
        for (uint32_t db = 0; db < kDatabases && ok; ++db) {
            ok = WriteDatabase(db, BuiltInSchema(), config, error);
            if (ok) images[db] = ReadDatabaseClass(db);
        }
    });
    if (end != plat::RunEnd::kStopped) {
        error = std::string("the storage run ended: ") + plat::RunEndName(end);
        return false;
    }
    return ok;
}

}  // namespace codeplug
