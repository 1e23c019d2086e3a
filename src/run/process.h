// The start and the end of every run: the error stop and the end sequence.
//
// run_to_end makes the process safe to run (standard descriptors 0-2 present, SIGPIPE
// ignored, SIGINT/SIGTERM/SIGHUP clean up and end by the same signal), takes the console
// flags, then calls run. When run returns, every channel is closed and committed (the normal
// end, status 0). When it raises, or that close does, the error stop, the only catcher of
// Error in the program, writes the report (console/report.h), abandons unfinished output
// (each failure of that close gets a report of its own, at the same location), waits for a
// key when standard input and output are both terminals, gives the cursor back, and returns
// the number of the last error reported as the exit status. Memory that the host refuses is
// error 7 "Out of memory" at the step where it happened.
#pragma once

namespace veskar {

int run_to_end(void (*run)());

}  // namespace veskar
