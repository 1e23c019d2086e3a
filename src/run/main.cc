// Veskar: writes the board's file-area bulletin. Takes no arguments; see README.md.
#include "run/process.h"
#include "run/statistics_run.h"

int main() {
  return veskar::run_to_end(&veskar::statistics_run);
}
