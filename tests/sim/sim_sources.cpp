// The supervisor's sources, compiled into the test program until they are
// built as a library of their own (radio-sim's main() cannot be linked here).
#include "sim/options.cpp"
#include "sim/supervisor.cpp"
