// The programs' command lines: options alone ("--mute", "-h") and options with a value,
// written "--data DIR" or "--data=DIR". The scanner hands them over one at a time in the
// order given; parse_command_line() adds --help, -h and --version, which end the scan.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zox {

class OptionScanner {
public:
    // `flags` take no value, `with_value` take one; both are full names ("--data").
    OptionScanner(const std::vector<std::string>& args, std::vector<std::string_view> flags,
                  std::vector<std::string_view> with_value);

    // Moves to the next option. False at the end of the line or on a mistake in it: then
    // error() says what was wrong, in one line ("unknown option '--x'", "unexpected argument
    // 'x'", "option '--data' needs a value"), and is empty at a clean end.
    bool next();
    const std::string& name() const { return name_; }
    // The option's value, never empty; empty for a flag.
    const std::string& value() const { return value_; }
    const std::string& error() const { return error_; }

private:
    const std::vector<std::string>& args_;
    std::vector<std::string_view> flags_, with_value_;
    size_t at_ = 0;
    std::string name_, value_, error_;
};

struct CommandLineEnd {
    enum Kind { Run, Help, Version, Error };
};

// What a program's command line asks for: a run with its options, the help text, the
// version line, or nothing but an error.
template <class Options>
struct ParsedCommandLine : CommandLineEnd {
    Kind kind = Run;
    Options options;
    std::string error;  // for Error: what was wrong, one line
};

// Reads one option: an error message, empty when the option is fine.
using TakeOption = std::function<std::string(const std::string& name, const std::string& value)>;

// Scans `args`: "--help" or "-h" ends it with Help, "--version" with Version; every other
// option of `flags` or `with_value` goes to `take`, in the order given. Else Run, or Error
// with `error` set.
CommandLineEnd::Kind scan_command_line(const std::vector<std::string>& args, std::vector<std::string_view> flags,
                                       std::vector<std::string_view> with_value, const TakeOption& take,
                                       std::string& error);

// The same into a program's options: `take(options, name, value)` reads one option.
template <class Options>
ParsedCommandLine<Options> parse_command_line(
    const std::vector<std::string>& args, std::vector<std::string_view> flags, std::vector<std::string_view> with_value,
    const std::function<std::string(Options&, const std::string& name, const std::string& value)>& take) {
    ParsedCommandLine<Options> r;
    r.kind = scan_command_line(
        args, std::move(flags), std::move(with_value),
        [&](const std::string& name, const std::string& value) { return take(r.options, name, value); }, r.error);
    return r;
}

}  // namespace zox
