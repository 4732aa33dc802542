// Tables of command lines a program must refuse, checked the same way everywhere: the exit
// status, one line on standard error that says what it must (and, quoting what it was given,
// holds no byte a terminal would act on), and no file left behind in the folder.
#pragma once

#include "support/ChildProcess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace quillfen::test {

struct Refusal {
    std::string what; // for the failure message
    std::vector<std::string> args;
    int status;
    std::string says; // part of the one line
};

inline std::set<std::string> namesIn(const std::filesystem::path& folder) {
    std::set<std::string> names;
    std::error_code ec;
    for (std::filesystem::recursive_directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec))
        names.insert(it->path().lexically_relative(folder).string());
    return names;
}

// run runs the program with the given arguments; folder is where it might leave a file.
template <typename Run>
void expectRefusals(const Run& run, const std::filesystem::path& folder,
                    const std::vector<Refusal>& refusals) {
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.what);
        const std::set<std::string> before = namesIn(folder);
        const ChildResult result = run(r.args);
        EXPECT_EQ(result.status, r.status) << result.err;
        EXPECT_NE(result.err.find(r.says), std::string::npos)
            << "expected: " << r.says << "\ngot: " << result.err;
        ASSERT_FALSE(result.err.empty());
        EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << "not one line: " << result.err;
        for (size_t i = 0; i + 1 < result.err.size(); ++i) {
            const auto c = static_cast<unsigned char>(result.err[i]);
            EXPECT_FALSE(c < 0x20 || c == 0x7F) << "control byte " << int(c) << ": " << result.err;
        }
        EXPECT_EQ(namesIn(folder), before) << "a file was left behind";
    }
}

} // namespace quillfen::test
