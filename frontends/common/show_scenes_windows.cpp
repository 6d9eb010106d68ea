// The scene finder as a child process on Windows, which cannot fork: the program's own file
// started again with the finder's option and the data folder, at a lower priority, in a job
// that ends it with this process, reporting through a pipe on its standard output
// (show_scenes.h).
#include "frontends/common/show_scenes.h"
#include "frontends/common/scene_report.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "platform/host.h"

namespace zox {

namespace {

// The first argument of a finder's command line; no option of the programs looks like it.
constexpr wchar_t kFinderOption[] = L"--zox-scene-finder";

// One argument for CommandLineToArgvW: quoted, with its quotes and the backslashes before
// them escaped.
std::wstring quoted(const std::wstring& arg) {
    // Backslashes are counted and held back, since their meaning depends on what follows: they are
    // literal unless they run up to a quote.
    std::wstring out = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // One backslash before a quote becomes three: two stand for the backslash, the third
        // escapes the quote. Before any other character the count is unchanged.
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    // The closing quote comes next, so a folder ending in one backslash gets two; with one, the
    // quote would be taken as part of the argument.
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

std::string last_error() {
    return "Windows error " + std::to_string(GetLastError());
}

// One job for all finders of the process: closing its last handle, as Windows does when this
// process ends however it ends, ends them.
HANDLE finder_job() {
    // Made on first use and never closed here, so the handle lasts as long as the process. It is
    // null when the job cannot be made.
    static HANDLE job = [] {
        HANDLE j = CreateJobObjectW(nullptr, nullptr);
        if (j) {
            JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
            limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
            SetInformationJobObject(j, JobObjectExtendedLimitInformation, &limits, sizeof limits);
        }
        return j;
    }();
    return job;
}

}  // namespace

int scene_finder_child(int, char**, const std::function<void()>& program) {
    int n = 0;
    // Read from the wide command line, so a folder name keeps characters that the narrow `argv`
    // may not be able to hold.
    wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &n);
    if (!args) return -1;
    const bool finder = n == 3 && std::wcscmp(args[1], kFinderOption) == 0;
    // The path is copied out before LocalFree releases the arguments.
    const std::filesystem::path dir = finder ? std::filesystem::path(args[2]) : std::filesystem::path();
    LocalFree(args);
    if (!finder) return -1;
    // Text mode would write each line break as two characters, and decode_scene_report would then
    // refuse the report.
    _setmode(_fileno(stdout), _O_BINARY);
    bool ok = false;
    try {
        const std::string report = encode_scene_report(make_scene_table(dir, program));
        // Flushed here so that a failed write still counts in the exit status; the parent reads
        // the report only when that is 0.
        ok = std::fwrite(report.data(), 1, report.size(), stdout) == report.size() && std::fflush(stdout) == 0;
    } catch (...) {
    }
    return ok ? 0 : 1;
}

bool SceneTableProcess::start(const std::filesystem::path& data_dir, const std::function<void()>&,
                              std::string& error) {
    if (pid_ >= 0) {
        error = "already started";
        return false;
    }
    const std::filesystem::path self = host::executable_path();
    if (self.empty()) {
        error = "the program's own file is unknown";
        return false;
    }
    std::error_code ec;
    // If this fails, the path is passed as given, which still resolves because the child starts in
    // the same current directory.
    const std::filesystem::path dir = std::filesystem::absolute(data_dir, ec);
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE read_end = nullptr, write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &inherit, 0)) {
        error = last_error();
        return false;
    }
    // The child inherits every inheritable handle. Without its own copy of the read end, its
    // writes fail once the parent's end is closed.
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    HANDLE null = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                              OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = null;
    si.hStdOutput = write_end;
    si.hStdError = null;
    std::wstring command = quoted(self.wstring()) + L" " + kFinderOption + L" " + quoted((ec ? data_dir : dir).wstring());
    PROCESS_INFORMATION pi{};
    // The command must be a writable buffer, as CreateProcessW may change it. The child starts
    // suspended so that it can join the job before it runs any code.
    const BOOL made = CreateProcessW(self.c_str(), command.data(), nullptr, nullptr, TRUE,
                                     CREATE_NO_WINDOW | CREATE_SUSPENDED | BELOW_NORMAL_PRIORITY_CLASS, nullptr,
                                     nullptr, &si, &pi);
    // Taken before the CloseHandle calls, which may replace the last error.
    if (!made) error = last_error();
    // While this process held a write end, read_result would never see the end of the pipe.
    CloseHandle(write_end);
    if (null != INVALID_HANDLE_VALUE) CloseHandle(null);
    if (!made) {
        CloseHandle(read_end);
        return false;
    }
    // Without a job the child still runs, but is then ended only by the destructor.
    if (HANDLE job = finder_job()) AssignProcessToJobObject(job, pi.hProcess);
    ResumeThread(pi.hThread);
    CloseHandle(pi.hThread);
    // On success the descriptor owns the handle, and _close in read_result closes both. Only on
    // failure is the handle closed directly.
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(read_end), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(read_end);
        TerminateProcess(pi.hProcess, 1);
        CloseHandle(pi.hProcess);
        error = "cannot read the finder's pipe";
        return false;
    }
    // Set before the thread starts, since read_result uses it.
    pid_ = reinterpret_cast<intptr_t>(pi.hProcess);
    table_ = promise_.get_future().share();
    reader_ = std::thread([this, fd] { read_result(fd); });
    return true;
}

// Runs on reader_. The pipe is drained before the wait for the process: a child with more to write
// than the pipe holds could not end until someone reads.
void SceneTableProcess::read_result(int fd) {
    std::string got;
    char buf[4096];
    for (;;) {
        const int n = _read(fd, buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, static_cast<size_t>(n));
    }
    _close(fd);
    HANDLE process = reinterpret_cast<HANDLE>(pid_);
    // Waits without the lock, so that the destructor can take it and terminate the child
    // meanwhile.
    WaitForSingleObject(process, INFINITE);
    DWORD status = 1;
    {
        std::lock_guard lock(mutex_);
        GetExitCodeProcess(process, &status);
        reaped_ = true;
    }
    SceneTable t;
    if (status == 0 && decode_scene_report(got, t)) {
        promise_.set_value(std::move(t));
        return;
    }
    promise_.set_exception(std::make_exception_ptr(
        std::runtime_error("the run that makes it failed (status " + std::to_string(status) + ")")));
}

// Terminating the child ends its pipe, which lets the reader finish and be joined. The handle is
// closed only after that, because the reader waits on it and asks it for the status.
SceneTableProcess::~SceneTableProcess() {
    if (pid_ < 0) return;
    HANDLE process = reinterpret_cast<HANDLE>(pid_);
    {
        std::lock_guard lock(mutex_);
        if (!reaped_) TerminateProcess(process, 1);
    }
    reader_.join();
    CloseHandle(process);
}

}  // namespace zox
