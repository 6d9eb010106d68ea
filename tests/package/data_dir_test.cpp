// Finding the show's data without --data: the order of the folders looked at, the line a
// user reads when none holds the files, and the programs run from folders of their own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "frontends/common/data_dir.h"
#include "frontends/test_files.h"
#include "run_program.h"
#include "zox_version.h"

namespace fs = std::filesystem;
using zox::DataLookup;
using zox::find_data_dir;
using zox::frontends_testing::TempDir;
using zox::package_testing::quoted;
using zox::package_testing::run_in;

namespace {

// A line of the credits screen: the show ran to its end.
constexpr const char* kCreditsLine = "You Have Been Watching The Very First ZOX Production.";

void touch(const fs::path& p) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "x";
}

// Works in `dir` for the life of the object.
class InFolder {
public:
    explicit InFolder(const fs::path& dir) : old_(fs::current_path()) { fs::current_path(dir); }
    ~InFolder() { fs::current_path(old_); }

private:
    fs::path old_;
};

// A tree with a current folder and a program in bin/, beside it data/, and the installed
// folder share/games/zox-mulba.
struct Tree {
    TempDir root;
    fs::path cwd = root / "cwd";
    fs::path exe = root / "bin" / "zoxmulb";
    fs::path beside = root / "bin" / "data";
    fs::path installed = root / "share" / "games" / "zox-mulba";
    Tree() {
        fs::create_directories(cwd);
        fs::create_directories(exe.parent_path());
    }
};

struct LookupCase {
    const char* name;
    std::vector<std::string> files;  // made under the tree: "cwd/...", "beside/...", "installed/..."
    const char* want;                // "cwd" (the current folder, "."), "beside" or "installed"
    bool found;
    size_t tried;
};

const LookupCase kLookupCases[] = {
    {"current_folder_first", {"cwd/MULBA009.ZOX", "beside/MULBA009.ZOX", "installed/MULBA009.ZOX"}, "cwd", true, 1},
    {"then_data_beside_the_program", {"beside/MULBA009.ZOX", "installed/MULBA009.ZOX"}, "beside", true, 2},
    {"then_the_installed_folder", {"installed/MULBA009.ZOX"}, "installed", true, 3},
    {"names_in_any_case", {"cwd/mulba009.Zox"}, "cwd", true, 1},
    {"the_module_marks_the_folder", {"cwd/MULBA000.ZOX", "cwd/MULBA008.ZOX", "installed/MULBA009.ZOX"}, "installed",
     true, 3},
    {"a_folder_of_that_name_is_no_file", {"cwd/MULBA009.ZOX/inner", "beside/MULBA009.ZOX"}, "beside", true, 2},
    {"none_runs_in_the_current_folder", {"cwd/MULBA001.ZOX"}, "cwd", false, 3},
};

void PrintTo(const LookupCase& c, std::ostream* os) { *os << c.name; }

class DataLookupCases : public testing::TestWithParam<LookupCase> {};

TEST_P(DataLookupCases, FindsTheFirstFolderHoldingTheModule) {
    const LookupCase& c = GetParam();
    Tree t;
    auto place = [&](const std::string& where) {
        const size_t slash = where.find('/');
        const std::string base = where.substr(0, slash);
        const fs::path dir = base == "cwd" ? t.cwd : base == "beside" ? t.beside : t.installed;
        return slash == std::string::npos ? dir : dir / where.substr(slash + 1);
    };
    for (const std::string& f : c.files) touch(place(f));
    InFolder in(t.cwd);
    const DataLookup r = find_data_dir(std::nullopt, t.exe);
    EXPECT_EQ(r.found, c.found);
    EXPECT_EQ(r.dir, std::string(c.want) == "cwd" ? fs::path(".") : place(c.want));
    ASSERT_EQ(r.tried.size(), c.tried);
    const std::vector<fs::path> order{".", t.beside, t.installed};
    for (size_t i = 0; i < r.tried.size(); ++i) EXPECT_EQ(r.tried[i], order[i]) << i;
}

INSTANTIATE_TEST_SUITE_P(Order, DataLookupCases, testing::ValuesIn(kLookupCases),
                         [](const testing::TestParamInfo<LookupCase>& i) { return std::string(i.param.name); });

TEST(DataLookup, GivenFolderIsTakenAsItIs) {
    Tree t;
    touch(t.cwd / "MULBA009.ZOX");
    InFolder in(t.cwd);
    const DataLookup r = find_data_dir(fs::path("elsewhere"), t.exe);
    EXPECT_TRUE(r.found);
    EXPECT_EQ(r.dir, "elsewhere");
    EXPECT_EQ(r.tried, std::vector<fs::path>{"elsewhere"});
}

TEST(DataLookup, InstalledFolderIsNamedPlainly) {
    // /usr/games/zoxmulb looks in /usr/share/games/zox-mulba, not /usr/games/../share/...
    Tree t;
    InFolder in(t.cwd);
    const DataLookup r = find_data_dir(std::nullopt, "/usr/games/zoxmulb");
    ASSERT_EQ(r.tried.size(), 3u);
    EXPECT_EQ(r.tried[1], "/usr/games/data");
    EXPECT_EQ(r.tried[2], "/usr/share/games/zox-mulba");
}

TEST(DataLookup, NothingFoundIsOneLineNamingEveryFolderAndTheOption) {
    DataLookup r;
    r.dir = ".";
    r.tried = {".", "/opt/zox/data", "/opt/share/games/zox-mulba"};
    const std::string line = zox::data_not_found_message("zoxmulb", r);
    EXPECT_EQ(line.find('\n'), std::string::npos);
    EXPECT_EQ(line.rfind("zoxmulb: ", 0), 0u) << line;
    for (const char* part : {"MULBA009.ZOX", "the current folder", "/opt/zox/data", "/opt/share/games/zox-mulba", "--data"})
        EXPECT_NE(line.find(part), std::string::npos) << part << " in " << line;
}

TEST(DataLookup, ExecutableIsTheRunningFileNotItsName) {
    const fs::path self = zox::executable_path("some/other/name");
    EXPECT_TRUE(self.is_absolute()) << self;
    EXPECT_EQ(self.filename(), "package_data_test");
    EXPECT_TRUE(fs::equivalent(self, fs::read_symlink("/proc/self/exe")));
}

// ---- the programs themselves ---------------------------------------------------------------

const fs::path kBuild = ZOX_BUILD_DIR;

TEST(DataLookupPrograms, CaptureFromAnEmptyFolderFindsTheBuildsData) {
    TempDir cwd, scratch;
    const auto r = run_in(cwd.path(), kBuild / "zoxmulb-capture", "--no-progress", scratch.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(kCreditsLine), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(fs::is_empty(cwd.path()));
}

TEST(DataLookupPrograms, CaptureWithNoDataAnywhereSaysWhereItLookedThenRunsAsTheShowWould) {
    // A copy of the program alone: neither data/ nor ../share/games/zox-mulba beside it.
    TempDir home, cwd, scratch;
    fs::create_directories(home / "bin");
    fs::copy_file(kBuild / "zoxmulb-capture", home / "bin" / "zoxmulb-capture");
    const auto r = run_in(cwd.path(), home / "bin" / "zoxmulb-capture", "--no-progress", scratch.path());
    const std::string first = r.err.substr(0, r.err.find('\n'));
    EXPECT_EQ(first, "zoxmulb-capture: the show's data (MULBA009.ZOX) is in none of the current folder, " +
                         (home / "bin" / "data").string() + " and " + (home / "share" / "games" / "zox-mulba").string() +
                         "; give its folder with --data DIR");
    // The show then looks in the current folder and meets no module, as it would on DOS.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("ZEZOR Error"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find(kCreditsLine), std::string::npos);
}

TEST(DataLookupPrograms, DataOptionIsNotSecondGuessed) {
    // --data names an empty folder while the build's data would be found: the option wins.
    TempDir data, scratch;
    const auto r = run_in(kBuild, kBuild / "zoxmulb-capture", "--no-progress --data " + quoted(data.path().string()),
                          scratch.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.find("--data DIR"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("ZEZOR Error"), std::string::npos) << r.err;
}

TEST(Version, EveryProgramPrintsItsNameAndTheProjectVersion) {
    TempDir scratch;
    for (const char* name : {"zoxmulb", "zoxmulb-capture", "zoxpic"}) {
        const auto r = run_in(scratch.path(), kBuild / name, "--version", scratch.path(), "-u DISPLAY -u WAYLAND_DISPLAY");
        EXPECT_EQ(r.status, 0) << name;
        EXPECT_EQ(r.out, std::string(name) + " " + zox::kZoxVersion + "\n");
        EXPECT_EQ(r.err, "") << name;
    }
    // The version is project()'s: numbers and dots.
    const std::string v = zox::kZoxVersion;
    EXPECT_FALSE(v.empty());
    EXPECT_EQ(v.find_first_not_of("0123456789."), std::string::npos) << v;
}

}  // namespace
