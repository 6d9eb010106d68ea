// The Debian package as a user gets it: unpacked into a folder of its own, its programs
// run from elsewhere and find their data, report their version and have manual pages
// that cover their options; lintian and desktop-file-validate accept it.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "frontends/test_files.h"
#include "run_program.h"
#include "zox_version.h"

namespace fs = std::filesystem;
using zox::frontends_testing::read_lines;
using zox::frontends_testing::read_text;
using zox::frontends_testing::TempDir;
using zox::package_testing::ProgramRun;
using zox::package_testing::quoted;
using zox::package_testing::run_in;

namespace {

const fs::path kDeb = ZOX_DEB_FILE;

// The package unpacked with dpkg-deb -x, once for each test.
class Package : public testing::Test {
protected:
    // GoogleTest calls this once before the suite's first test in a process, so the tests share
    // one unpacked tree and one scratch folder. A test that changed a file under root() would
    // change what later tests see.
    static void SetUpTestSuite() {
        root_ = new TempDir;
        scratch_ = new TempDir;
        // Both folders must exist by now, because shell() needs scratch_ for its output files. The
        // file test comes first, so a missing package leaves extracted_ false without starting
        // dpkg-deb.
        extracted_ = fs::is_regular_file(kDeb) &&
                     shell("dpkg-deb -x " + quoted(kDeb.string()) + " " + quoted(root_->path().string())).status == 0;
    }
    static void TearDownTestSuite() {
        delete root_;
        delete scratch_;
    }
    void SetUp() override { ASSERT_TRUE(extracted_) << kDeb << " could not be unpacked"; }

    static fs::path root() { return root_->path(); }
    static fs::path scratch() { return scratch_->path(); }
    // A command line through the shell, in the scratch folder.
    static ProgramRun shell(const std::string& command) {
        // run_in puts its arguments on a shell line of its own, so the whole command is quoted
        // once more to reach sh -c as one word. Paths inside it are quoted by the caller for the
        // inner shell.
        return run_in(scratch_->path(), "/bin/sh", "-c " + quoted(command), scratch_->path());
    }
    // An installed program, run in `cwd` with no display.
    static ProgramRun installed(const std::string& program, const std::string& args, const fs::path& cwd) {
        // The -u options stand where env takes its assignments. Output is captured in the scratch
        // folder, not in cwd, which lets a test check that cwd stays empty.
        return run_in(cwd, root() / program, args, scratch_->path(), "-u DISPLAY -u WAYLAND_DISPLAY");
    }

private:
    static inline TempDir* root_ = nullptr;
    static inline TempDir* scratch_ = nullptr;
    static inline bool extracted_ = false;
};

struct Program {
    const char* name;
    const char* path;  // in the package
    const char* page;  // its manual page in the package
};
const Program kPrograms[] = {
    {"zoxmulb", "usr/games/zoxmulb", "usr/share/man/man6/zoxmulb.6.gz"},
    {"zoxmulb-capture", "usr/games/zoxmulb-capture", "usr/share/man/man6/zoxmulb-capture.6.gz"},
    {"zoxpic", "usr/bin/zoxpic", "usr/share/man/man1/zoxpic.1.gz"},
};

TEST_F(Package, HoldsEveryFileInItsPlace) {
    std::vector<std::string> files{
        "usr/games/zoxmulb",
        "usr/games/zoxmulb-capture",
        "usr/bin/zoxpic",
        "usr/lib/games/zox-mulba/zoxmulb-capture-video.so",
        "usr/share/man/man6/zoxmulb.6.gz",
        "usr/share/man/man6/zoxmulb-capture.6.gz",
        "usr/share/man/man1/zoxpic.1.gz",
        "usr/share/applications/zox-mulba.desktop",
        "usr/share/doc/zox-mulba/copyright",
        "usr/share/doc/zox-mulba/changelog.Debian.gz",
    };
    // Adds MULBA000.ZOX to MULBA009.ZOX, as many files as the show's log must name as opened.
    for (int n = 0; n < 10; ++n) files.push_back("usr/share/games/zox-mulba/MULBA00" + std::to_string(n) + ".ZOX");
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        files.push_back("usr/share/icons/hicolor/" + std::to_string(size) + "x" + std::to_string(size) + "/apps/zox-mulba.png");
    for (const std::string& f : files) EXPECT_TRUE(fs::is_regular_file(root() / f)) << f;
    for (const char* exe : {"usr/games/zoxmulb", "usr/games/zoxmulb-capture", "usr/bin/zoxpic"})
        EXPECT_NE(fs::status(root() / exe).permissions() & fs::perms::others_exec, fs::perms::none) << exe;
}

TEST_F(Package, IconsAreSquarePicturesOfTheirSize) {
    for (int size : {16, 48, 256}) {
        zox::frontends_testing::Picture p;
        const fs::path icon =
            root() / ("usr/share/icons/hicolor/" + std::to_string(size) + "x" + std::to_string(size) + "/apps/zox-mulba.png");
        ASSERT_TRUE(zox::frontends_testing::read_png(icon, p)) << icon;
        EXPECT_EQ(p.width, size);
        EXPECT_EQ(p.height, size);
        // Not a blank tile: the lettering is there, bright against the dark.
        int bright = 0;
        // A pixel counts when red, green and blue all exceed 120. Writing the bound as i + 2 <
        // size keeps an empty or cut-off picture from being read past its end.
        for (size_t i = 0; i + 2 < p.rgb.size(); i += 3) bright += p.rgb[i] > 120 && p.rgb[i + 1] > 120 && p.rgb[i + 2] > 120;
        // Integer division rounds down: more than 2 bright pixels are wanted at size 16, 23 at 48
        // and 655 at 256.
        EXPECT_GT(bright, size * size / 100) << size;
    }
}

TEST_F(Package, InstalledShowRunsFromAnEmptyFolderToTheCredits) {
    // The log goes to a second folder, since cwd must still be empty at the end.
    TempDir cwd, logs;
    const ProgramRun r =
        installed("usr/games/zoxmulb-capture", "--no-progress --log " + quoted((logs / "show.jsonl").string()), cwd.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("You Have Been Watching The Very First ZOX Production."), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "");
    // Every data file was read, and only the package holds them.
    std::set<std::string> opened;
    // The pattern wants name right after event with no spaces, so it depends on the log's key
    // order. The re delimiter is needed because the pattern holds a parenthesis followed by a
    // quote, which would end a plain raw string.
    const std::regex open_event(R"re("event":"open","name":"([^"]+)")re");
    for (const std::string& line : read_lines(logs / "show.jsonl")) {
        std::smatch m;
        if (std::regex_search(line, m, open_event)) opened.insert(m[1]);
    }
    EXPECT_EQ(opened.size(), 10u);
    EXPECT_TRUE(fs::is_empty(cwd.path()));
}

// The installed capture finds the video writer's module in the package's private folder.
TEST_F(Package, InstalledCaptureWritesAVideoThroughItsModule) {
    TempDir cwd, out;
    const fs::path video = out / "clip.mkv";
    const ProgramRun r = installed("usr/games/zoxmulb-capture",
                                   "--no-progress --to 1 --scale 320x200 --video " + quoted(video.string()), cwd.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string bytes = read_text(video);
    ASSERT_GT(bytes.size(), 1000u);
    EXPECT_EQ(bytes.substr(0, 4), "\x1a\x45\xdf\xa3") << "not a Matroska file";
}

TEST_F(Package, ProgramsPrintTheirVersion) {
    for (const Program& p : kPrograms) {
        const ProgramRun r = installed(p.path, "--version", scratch());
        EXPECT_EQ(r.status, 0) << p.name;
        EXPECT_EQ(r.out, std::string(p.name) + " " + zox::kZoxVersion + "\n");
    }
}

// Every long option a program's --help names, in order of appearance.
std::vector<std::string> options_in(const std::string& text) {
    std::vector<std::string> found;
    // A match must end in a letter, so "--log FILE" gives --log and trailing punctuation is left
    // out. Repeats are kept, which only checks the same option twice.
    const std::regex option(R"(--[a-z][a-z-]*[a-z])");
    for (std::sregex_iterator it(text.begin(), text.end(), option), end; it != end; ++it) found.push_back(it->str());
    return found;
}

TEST_F(Package, ManualPagesRenderCleanlyAndCoverEveryOption) {
    for (const Program& p : kPrograms) {
        SCOPED_TRACE(p.name);
        const fs::path page = root() / p.page;
        const std::string bytes = read_text(page);
        ASSERT_GE(bytes.size(), 2u);
        EXPECT_EQ(bytes.substr(0, 2), "\x1f\x8b") << "not compressed with gzip";
        // A fixed locale and width keep the text independent of the caller's settings. --warnings
        // sends groff's remarks to standard error, which must be empty, and -l takes a file
        // instead of a page name.
        const ProgramRun man = shell("LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l " + quoted(page.string()));
        EXPECT_EQ(man.status, 0);
        EXPECT_EQ(man.err, "") << "groff's warnings";
        // A space must follow the name, so the zoxmulb-capture page can't pass for zoxmulb's.
        EXPECT_TRUE(std::regex_search(man.out, std::regex("NAME\n +" + std::string(p.name) + " +- ")))
            << man.out;
        EXPECT_NE(man.out.find(std::string("zox-mulba ") + zox::kZoxVersion), std::string::npos) << "the version";
        const ProgramRun help = installed(p.path, "--help", scratch());
        EXPECT_EQ(help.status, 0);
        const std::vector<std::string> options = options_in(help.out);
        // An empty list would let the loop below pass without checking anything.
        EXPECT_GE(options.size(), 2u) << help.out;
        for (const std::string& o : options) EXPECT_NE(man.out.find(o), std::string::npos) << o << " is not on the page";
    }
}

TEST_F(Package, DependsOnTheSharedLibrariesItLinks) {
    // Asked for several fields, dpkg-deb prints each as "Name: value". A single field would come
    // out as the bare value, and searches like those below would miss it.
    const ProgramRun r = shell("dpkg-deb -f " + quoted(kDeb.string()) + " Package Version Architecture Section Depends");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Package: zox-mulba\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(std::string("Version: ") + ZOX_DEB_VERSION + "\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Section: games\n"), std::string::npos) << r.out;
    // The trailing space pins the full package name, so libc6-dev would not pass for libc6.
    // libavcodec has none because its package name goes on with a number.
    for (const char* lib : {"libc6 ", "libsdl2-2.0-0 ", "libpng16-16 ", "libavcodec"})
        EXPECT_NE(r.out.find(lib), std::string::npos) << lib << " in " << r.out;
}

TEST_F(Package, LintianFindsNoErrorsOrWarnings) {
    const ProgramRun r = shell("lintian --no-tag-display-limit " + quoted(kDeb.string()));
    std::string complaints;
    for (size_t at = 0; at < r.out.size();) {
        const size_t end = r.out.find('\n', at);
        const std::string line = r.out.substr(at, end == std::string::npos ? std::string::npos : end - at);
        // rfind with position 0 tests only the start of the line. Lines with other tags, such as
        // I: for information, are let through.
        if (line.rfind("E: ", 0) == 0 || line.rfind("W: ", 0) == 0) complaints += line + "\n";
        at = end == std::string::npos ? r.out.size() : end + 1;
    }
    EXPECT_EQ(complaints, "");
    // If lintian can't be started there are no lines to complain about, and only this status, 127
    // from the shell, shows it.
    EXPECT_EQ(r.status, 0) << r.out << r.err;
}

TEST_F(Package, DesktopEntryValidatesAndStartsTheInstalledShow) {
    const fs::path entry = root() / "usr/share/applications/zox-mulba.desktop";
    const ProgramRun r = shell("desktop-file-validate " + quoted(entry.string()));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out + r.err, "");
    const std::string text = read_text(entry);
    // The newlines on both sides demand the whole line: TryExec=zoxmulb or Exec=zoxmulb-capture
    // would not match.
    EXPECT_NE(text.find("\nExec=zoxmulb\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nIcon=zox-mulba\n"), std::string::npos) << text;
}

}  // namespace
