#include <malloc.h>

#include <csignal>
#include <cstdio>

#include "main/entry.h"

int main(int argc, char** argv) {
  // A write to a vanished peer must fail as an error, not end the process.
  std::signal(SIGPIPE, SIG_IGN);
  // Large CDP replies (an accessibility tree is megabytes of small nodes) are
  // built and freed whole; without fast bins glibc frees them in half the
  // time, which is most of our own cost of an inspection.
  mallopt(M_MXFAST, 0);
  return vorn::start_runtime(argc, argv);
}
