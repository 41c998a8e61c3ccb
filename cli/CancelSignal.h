// The operator's cancel: Ctrl-C (SIGINT) or SIGTERM. Both signals are blocked in every
// thread and taken by one watcher thread with sigwait, so no call of the run is ever
// interrupted (a datagram or a file read is never cut in two) and a second Ctrl-C only
// counts again. The run looks at the count at its own cancel points.
#pragma once

// Blocks the signals and starts the watcher. Call before any other thread exists.
void WatchCancelSignals();

// Signals taken so far.
int CancelSignalCount();
