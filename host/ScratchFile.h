// Files that hold data for the length of a command and vanish with it: an input that arrives
// through a pipe is copied into one so that any reader can seek in it, and an output meant
// for a pipe is written into one first. They live in $TMPDIR (else /tmp), with no name where
// the file system allows it, so that nothing is left behind even when the process is killed.
// Control thread.
#pragma once

#include <string>

namespace quillfen::host {

// The folder scratch files go to: $TMPDIR when set and not empty, else /tmp.
std::string scratchFolder();
// A new scratch file, open for reading and writing (the caller closes it); -1 with a message
// naming the folder and the reason.
int createScratchFile(std::string& error);
// Copies everything from one descriptor to another, through a buffer of a fixed size (the
// memory used does not grow with the data). False with errno of the failed call;
// readFailed says which side failed.
bool copyAll(int from, int to, bool& readFailed);

} // namespace quillfen::host
