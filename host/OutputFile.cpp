#include "host/OutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace quillfen::host {
namespace {

// The temporary paths a signal handler may have to remove: fixed storage, claimed by slot.
constexpr int kSlots = 16;
constexpr size_t kPathCapacity = 4096;
char gPending[kSlots][kPathCapacity];
// 0 free, 1 being filled, 2 holding a path.
std::atomic<int> gSlotState[kSlots];

int claimSlot(const std::string& path) {
    if (path.size() >= kPathCapacity) return -1;
    for (int i = 0; i < kSlots; ++i) {
        int expected = 0;
        if (gSlotState[i].compare_exchange_strong(expected, 1)) {
            std::memcpy(gPending[i], path.c_str(), path.size() + 1);
            gSlotState[i].store(2);
            return i;
        }
    }
    return -1;
}

void releaseSlot(int slot) {
    if (slot >= 0) gSlotState[slot].store(0);
}

} // namespace

OutputFile::OutputFile(std::string destination) : mDestination(std::move(destination)) {
    namespace fs = std::filesystem;
    const fs::path target(mDestination);
    if (mDestination.empty() || !target.has_filename()) {
        mError = "'" + mDestination + "': not a file name";
        return;
    }
    fs::path folder = target.parent_path();
    if (folder.empty()) folder = ".";
    std::error_code ec;
    if (!fs::exists(folder, ec)) {
        mError = mDestination + ": the folder " + folder.string() + " does not exist";
        return;
    }
    if (!fs::is_directory(folder, ec)) {
        mError = mDestination + ": " + folder.string() + " is not a folder";
        return;
    }
    if (fs::is_directory(target, ec)) {
        mError = mDestination + ": is a folder";
        return;
    }
    std::string pattern = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    const int fd = mkstemp(pattern.data());
    if (fd < 0) {
        mError = mDestination + ": cannot create a file in " + folder.string() + " (" +
                 std::strerror(errno) + ")";
        return;
    }
    close(fd);
    mTemporary = pattern;
    mSlot = claimSlot(mTemporary);
}

OutputFile::~OutputFile() {
    if (!mTemporary.empty() && !mCommitted) unlink(mTemporary.c_str());
    releaseSlot(mSlot);
}

bool OutputFile::write(const void* bytes, size_t size) {
    if (!ok()) return false;
    const int fd = open(mTemporary.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    bool written = fd >= 0;
    const char* at = static_cast<const char*>(bytes);
    while (written && size > 0) {
        const ssize_t n = ::write(fd, at, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            written = false;
            break;
        }
        at += n;
        size -= size_t(n);
    }
    if (!written) mError = mDestination + ": cannot be written (" + std::strerror(errno) + ")";
    if (fd >= 0 && close(fd) != 0 && written) {
        mError = mDestination + ": cannot be written (" + std::strerror(errno) + ")";
        written = false;
    }
    return written;
}

bool OutputFile::commit() {
    if (!ok()) return false;
    // mkstemp makes the file private; give it the permissions a new file normally gets.
    const mode_t mask = umask(0);
    umask(mask);
    chmod(mTemporary.c_str(), 0666 & ~mask);
    if (std::rename(mTemporary.c_str(), mDestination.c_str()) != 0) {
        mError = mDestination + ": cannot be replaced (" + std::strerror(errno) + ")";
        return false;
    }
    mCommitted = true;
    releaseSlot(mSlot);
    mSlot = -1;
    return true;
}

void OutputFile::removePendingFiles() {
    for (int i = 0; i < kSlots; ++i)
        if (gSlotState[i].load() == 2) unlink(gPending[i]);
}

} // namespace quillfen::host
