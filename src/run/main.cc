// Veskar: writes the board's file-area bulletin. Ignores its arguments, save a command line of
// exactly --help or --version; see README.md.
#include <memory>
#include <string_view>
#include <vector>

#include "console/terminal.h"
#include "files/host.h"
#include "run/command_line.h"
#include "run/process.h"
#include "run/process_host.h"
#include "run/run.h"
#include "run/statistics_run.h"

namespace {

// Made before every other static object of the program, some of which take memory, so that a
// refusal at any of them ends as run/process.h says.
struct MemoryGuard {
  MemoryGuard() { veskar::guard_memory(); }
};
[[gnu::init_priority(101)]] const MemoryGuard memory_guard;

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  const std::unique_ptr<veskar::Host> host = veskar::make_posix_host();
  if (const auto answer = veskar::answer_for(args))
    return veskar::print_answer(*host, *veskar::make_posix_process_host(), *answer);
  // Never destroyed: the signal handlers reach these two until the process has ended.
  veskar::Terminal& terminal = *veskar::make_posix_terminal().release();
  veskar::ProcessHost& process = *veskar::make_posix_process_host().release();
  veskar::Run run(*host, terminal, {.how = veskar::ReadAheadMode::How::kByCores});
  return veskar::run_to_end(run, process, &veskar::statistics_run);
}
