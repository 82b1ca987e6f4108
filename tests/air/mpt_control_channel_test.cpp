#include "sim/air/mpt_control_channel.h"
#include <gtest/gtest.h>
TEST(MptControlChannel, Placeholder) {}
