// Programs run from a test as a user runs them: the arguments, standard input from a pipe (or
// nothing), standard output and error captured, the exit status; or on a pseudo-terminal of a
// given size, with everything the terminal was sent.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace quillfen::test {

struct ChildResult {
    int status = -1; // the exit status, or 128 + the signal that ended the program
    std::string out, err;
};

struct ChildOptions {
    // Written to the program's standard input through a pipe (a pipe, not a file: the
    // program cannot seek in it); standard input is /dev/null when absent.
    const std::string* input = nullptr;
    // Run in the child before the program (limits, another user).
    std::function<void()> setup;
};

// Runs argv (argv[0] a path, or a program found on PATH) to its end.
ChildResult runChild(const std::vector<std::string>& argv, const ChildOptions& options = {});

// Starts argv with standard input and output on /dev/null and standard error into errPath;
// waitChild() gives its status.
pid_t startChild(const std::vector<std::string>& argv, const std::string& errPath,
                 const std::function<void()>& setup = {});
int waitChild(pid_t pid);

// A program that runs beside the test (a server, a host), its standard output and error into a
// file; stopped with the object, and with the test's process if that ends first.
class BackgroundChild {
public:
    BackgroundChild(const std::vector<std::string>& argv, const std::string& output);
    ~BackgroundChild() { stop(); }
    BackgroundChild(const BackgroundChild&) = delete;
    BackgroundChild& operator=(const BackgroundChild&) = delete;
    // False when the program could not be started.
    bool running() const { return mPid > 0; }
    // SIGTERM, then SIGKILL after two seconds; the exit status (128 + signal when killed).
    int stop();

private:
    pid_t mPid = -1;
};

// Runs argv on a new pseudo-terminal of columns × rows to its end: what it showed there (its
// standard output and error both) and its status.
ChildResult runOnTerminal(const std::vector<std::string>& argv, int columns = 80, int rows = 24);

} // namespace quillfen::test
