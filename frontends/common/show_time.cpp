/*
 * Reads a viewer's text into a ShowTime, resolves that to nanoseconds and prints nanoseconds back
 * as text, all in integer arithmetic. Parsing needs no scene table: a name is carried unchecked in
 * the ShowTime until resolve_show_time looks it up. The parser and the resolver write the error
 * only when they return nothing.
 */
#include "frontends/common/show_time.h"

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstdio>

namespace zox {

namespace {

constexpr int64_t kSecond = 1'000'000'000;
constexpr int64_t kMaxSeconds = 1'000'000;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// "12", "12.5", ".5", "12.": whole seconds up to kMaxSeconds and up to nine decimals.
std::optional<int64_t> parse_seconds(std::string_view t) {
    const size_t dot = t.find('.');
    const std::string_view whole = t.substr(0, dot);
    const std::string_view frac = dot == std::string_view::npos ? std::string_view{} : t.substr(dot + 1);
    if (whole.empty() && frac.empty()) return std::nullopt;
    // Seven digits are enough for kMaxSeconds and keep s far from overflow; with nine decimals
    // scale ends at 1, a whole nanosecond. Leading zeros count too, so "00000095" is refused.
    if (whole.size() > 7 || frac.size() > 9) return std::nullopt;
    int64_t s = 0;
    for (char c : whole) {
        if (!is_digit(c)) return std::nullopt;
        s = s * 10 + (c - '0');
    }
    int64_t ns = 0, scale = kSecond;
    for (char c : frac) {
        if (!is_digit(c)) return std::nullopt;
        scale /= 10;
        // For "95.5" scale has dropped to 100,000,000 here, so the 5 adds 500,000,000 ns.
        ns += (c - '0') * scale;
    }
    if (s > kMaxSeconds || (s == kMaxSeconds && ns > 0)) return std::nullopt;
    return s * kSecond + ns;
}

bool is_name(std::string_view t) {
    if (t.empty() || !(t[0] >= 'a' && t[0] <= 'z')) return false;
    for (char c : t)
        if (!((c >= 'a' && c <= 'z') || is_digit(c) || c == '_')) return false;
    return true;
}

}  // namespace

std::optional<ShowTime> parse_show_time(std::string_view text, std::string& error) {
    const std::string quoted = "'" + std::string(text) + "'";
    // A name starts with a letter and a time with a digit or a dot, so trying names first takes no
    // valid time away.
    if (is_name(text)) return ShowTime{0, std::string(text)};
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos) {
        if (auto ns = parse_seconds(text)) return ShowTime{*ns, {}};
        error = "a time is seconds (95.5), minutes and seconds (1:35) or a scene's name, not " + quoted;
        return std::nullopt;
    }
    const std::string_view minutes = text.substr(0, colon), seconds = text.substr(colon + 1);
    int64_t m = 0;
    // The two digits are checked here because parse_seconds alone would also take "5" or ".5";
    // "1:5" therefore fails, while "1:05" passes.
    bool ok = !minutes.empty() && minutes.size() <= 5 && seconds.size() >= 2 && is_digit(seconds[0]) &&
              is_digit(seconds[1]) && (seconds.size() == 2 || seconds[2] == '.');
    for (char c : minutes) {
        ok = ok && is_digit(c);
        m = m * 10 + (c - '0');
    }
    const std::optional<int64_t> s = ok ? parse_seconds(seconds) : std::nullopt;
    if (!s || *s >= 60 * kSecond || m * 60 > kMaxSeconds) {
        error = "a time in minutes and seconds is m:ss, the seconds below 60 (1:35 or 1:35.5), not " + quoted;
        return std::nullopt;
    }
    return ShowTime{m * 60 * kSecond + *s, {}};
}

std::optional<int64_t> resolve_show_time(const ShowTime& time, const SceneTable& table, std::string& error) {
    // A non-empty scene takes precedence: ns is then ignored.
    if (time.scene.empty()) return time.ns;
    if (const SceneMark* s = table.find(time.scene)) return s->start_ns;
    error = "the show has no scene '" + time.scene + "'; its scenes are";
    for (const SceneMark& s : table.scenes) error += " " + s.name;
    if (table.scenes.empty()) error += " none";
    return std::nullopt;
}

std::string format_seconds(int64_t ns) {
    char buf[32];
    const int64_t ms = (ns < 0 ? 0 : ns) / 1'000'000;
    std::snprintf(buf, sizeof buf, "%" PRId64 ".%03" PRId64, ms / 1000, ms % 1000);
    return buf;
}

std::string clock_text(int64_t ns, bool tenths) {
    const int64_t ds = std::max<int64_t>(ns, 0) / 100'000'000;  // tenths of a second
    // 95.5 s is 955 tenths: 955 / 600 gives minute 1, 95 % 60 gives 35, and the last digit 5 is
    // the tenth. Minutes run on past 59, so an hour reads "60:00".
    const long long minutes = ds / 600, seconds = ds / 10 % 60;
    char buf[40];
    if (tenths)
        std::snprintf(buf, sizeof buf, "%lld:%02lld.%lld", minutes, seconds, static_cast<long long>(ds % 10));
    else
        std::snprintf(buf, sizeof buf, "%lld:%02lld", minutes, seconds);
    return buf;
}

}  // namespace zox
