// What the viewer of the live window waits for, measured from outside the program through
// the X server the window is on (Xvfb in bench/frontends/live_latency.sh):
//
//   live_latency lit -- CMD ARGS...
//       starts CMD and prints the milliseconds from its start to the first lit picture in
//       its window (the first picture that is not all black);
//   live_latency seek [--pause] [--dark] [--settle MS] KEY -- CMD ARGS...
//       starts CMD, waits for a lit picture (with --dark only for the window) and MS more
//       (default 2000), with --pause presses Space and waits 500 ms, then presses KEY (an X
//       key name: Right, 7, Next, Home, ...) and prints the milliseconds from the key to
//       the first change of the picture. Without --pause the picture must stand still
//       before the key (the intro's first caption held, the credits). KEY click:F is instead a
//       click on the control bar's timeline at the share F (0-1) of it: the pointer goes
//       there 500 ms before (the bar and the preview come up), and the figure is from the
//       button's press to the new picture.
//
// The picture is watched in bands across the window's upper three quarters (the on-screen
// display, which a key brings up, is a band at the picture's foot), grabbed every
// millisecond or so. The program gets Escape at the end; the status is 0 when a figure
// was printed, 1 when none was seen within 60 s.
// (Before Xlib, whose macros, None among them, would clash with the layout's names.)
#include "frontends/live/osd.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

std::optional<Window> find_named(Display* d, Window w, const char* name) {
    char* got = nullptr;
    if (XFetchName(d, w, &got) && got) {
        const bool same = std::strcmp(got, name) == 0;
        XFree(got);
        XWindowAttributes a;
        if (same && XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable) return w;
    }
    Window root = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d, w, &root, &parent, &children, &n)) return std::nullopt;
    std::optional<Window> found;
    for (unsigned i = 0; i < n && !found; ++i) found = find_named(d, children[i], name);
    if (children) XFree(children);
    return found;
}

// Twelve bands two rows high across the window's upper three quarters, as one byte string.
std::string grab(Display* d, Window w) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, w, &a) || a.width <= 0 || a.height < 32) return {};
    std::string out;
    for (int i = 1; i <= 12; ++i) {
        XImage* img = XGetImage(d, w, 0, a.height * i / 16, static_cast<unsigned>(a.width), 2, AllPlanes, ZPixmap);
        if (!img) return {};
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < a.width; ++x) {
                const unsigned long p = XGetPixel(img, x, y) & 0xFFFFFF;
                out.append(reinterpret_cast<const char*>(&p), 3);
            }
        XDestroyImage(img);
    }
    return out;
}

bool lit(const std::string& pixels) {
    for (unsigned char c : pixels)
        if (c > 40) return true;
    return false;
}

void press(Display* d, const char* key) {
    const KeyCode code = XKeysymToKeycode(d, XStringToKeysym(key));
    XTestFakeKeyEvent(d, code, True, 0);
    XTestFakeKeyEvent(d, code, False, 0);
    XFlush(d);
}

// A window that goes away or changes size between two requests makes Xlib report an
// error, which by default ends the process; here the grab just comes back empty.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

int usage() {
    std::fputs("usage: live_latency lit -- CMD ARGS...\n"
               "       live_latency seek [--pause] [--dark] [--settle MS] KEY -- CMD ARGS...\n",
               stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    const std::string mode = argv[1];
    bool pause = false, dark = false;
    int settle_ms = 2000;
    std::string key;
    int i = 2;
    for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (std::strcmp(argv[i], "--pause") == 0)
            pause = true;
        else if (std::strcmp(argv[i], "--dark") == 0)
            dark = true;
        else if (std::strcmp(argv[i], "--settle") == 0 && i + 1 < argc)
            settle_ms = std::atoi(argv[++i]);
        else
            key = argv[i];
    }
    if (i + 1 >= argc || (mode != "lit" && mode != "seek") || (mode == "seek" && key.empty())) return usage();
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::fputs("live_latency: no X display\n", stderr);
        return 2;
    }
    XSetErrorHandler(ignore_x_error);
    const Clock::time_point started = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        // The program's own output (the credits) stays out of the figures.
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) dup2(null, STDOUT_FILENO);
        execvp(argv[i + 1], argv + i + 1);
        _exit(127);
    }
    std::optional<Window> w;
    auto finish = [&](int status) {
        if (w) {
            XSetInputFocus(d, *w, RevertToParent, CurrentTime);
            XSync(d, False);
        }
        press(d, "Escape");
        for (int t = 0; t < 200; ++t) {
            if (waitpid(pid, nullptr, WNOHANG) == pid) return status;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return status;
    };
    while (!(w = find_named(d, DefaultRootWindow(d), "ZOX"))) {
        if (ms_since(started) > 60000 || waitpid(pid, nullptr, WNOHANG) == pid) {
            std::fputs("live_latency: no window\n", stderr);
            return finish(1);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    while (!dark && !lit(grab(d, *w))) {
        if (ms_since(started) > 60000) return finish(1);
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    if (mode == "lit") {
        std::printf("%.1f\n", ms_since(started));
        return finish(0);
    }
    XWarpPointer(d, None, *w, 0, 0, 0, 0, 100, 100);
    XSetInputFocus(d, *w, RevertToParent, CurrentTime);
    XSync(d, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(settle_ms));
    if (pause) {
        press(d, "space");
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    const bool click = key.rfind("click:", 0) == 0;
    if (click) {
        // The timeline of the window's picture (the window's own coordinates).
        XWindowAttributes a;
        XGetWindowAttributes(d, *w, &a);
        const zox::live::BandPlace place = zox::live::place_band(zox::live::fit_4_3(a.width, a.height));
        const int x = zox::live::timeline_column(place, std::atof(key.c_str() + 6)), y = zox::live::timeline_row(place);
        XWarpPointer(d, None, *w, 0, 0, 0, 0, x, y);
        XSync(d, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    const std::string before = grab(d, *w);
    const Clock::time_point pressed = Clock::now();
    if (click) {
        XTestFakeButtonEvent(d, 1, True, 0);
        XTestFakeButtonEvent(d, 1, False, 0);
        XFlush(d);
    } else {
        press(d, key.c_str());
    }
    for (;;) {
        const std::string now = grab(d, *w);
        if (!now.empty() && now != before) break;
        if (ms_since(pressed) > 60000) return finish(1);
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    std::printf("%.1f\n", ms_since(pressed));
    return finish(0);
}
