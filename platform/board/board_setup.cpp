// The board of one boot: RAM, NOR flash and the register models.
#include <string>

#include "board/board_control.h"
#include "board/board_devices.h"
#include "board/config_controller.h"
#include "board/fpga_model.h"
#include "board/nor_flash.h"
#include "board/serial_flash.h"
#include "plat/board.h"

namespace plat {

bool SetUpBoard(const char* data_dir) {
    if (data_dir == nullptr || data_dir[0] == '\0') {
        if (!MapRamAnonymous()) return false;
        if (MappedNorFlash() == nullptr) MapNorFlashMemory();  // a test's own device stays
        if (MappedSerialFlash() == nullptr) MapSerialFlashMemory();
    } else {
        const std::string dir(data_dir);
        if (!MapRamFile((dir + "/ram.bin").c_str(), false)) return false;
        if (MapNorFlashImage((dir + "/nor.bin").c_str()) == nullptr) return false;
        if (MapSerialFlashImage((dir + "/sflash.bin").c_str()) == nullptr) return false;
        Board().rtc.UseFile(dir + "/rtc.bin");
        Board().rtc.Load();
    }
    BoardControl();
    ConfigCtl();
    Board();
    Fpga().Reset();  // the FPGA loses its registers at every start
    return true;
}

}  // namespace plat
