// A file written beside its destination and put in its place only when complete, so that a
// failure or an interruption never leaves a half-written file (and the destination may be the
// file being read).
//
// The destination: a symbolic link is written through (its target is replaced, the link
// stays), except one of another user in a shared sticky folder such as /tmp; anything there that is
// not a regular file (a folder, a device, a FIFO, a socket) or that the user may not write is
// refused. A replaced file keeps its mode and owner. A file with other hard links, or whose owner
// cannot be kept, is rewritten in place at commit so that every name of it sees the new content:
// room for the whole content is reserved before the first byte changes, and the rewrite holds an
// exclusive flock on the file, so concurrent commits into it end as one of them whole; a signal
// that would end the command waits for the copy to finish (SIGKILL, which cannot wait, during
// the commit's copy is the one case that leaves it part-written).
//
// The unnamed kind is created without a name (O_TMPFILE) where the file system offers it, so
// that not even SIGKILL leaves anything behind, and gets its name at commit; elsewhere, and
// for the named kind (for writers that need a path), a hidden temporary name beside the
// destination, removed on failure and by removePendingFiles().
//
// Control thread. removePendingFiles() is the one call meant for a signal handler.
#pragma once

#include <sys/types.h>

#include <string>

namespace quillfen::host {

class OutputFile {
public:
    enum class Kind { Named, Unnamed };
    // Checks the destination and creates the file to write; check ok() and error().
    explicit OutputFile(std::string destination, Kind kind = Kind::Named);
    // Removes the file written unless commit() succeeded.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    bool ok() const { return mError.empty(); }
    // One line naming the destination and the fault.
    const std::string& error() const { return mError; }
    const std::string& destination() const { return mDestination; }
    // The folder the file goes to (that of a symbolic link's target).
    const std::string& folder() const { return mFolder; }
    // The named kind's temporary path (empty for a file without a name).
    const std::string& temporaryPath() const { return mTemporary; }
    // The file being written, open for reading and writing (the OutputFile's to close).
    int fd() const { return mFd; }
    // Writes bytes to the file (replacing what it holds).
    bool write(const void* bytes, size_t size);
    // Puts the file in the destination's place.
    bool commit();

    // Async-signal-safe: unlinks every temporary file not yet committed or removed.
    static void removePendingFiles();

private:
    bool replaceInPlace();
    // Reserves room for size bytes in fd's file without changing it: 0, or the errno.
    static int reserve(int fd, off_t size);
    bool linkInPlace();

    std::string mDestination, mTarget, mFolder, mTemporary, mError;
    int mFd = -1, mSlot = -1;
    bool mCommitted = false, mExists = false, mInPlace = false;
    mode_t mMode = 0;
    uid_t mOwner = 0;
    gid_t mGroup = 0;
};

} // namespace quillfen::host
