#include "host/OutputFile.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>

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

// Signals held back while a temporary file exists on disk but its path is not yet in a slot,
// so that an interruption then cannot leave it behind.
class SignalsHeld {
public:
    SignalsHeld() {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, &mBefore);
    }
    ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &mBefore, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t mBefore;
};

void releaseSlot(int& slot) {
    if (slot >= 0) gSlotState[slot].store(0);
    slot = -1;
}

std::string reason(int error) {
    return std::strerror(error);
}

const char* kindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "is a folder";
    if (S_ISCHR(mode)) return "is a character device, not a file";
    if (S_ISBLK(mode)) return "is a block device, not a file";
    if (S_ISFIFO(mode)) return "is a named pipe (FIFO), not a file";
    if (S_ISSOCK(mode)) return "is a socket, not a file";
    return "is not a regular file";
}

// A hidden name beside name in folder, six random characters at its end, no longer than the
// folder's longest name.
std::string temporaryName(const std::string& folder, const std::string& name,
                          const std::string& suffix) {
    long longest = pathconf(folder.c_str(), _PC_NAME_MAX);
    if (longest <= 0) longest = NAME_MAX;
    std::string base = "." + name;
    const size_t room = size_t(longest) - suffix.size();
    if (base.size() > room) base.resize(room);
    return (std::filesystem::path(folder) / (base + suffix)).string();
}

std::string randomSuffix() {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device device;
    std::string s = ".";
    for (int i = 0; i < 6; ++i)
        s += kLetters[device() % (sizeof kLetters - 1)];
    return s;
}

} // namespace

OutputFile::OutputFile(std::string destination, Kind kind) : mDestination(std::move(destination)) {
    namespace fs = std::filesystem;
    if (mDestination.empty() || !fs::path(mDestination).has_filename()) {
        mError = "'" + mDestination + "': not a file name";
        return;
    }
    // A symbolic link is written through: follow it, dangling or not, to the path it names.
    mTarget = mDestination;
    struct stat st {};
    for (int links = 0; lstat(mTarget.c_str(), &st) == 0 && S_ISLNK(st.st_mode); ++links) {
        // In a shared folder (sticky and writable by all, as /tmp is) a link is followed only
        // where the kernel's protected-symlinks rule would follow it: the link belongs to the
        // folder's owner or to us. Otherwise another user may have planted it there to have
        // us replace a file of ours that it names.
        const fs::path linkFolder =
            fs::path(mTarget).has_parent_path() ? fs::path(mTarget).parent_path() : fs::path(".");
        struct stat shared {};
        if (stat(linkFolder.c_str(), &shared) == 0 && (shared.st_mode & S_ISVTX) &&
            (shared.st_mode & S_IWOTH) && st.st_uid != shared.st_uid && st.st_uid != geteuid()) {
            mError = mDestination + ": a symbolic link of another user (uid " +
                     std::to_string(st.st_uid) + ") in the shared folder " + linkFolder.string() +
                     " (sticky, writable by all); not followed";
            return;
        }
        char named[PATH_MAX];
        const ssize_t n = readlink(mTarget.c_str(), named, sizeof named - 1);
        if (links == 40 || n < 0) {
            mError = mDestination + ": " +
                     (links == 40 ? "a loop of symbolic links"
                                  : "cannot be followed (" + reason(errno) + ")");
            return;
        }
        const fs::path next(std::string(named, size_t(n)));
        mTarget =
            next.is_absolute() ? next.string() : (fs::path(mTarget).parent_path() / next).string();
    }
    fs::path folder = fs::path(mTarget).parent_path();
    if (folder.empty()) folder = ".";
    mFolder = folder.string();
    struct stat folderStat {};
    if (stat(mFolder.c_str(), &folderStat) != 0) {
        mError =
            mDestination + ": the folder " + mFolder +
            (errno == ENOENT ? " does not exist" : " cannot be reached (" + reason(errno) + ")");
        return;
    }
    if (!S_ISDIR(folderStat.st_mode)) {
        mError = mDestination + ": " + mFolder + " is not a folder";
        return;
    }
    if (stat(mTarget.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) {
            mError = mDestination + ": " + kindOf(st.st_mode);
            return;
        }
        if (access(mTarget.c_str(), W_OK) != 0) {
            mError = mDestination + ": " +
                     (errno == EACCES ? "you may not write it (" : "cannot be written (") +
                     reason(errno) + ")";
            return;
        }
        mExists = true;
        mMode = st.st_mode & 07777;
        mOwner = st.st_uid;
        mGroup = st.st_gid;
        mInPlace = st.st_nlink > 1;
    }

    if (kind == Kind::Unnamed) {
        mFd = open(mFolder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
        if (mFd < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            mError =
                mDestination + ": cannot create a file in " + mFolder + " (" + reason(errno) + ")";
            return;
        }
    }
    if (mFd < 0) {
        std::string pattern =
            temporaryName(mFolder, fs::path(mTarget).filename().string(), ".XXXXXX");
        const SignalsHeld held;
        mFd = mkostemp(pattern.data(), O_CLOEXEC);
        if (mFd < 0) {
            mError =
                mDestination + ": cannot create a file in " + mFolder + " (" + reason(errno) + ")";
            return;
        }
        mSlot = claimSlot(pattern);
        mTemporary = std::move(pattern);
    }
}

OutputFile::~OutputFile() {
    if (!mTemporary.empty() && !mCommitted) unlink(mTemporary.c_str());
    releaseSlot(mSlot);
    if (mFd >= 0) close(mFd);
}

bool OutputFile::write(const void* bytes, size_t size) {
    if (!ok()) return false;
    bool written = ftruncate(mFd, 0) == 0;
    const char* at = static_cast<const char*>(bytes);
    off_t offset = 0;
    while (written && size > 0) {
        const ssize_t n = pwrite(mFd, at, size, offset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            written = false;
            break;
        }
        at += n;
        offset += n;
        size -= size_t(n);
    }
    if (!written) mError = mDestination + ": cannot be written (" + reason(errno) + ")";
    return written;
}

bool OutputFile::replaceInPlace() {
    // Every hard link names the same inode: write the content into it, keeping its owner,
    // mode and links. Nothing of the old content changes until room for the whole new one is
    // reserved, so a full disk leaves the file as it was.
    const int to = open(mTarget.c_str(), O_WRONLY | O_CLOEXEC);
    if (to < 0) {
        mError = mDestination + ": cannot be replaced (" + reason(errno) + ")";
        return false;
    }
    // One rewrite at a time: renders into the same file wait for each other here, so that
    // the file ends as one whole render, never pieces of several.
    int failed = 0;
    while (flock(to, LOCK_EX) != 0)
        if (errno != EINTR) {
            failed = errno;
            break;
        }
    // A writer given the temporary path may have put a new file there: read it by name.
    const int content = mTemporary.empty() ? mFd : open(mTemporary.c_str(), O_RDONLY | O_CLOEXEC);
    const off_t size = content >= 0 ? lseek(content, 0, SEEK_END) : -1;
    if (!failed && size < 0) failed = errno ? errno : EIO;
    if (!failed) failed = reserve(to, size);
    if (failed) {
        if (content >= 0 && content != mFd) close(content);
        close(to);
        mError = mDestination + ": cannot be replaced (" + reason(failed) + "); it is unchanged";
        return false;
    }
    off_t from = 0;
    bool copied = true;
    {
        // From the first byte changed to the last, an interrupting signal (INT, TERM, HUP)
        // waits: it ends the command once every name holds the whole new file.
        const SignalsHeld held;
        while (copied && from < size) {
            const ssize_t n = sendfile(to, content, &from, size_t(size - from));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) copied = false;
        }
        failed = copied ? 0 : (errno ? errno : EIO);
        if (!failed && ftruncate(to, size) != 0) failed = errno;
    }
    if (content >= 0 && content != mFd) close(content);
    if (close(to) != 0 && !failed) failed = errno;
    if (failed) {
        mError = mDestination + ": cannot be replaced (" + reason(failed) + ")";
        return false;
    }
    return true;
}

int OutputFile::reserve(int fd, off_t size) {
    if (fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, size) == 0) return 0;
    if (errno != EOPNOTSUPP && errno != ENOSYS) return errno;
    // A file system that cannot reserve: the room it says it has must do.
    struct stat st {};
    struct statvfs vfs {};
    if (fstat(fd, &st) != 0 || fstatvfs(fd, &vfs) != 0) return errno;
    const off_t held = off_t(st.st_blocks) * 512;
    const auto room = static_cast<unsigned long long>(vfs.f_bavail) * vfs.f_frsize;
    return size <= held || static_cast<unsigned long long>(size - held) <= room ? 0 : ENOSPC;
}

bool OutputFile::linkInPlace() {
    // A file without a name gets one: at the target when nothing is there, else beside it
    // first and then renamed over it (a link never replaces a name).
    const std::string fdPath = "/proc/self/fd/" + std::to_string(mFd);
    const auto link = [&](const std::string& to) {
        if (linkat(mFd, "", AT_FDCWD, to.c_str(), AT_EMPTY_PATH) == 0) return 0;
        if (errno == EEXIST) return EEXIST;
        return linkat(AT_FDCWD, fdPath.c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW) == 0
                   ? 0
                   : errno;
    };
    int failed = mExists ? EEXIST : link(mTarget);
    if (failed == 0) return true;
    if (failed == EEXIST) {
        const std::string name = std::filesystem::path(mTarget).filename().string();
        for (int attempt = 0; attempt < 8 && failed == EEXIST; ++attempt) {
            const std::string beside = temporaryName(mFolder, name, randomSuffix());
            const SignalsHeld held;
            failed = link(beside);
            if (failed) continue;
            mSlot = claimSlot(beside);
            if (std::rename(beside.c_str(), mTarget.c_str()) != 0) {
                failed = errno;
                unlink(beside.c_str());
            }
            releaseSlot(mSlot);
        }
    }
    if (failed == 0) return true;
    mError = mDestination + ": cannot be put in place (" + reason(failed) + ")";
    return false;
}

bool OutputFile::commit() {
    if (!ok()) return false;
    // The mode and owner of the file replaced, or those a new file normally gets. A writer
    // given the temporary path may have put a new file there, so the named kind goes by name.
    const bool named = !mTemporary.empty();
    const mode_t mask = umask(0);
    umask(mask);
    const mode_t mode = mExists ? mMode : 0666 & ~mask;
    if (named ? chmod(mTemporary.c_str(), mode) : fchmod(mFd, mode)) {
        mError = mDestination + ": cannot be written (" + reason(errno) + ")";
        return false;
    }
    // Only root may give a file away: otherwise the owner is kept by rewriting in place.
    if (mExists && !mInPlace && (mOwner != geteuid() || mGroup != getegid()) &&
        (named ? chown(mTemporary.c_str(), mOwner, mGroup) : fchown(mFd, mOwner, mGroup)) != 0)
        mInPlace = true;
    if (mInPlace) {
        if (!replaceInPlace()) return false;
    } else if (!named) {
        if (!linkInPlace()) return false;
    } else if (std::rename(mTemporary.c_str(), mTarget.c_str()) != 0) {
        mError = mDestination + ": cannot be replaced (" + reason(errno) + ")";
        return false;
    }
    if (mInPlace && named) unlink(mTemporary.c_str());
    mCommitted = true;
    releaseSlot(mSlot);
    return true;
}

void OutputFile::removePendingFiles() {
    for (int i = 0; i < kSlots; ++i)
        if (gSlotState[i].load() == 2) unlink(gPending[i]);
}

} // namespace quillfen::host
