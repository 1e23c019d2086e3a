// The start and the end of every run: the process made safe, the error stop and the end
// sequence. run_to_end takes a Run, the process seam and the run's steps, and gives the exit
// status: 0 for a normal end, else the number of the last error reported. It never raises: the
// error stop is the only catcher of Error in the program.
#pragma once

namespace veskar {

class ProcessHost;  // run/process_host.h
struct Run;         // run/run.h

// run: made with the seams it calls, reset first; process: the process seam
// (run/process_host.h), also for the signal handlers; steps: what the run does.
//
// First the process is made safe to run: a standard descriptor (0, 1, 2) that the process was
// started without is opened on the null device, in number order, so that no file of the run
// takes its number; SIGPIPE and SIGXFSZ are ignored (a file-size limit is then the disk full);
// every other signal that ends a process by default (SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1,
// SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGPOLL, SIGPWR) gets a handler that removes
// the run's temporary files (files/channels.h), gives the terminal back (console/terminal.h)
// and ends the process by the same signal's default action, with a core dump where it makes
// one, one clean-up at a time. The faults of the program itself (SIGSEGV, SIGBUS, SIGABRT,
// SIGFPE, SIGILL) are left to their defaults and the sanitizers. SIGTSTP gives the terminal
// back before the stop, and SIGCONT sets it again. A signal that the process was started with
// ignored stays ignored.
//
// Then the console is started and steps called. When they return, every channel is closed and
// committed (the normal end, status 0), and the run's warnings are written. When they raise, or
// that close does, the error stop writes the report of the location of the run's failing step
// (run/steps.h), abandons unfinished output (each failure of that gets a report of its own, at
// the same location), waits for a key when standard input and output are both terminals, gives
// the cursor back, and returns the number of the last error reported as the exit status.
// Memory that the host refuses is error 7 "Out of memory" at the step where it happened.
int run_to_end(Run& run, ProcessHost& process, void (*steps)(Run&));

// SIGPIPE and SIGXFSZ ignored, so that a write whose reader has gone, or that passes the
// file-size limit, fails with EPIPE or EFBIG for the writer to report, where the signal would
// end the process with nothing said. run_to_end does this as it makes the process safe; an
// answer to the command line, which is no run, does it alone before it writes.
void ignore_write_signals(ProcessHost& process);

// Memory that the host refuses, from the call on: made before anything else of the process
// takes memory, in the thread that then runs run_to_end. It holds back 64 KiB for the error
// stop, which the run's thread gives back at its first refusal, so that the refusal reaches
// the error stop as error 7 and its report has room. Where even that is not enough (the
// memory for the exception or for the report cannot be had, or the 64 KiB could not be held
// back at all), the run's temporary files are removed, the terminal is given back, standard
// output has CR LF "Out of memory" CR LF and standard error one line, and the process ends
// with status 7. An end of the process by std::terminate with no memory refused is left to
// the default, which aborts.
void guard_memory();

}  // namespace veskar
