/*
 * Creates unnamed scratch files and copies between descriptors. createScratchFile opens the
 * scratch folder with O_TMPFILE and falls back to a named mkostemp file that is unlinked at once.
 * copyAll streams through one fixed buffer.
 */
#include "host/ScratchFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace quillfen::host {
namespace {

// One MiB (2^20 bytes), allocated afresh on each copyAll call.
constexpr size_t kCopyBuffer = size_t(1) << 20;

} // namespace

std::string scratchFolder() {
    const char* folder = std::getenv("TMPDIR");
    return folder && *folder ? folder : "/tmp";
}

int createScratchFile(std::string& error) {
    const std::string folder = scratchFolder();
    int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    // Only errors saying the folder's file system lacks unnamed files take the fallback; any other
    // error, such as a missing folder, is reported as it stands.
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        // No unnamed files here: a named one, unlinked at once.
        std::string name = folder + "/quillfen-XXXXXX";
        fd = mkostemp(name.data(), O_CLOEXEC);
        if (fd >= 0) unlink(name.c_str());
    }
    if (fd < 0)
        error = "a temporary file cannot be created in " + folder + " (" + std::strerror(errno) +
                "; TMPDIR chooses the folder)";
    return fd;
}

bool copyAll(int from, int to, bool& readFailed) {
    const std::unique_ptr<char[]> buffer(new char[kCopyBuffer]);
    while (true) {
        const ssize_t n = ::read(from, buffer.get(), kCopyBuffer);
        if (n < 0 && errno == EINTR) continue;
        // A zero read is end of input and the only way to succeed; readFailed is true only after a
        // read error.
        if (n <= 0) {
            readFailed = n < 0;
            return n == 0;
        }
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(to, buffer.get() + done, size_t(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                if (w == 0) errno = EIO;
                readFailed = false;
                return false;
            }
            done += w;
        }
    }
}

} // namespace quillfen::host
