// The operator's cancel: Ctrl-C (SIGINT), SIGTERM, a closed terminal or ssh session (SIGHUP)
// and Ctrl-\ (SIGQUIT). The signals are blocked in every thread and taken by one watcher
// thread with sigwait. The first limits the library's calls to a cancel (a call waiting for
// the controller gives up within one wait slice, the abort and the close get one short
// attempt each); the second stops them (every call gives up at once and the port is
// released), so the run ends at once with its outcome. The run looks at the count at its
// own cancel points.
//
// SIGUSR1 and SIGUSR2 carry no request kestrel knows: they are taken and ignored, so a stray
// one neither kills a download half-way (leaving the controller in download mode) nor
// cancels it.
#pragma once

// Blocks the signals and starts the watcher. Call before any other thread exists.
void WatchCancelSignals();

// Cancel signals taken so far.
int CancelSignalCount();
