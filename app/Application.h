#pragma once
// The `halocast` command line: `run` and `describe`. Returns the process exit status.
//   0  success
//   1  the run started but failed (for example no usable GPU)
//   2  bad command line, a scene that fails to load, or a run that cannot start

#include <string>
#include <vector>

namespace halocast {

int runApplication(int argc, char** argv);

}  // namespace halocast
