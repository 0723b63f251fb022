#pragma once
// Standard input, output and error as the process finds them at start: a
// service wrapper may have closed them, and output may go to a pipe whose
// reader is gone.

namespace platform {

// Called first thing, before anything is written or opened. A closed
// descriptor 0, 1 or 2 gets the null device, so that no file or socket
// opened later takes its number and receives log lines; a write to a pipe
// whose reader has gone then fails, and the failure is ignored, instead of
// ending the process.
void PrepareStandardStreams();

}  // namespace platform
