// The programs' command lines: options alone ("--mute", "-h") and options with a value,
// written "--data DIR" or "--data=DIR". The scanner hands them over one at a time in the
// order given; the program reads the value and may stop early (for --help).
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace zox {

class OptionScanner {
public:
    // `flags` take no value, `with_value` take one; both are full names ("--data").
    OptionScanner(const std::vector<std::string>& args, std::initializer_list<std::string_view> flags,
                  std::initializer_list<std::string_view> with_value);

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

}  // namespace zox
