#include "system/os_identity.h"

extern "C" uint32_t OS_FilterResetLetter(uint32_t letter) {
    switch (letter) {
        case 'H':
        case 'S':
        case 'm':
        case 'n':
        case 'q':
            return letter;
        default:
            return 'H';
    }
}
