// A file written under a temporary name beside its destination and renamed over it only when
// complete, so that a failure or an interruption never leaves a half-written file (and the
// destination may be the file being read).
//
// Control thread. removePendingFiles() is the one call meant for a signal handler.
#pragma once

#include <string>

namespace quillfen::host {

class OutputFile {
public:
    // Creates the temporary file beside destination; check ok() and error().
    explicit OutputFile(std::string destination);
    // Removes the temporary file unless commit() succeeded.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    bool ok() const { return mError.empty(); }
    // One line naming the destination and the fault.
    const std::string& error() const { return mError; }
    const std::string& destination() const { return mDestination; }
    // Where to write until commit().
    const std::string& temporaryPath() const { return mTemporary; }
    // Writes bytes to the temporary file (replacing what it holds).
    bool write(const void* bytes, size_t size);
    // Renames the temporary file over the destination.
    bool commit();

    // Async-signal-safe: unlinks every temporary file not yet committed or removed.
    static void removePendingFiles();

private:
    std::string mDestination, mTemporary, mError;
    int mSlot = -1;
    bool mCommitted = false;
};

} // namespace quillfen::host
