#include <csignal>
#include <cstdio>

#include "main/entry.h"

int main(int argc, char** argv) {
  // A write to a vanished peer must fail as an error, not end the process.
  std::signal(SIGPIPE, SIG_IGN);
  return vorn::start_runtime(argc, argv);
}
