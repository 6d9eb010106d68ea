// The host functions under the platform (platform/host.h), which have a body per host: the
// same behaviour is asked of each, here and in the Windows build run under Wine.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "platform/host.h"

namespace {

namespace fs = std::filesystem;

class HostFiles : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("zox_host_test_" + std::to_string(zox::host::process_id()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    fs::path dir_;
};

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The machine's pacing waits for its time with sleep_until. A host whose own sleep ends
// early (MinGW's sleep_for drops what is below a millisecond) must not wake it early: the
// live show would run ahead of its clock.
TEST(HostSleep, SleepUntilNeverReturnsBeforeTheDeadline) {
    for (const int64_t wait_ns : {20'000, 300'000, 900'000, 1'000'000, 1'700'000}) {
        SCOPED_TRACE(wait_ns);
        int early = 0;
        for (int i = 0; i < 25; ++i) {
            const int64_t deadline = zox::host::steady_now_ns() + wait_ns;
            zox::host::sleep_until(deadline);
            if (zox::host::steady_now_ns() < deadline) ++early;
        }
        EXPECT_EQ(early, 0);
    }
    // A deadline already past returns at once.
    zox::host::sleep_until(zox::host::steady_now_ns() - 1'000'000'000);
}

// Data files are bytes: no line ends translated, no Ctrl+Z taken as the end (what a
// Windows file opened in text mode would do), whatever the case of the name.
TEST_F(HostFiles, DataFilesAreReadAsTheyAreStored) {
    const std::string bytes = std::string("ab\r\nc\n\x1a\r\r\n\0z", 12) + std::string(70'000, '\n');
    std::ofstream(dir_ / "Mixed.Zox", std::ios::binary) << bytes;
    std::vector<uint8_t> got;
    ASSERT_TRUE(zox::read_data_file(dir_, "MIXED.ZOX", 1 << 20, &got));
    EXPECT_EQ(std::string(got.begin(), got.end()), bytes);

    uint64_t length = 0;
    const int fd = zox::host::open_regular_file(dir_ / "Mixed.Zox", &length);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(length, bytes.size());
    std::string read(bytes.size() + 10, '?');
    size_t done = 0;
    for (long n; (n = zox::host::read_file(fd, read.data() + done, read.size() - done)) > 0;) done += static_cast<size_t>(n);
    zox::host::close_file(fd);
    read.resize(done);
    EXPECT_EQ(read, bytes);
}

TEST_F(HostFiles, OnlyRegularFilesOpen) {
    fs::create_directories(dir_ / "folder");
    uint64_t length = 123;
    EXPECT_EQ(zox::host::open_regular_file(dir_ / "folder", &length), -1);
    EXPECT_EQ(zox::host::open_regular_file(dir_ / "missing", &length), -1);
    EXPECT_EQ(length, 123u);
}

// Names beyond ASCII, given as UTF-8 (as arguments are), reach the same file both ways.
TEST_F(HostFiles, NamesInUtf8) {
    const fs::path folder = dir_ / zox::host::utf8_path("donn\xc3\xa9" "es \xe2\x99\xab");
    fs::create_directories(folder);
    const fs::path file = folder / zox::host::utf8_path("\xc3\xbc.bin");
    std::FILE* f = zox::host::open_file(file, "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("one\r\ntwo\n", f);
    std::fclose(f);
    EXPECT_EQ(slurp(file), "one\r\ntwo\n");
    // The folder as the file system lists it, back to the same UTF-8.
    bool listed = false;
    for (const auto& entry : fs::directory_iterator(dir_))
        listed |= entry.path().filename().u8string() == u8"donn\u00e9es \u266b";
    EXPECT_TRUE(listed);
    uint64_t length = 0;
    const int fd = zox::host::open_regular_file(file, &length);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(length, 9u);
    if (fd >= 0) zox::host::close_file(fd);
}

// A new file is made only where none is: the screenshot's numbering relies on it.
TEST_F(HostFiles, CreateNewFileNeverOverwrites) {
    bool exists = true;
    std::string error;
    std::FILE* f = zox::host::create_new_file(dir_ / "shot.png", exists, error);
    ASSERT_NE(f, nullptr) << error;
    EXPECT_FALSE(exists);
    std::fputs("\x89PNG\r\n\x1a\n", f);
    std::fclose(f);
    EXPECT_EQ(zox::host::create_new_file(dir_ / "shot.png", exists, error), nullptr);
    EXPECT_TRUE(exists);
    EXPECT_EQ(slurp(dir_ / "shot.png"), "\x89PNG\r\n\x1a\n");
    exists = true;
    EXPECT_EQ(zox::host::create_new_file(dir_ / "no folder" / "shot.png", exists, error), nullptr);
    EXPECT_FALSE(exists);
    EXPECT_FALSE(error.empty());
}

TEST(HostProgram, ExecutablePathIsThisTestProgram) {
    const fs::path self = zox::host::executable_path();
    ASSERT_FALSE(self.empty());
    EXPECT_TRUE(self.is_absolute());
    EXPECT_TRUE(fs::is_regular_file(self));
    EXPECT_EQ(self.stem().string(), "platform_test");
}

TEST(HostMemory, AlignedBlocks) {
    for (const size_t align : {size_t{16}, size_t{4096}, size_t{2} << 20}) {
        void* p = zox::host::alloc_aligned(align, align * 2);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % align, 0u);
        static_cast<char*>(p)[align * 2 - 1] = 1;
        zox::host::free_aligned(p);
    }
}

TEST(HostLibraries, AMissingLibrarySaysWhy) {
    std::string error;
    EXPECT_EQ(zox::host::load_library(fs::temp_directory_path() / "zox-no-such-module.dll", error), nullptr);
    EXPECT_FALSE(error.empty());
}

}  // namespace
