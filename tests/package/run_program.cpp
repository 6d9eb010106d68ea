/*
 * Builds one shell line from a folder, an environment change, a program and its arguments, runs it
 * to its end and returns the exit status with the text written. Output passes through two fixed
 * file names in the scratch folder, so runs that share one must not overlap.
 */
#include "run_program.h"

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace zox::package_testing {

namespace {

std::string slurp(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

}  // namespace

std::string quoted(const std::string& text) {
    std::string q = "'";
    for (char c : text) {
        // Single quotes can't hold a single quote, so it closes them, adds an escaped one and
        // reopens them: it's becomes 'it'\''s'.
        if (c == '\'') q += "'\\''";
        else q += c;
    }
    return q + "'";
}

ProgramRun run_in(const std::filesystem::path& cwd, const std::filesystem::path& program, const std::string& args,
                  const std::filesystem::path& scratch, const std::string& env) {
    const std::filesystem::path out = scratch / "program.out", err = scratch / "program.err";
    const std::string command = "cd " + quoted(cwd.string()) + " && env " + env + " " + quoted(program.string()) + " " +
                                args + " </dev/null >" + quoted(out.string()) + " 2>" + quoted(err.string());
    const int rc = std::system(command.c_str());
    ProgramRun r;
    // Signal 11 comes back as 139; if no child could be started, status stays -1.
    if (rc != -1) r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : 128 + WTERMSIG(rc);
    r.out = slurp(out);
    r.err = slurp(err);
    return r;
}

}  // namespace zox::package_testing
