// Running the built or installed programs as a user would, and reading what they said.
#pragma once

#include <filesystem>
#include <string>

namespace zox::package_testing {

struct ProgramRun {
    int status = -1;  // the exit status, or 128 + the signal
    std::string out, err;
};

// Runs `program` with `args` (already quoted for the shell) in the folder `cwd`, with the
// environment changed by `env` (assignments for env(1), already quoted; may be empty).
// Standard output and error are kept in files under `scratch`.
ProgramRun run_in(const std::filesystem::path& cwd, const std::filesystem::path& program, const std::string& args,
                  const std::filesystem::path& scratch, const std::string& env = "");

// `text` quoted for the shell.
std::string quoted(const std::string& text);

}  // namespace zox::package_testing
