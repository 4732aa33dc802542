/*
 * Runs programs from tests in forked children. runChild feeds an optional input string and
 * captures standard output and error through pipes until both close. startChild launches a program
 * with its errors sent to a file, for a later waitChild. BackgroundChild keeps a program running
 * until stop or destruction, and runOnTerminal captures everything a program writes to a
 * pseudo-terminal. Each path builds a null-terminated argv from the strings, forks, sets up the
 * child's standard descriptors and execs, and the child exits with 127 when exec fails.
 */
#include "support/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace quillfen::test {
namespace {

// The pointers refer into the strings held by args, so args must outlive every use of the result;
// the trailing null ends the list as execvp requires.
std::vector<char*> argvOf(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    return argv;
}

// Keeps only 0, 1 and 2 open in the child: the test's own descriptors are none of its business.
void closeOthers() {
    for (int fd = 3; fd < 1024; ++fd)
        close(fd);
}

} // namespace

int waitChild(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    // A normal exit gives its code; a child ended by SIGKILL (9) gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

ChildResult runChild(const std::vector<std::string>& args, const ChildOptions& options) {
    ChildResult result;
    int in[2] = {-1, -1}, out[2], err[2];
    if ((options.input && pipe2(in, O_CLOEXEC) != 0) || pipe2(out, O_CLOEXEC) != 0 ||
        pipe2(err, O_CLOEXEC) != 0)
        return result;
    std::vector<char*> argv = argvOf(args);
    const pid_t pid = fork();
    if (pid < 0) return result;
    if (pid == 0) {
        if (options.setup) options.setup();
        const int stdinFd = options.input ? in[0] : open("/dev/null", O_RDONLY);
        dup2(stdinFd, 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        closeOthers();
        execvp(argv[0], argv.data());
        _exit(127);
    }
    // The parent drops its copies of the write ends; otherwise reads would never see end of file
    // after the child exits.
    close(out[1]);
    close(err[1]);
    if (options.input) close(in[0]);
    // Feeds the input and drains both outputs together, so that no pipe fills and stalls.
    size_t written = 0;
    int toChild = options.input ? in[1] : -1;
    // Empty input is closed at once, so the child reads end of file instead of waiting.
    if (toChild >= 0 && options.input->empty()) {
        close(toChild);
        toChild = -1;
    }
    std::string* sinks[2] = {&result.out, &result.err};
    int from[2] = {out[0], err[0]};
    // Ignoring SIGPIPE for the whole test process turns a write to a child that stopped reading
    // into an error (w < 0), which closes the input pipe instead of killing the test.
    signal(SIGPIPE, SIG_IGN);
    while (from[0] >= 0 || from[1] >= 0) {
        pollfd fds[3];
        nfds_t n = 0;
        for (int k = 0; k < 2; ++k)
            if (from[k] >= 0) fds[n++] = {from[k], POLLIN, 0};
        if (toChild >= 0) fds[n++] = {toChild, POLLOUT, 0};
        if (poll(fds, n, -1) < 0 && errno != EINTR) break;
        for (nfds_t i = 0; i < n; ++i) {
            if (!fds[i].revents) continue;
            if (fds[i].fd == toChild) {
                const ssize_t w = write(toChild, options.input->data() + written,
                                        options.input->size() - written);
                if (w > 0) written += size_t(w);
                if (w < 0 || written == options.input->size()) {
                    close(toChild);
                    toChild = -1;
                }
                continue;
            }
            for (int k = 0; k < 2; ++k) {
                if (fds[i].fd != from[k]) continue;
                char buffer[65536];
                const ssize_t r = read(from[k], buffer, sizeof buffer);
                if (r > 0) {
                    sinks[k]->append(buffer, size_t(r));
                } else if (r == 0 || errno != EINTR) {
                    close(from[k]);
                    from[k] = -1;
                }
            }
        }
    }
    if (toChild >= 0) close(toChild);
    result.status = waitChild(pid);
    return result;
}

pid_t startChild(const std::vector<std::string>& args, const std::string& errPath,
                 const std::function<void()>& setup) {
    std::vector<char*> argv = argvOf(args);
    const pid_t pid = fork();
    if (pid == 0) {
        if (setup) setup();
        const int null = open("/dev/null", O_RDWR);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(null, 0);
        dup2(null, 1);
        dup2(err, 2);
        closeOthers();
        execvp(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

BackgroundChild::BackgroundChild(const std::vector<std::string>& args, const std::string& output) {
    std::vector<char*> argv = argvOf(args);
    // A pipe that closes on exec: a byte from it means the program did not start.
    int started[2];
    if (pipe2(started, O_CLOEXEC) != 0) return;
    // Recording the test's pid lets the child notice a parent that died before PR_SET_PDEATHSIG
    // took effect: getppid then no longer matches and the child exits.
    const pid_t test = getpid();
    mPid = fork();
    if (mPid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != test) _exit(127);
        const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
        const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (in >= 0 && out >= 0) {
            dup2(in, 0);
            dup2(out, 1);
            dup2(out, 2);
            execvp(argv[0], argv.data());
        }
        const char failed = 1;
        (void)!write(started[1], &failed, 1);
        _exit(127);
    }
    close(started[1]);
    char failed = 0;
    // A successful exec closes the write end through O_CLOEXEC, so read returns 0. A byte means
    // the child failed; it is then reaped and running() is false.
    if (mPid > 0 && read(started[0], &failed, 1) == 1) {
        waitpid(mPid, nullptr, 0);
        mPid = -1;
    }
    close(started[0]);
}

int BackgroundChild::stop() {
    if (mPid <= 0) return -1;
    kill(mPid, SIGTERM);
    int status = 0;
    // Polls up to 200 times at 10 ms, about two seconds, before escalating to SIGKILL.
    for (int i = 0; i < 200 && waitpid(mPid, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (waitpid(mPid, &status, WNOHANG) == 0) {
        kill(mPid, SIGKILL);
        waitpid(mPid, &status, 0);
    }
    mPid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

ChildResult runOnTerminal(const std::vector<std::string>& args, int columns, int rows) {
    ChildResult result;
    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    std::vector<char*> argv = argvOf(args);
    int terminal = -1;
    const pid_t pid = forkpty(&terminal, nullptr, nullptr, &size);
    if (pid < 0) return result;
    if (pid == 0) {
        closeOthers();
        execvp(argv[0], argv.data());
        _exit(127);
    }
    char buffer[4096];
    ssize_t n;
    // The terminal's end reads EIO once the program and its children have closed it.
    while ((n = read(terminal, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0) result.out.append(buffer, size_t(n));
    close(terminal);
    result.status = waitChild(pid);
    return result;
}

} // namespace quillfen::test
