// Why a boot has not reached the running state: the step it is at and what that step waits for,
// in words for the log of a run that ends early.
#pragma once

#include <string>

namespace app {

// "at the update step, waiting for ..."; empty once the boot is running.
std::string DescribeBootWait();

}  // namespace app
