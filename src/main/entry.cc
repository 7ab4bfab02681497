#include "main/entry.h"

#include <cstdio>
#include <exception>

#include "main/cli.h"
#include "support/async.h"
#include "support/error.h"

namespace vorn {

namespace {

awaitable<Status> async_main(int argc, char** argv) {
  // A refused command line, help and version end the process inside the parser.
  [[maybe_unused]] const Args args = parse_args(argc, argv);
  co_return Error("not implemented yet");
}

}  // namespace

int start_runtime(int argc, char** argv) {
  std::optional<asio::io_context> io;
  try {
    io.emplace(1);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Failed building the Runtime: %s\n", e.what());
    return 101;
  }
  std::optional<Status> result;
  asio::co_spawn(*io, async_main(argc, argv), [&](std::exception_ptr ep, Status s) {
    if (ep) {
      try {
        std::rethrow_exception(ep);
      } catch (const std::exception& e) {
        s = Error("internal error").caused_by(e.what());
      }
    }
    result = std::move(s);
  });
  io->run();
  if (!result || result->ok()) return 0;
  std::fputs(format_error_report(result->error()).c_str(), stderr);
  return 1;
}

}  // namespace vorn
