// Veskar: writes the board's file-area bulletin. Ignores its arguments, save a command line of
// exactly --help or --version; see README.md.
#include <string_view>
#include <vector>

#include "run/command_line.h"
#include "run/process.h"
#include "run/statistics_run.h"

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  if (const auto answer = veskar::answer_for(args)) return veskar::print_answer(*answer);
  return veskar::run_to_end(&veskar::statistics_run);
}
