#pragma once
// The `halocast` command line: `run`, `encode`, `play`, `describe` and `password`, one
// file each (RunCommand.h, …). Returns the process exit status (README.md lists when
// each is given):
//   0    success
//   1    the run started but failed (for example no usable GPU)
//   2    bad command line, a scene that fails to load, or a run that cannot start
//   130  stopped by SIGINT; 143 stopped by SIGTERM

namespace halocast {

int runApplication(int argc, char** argv);

}  // namespace halocast
