#pragma once

namespace vesko {

// The process entry: expands the arguments, runs the driver and returns the
// exit status.
int vesko_main(int argc, char** argv);

}  // namespace vesko
