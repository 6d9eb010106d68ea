// artmeasure: the numbers the art and the music are judged by.
//
//   artmeasure shapes DATA_DIR       width/height in pixels of the round things of the
//                                    pictures (the gold spheres, the two suns)
//   artmeasure frames DIR [--each]   mean change from one frame to the next (grey levels
//                                    0..255) over DIR/frame-*.png, in file order; --each
//                                    prints every frame's
//   artmeasure stereo WAV [FROM TO]  left/right correlation, side against mid, each
//                                    channel's level, peak (seconds FROM..TO, default all)
//   artmeasure timing WAV LOG        the first caption's time, the strongest change in the
//                                    music near each scene's start, the ending's ring-out
//
// A 320x200 pixel is 1.2 times taller than wide on the 4:3 screen, so a thing that looks
// round there measures 1.2 in width/height here.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/zoxpic/png_io.h"
#include "tools/zoxpic/zoxpic.h"

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + p.string());
    return {std::istreambuf_iterator<char>(in), {}};
}

struct Image {
    int w = 0, h = 0;
    std::vector<uint8_t> px;
    int at(int x, int y) const { return px[size_t(y) * size_t(w) + size_t(x)]; }
};

Image load_picture(const fs::path& p) {
    const auto file = read_all(p);
    const auto d = zoxpic::decode(file, zoxpic::default_window(zoxpic::read_header(file)));
    const auto pic = zoxpic::window_picture(d);
    return {pic.width, pic.height, pic.pixels};
}

// ---- shapes -------------------------------------------------------------------------------

// An ellipse fitted to a set of pixels row by row: each row's half width h at row y obeys
// h^2 = a^2 (1 - (y - c)^2 / b^2), a quadratic in y, so rows hidden behind something
// (the mountains in front of a sun, a sun's slits) leave the fit alone.
struct Ellipse {
    double width = 0, height = 0, cx = 0, cy = 0;
    int rows = 0;
};

Ellipse fit_rows(const std::vector<std::pair<int, int>>& pts) {
    int y0 = 1 << 30, y1 = -1;
    for (auto [x, y] : pts) y0 = std::min(y0, y), y1 = std::max(y1, y);
    std::vector<int> lo(size_t(y1 - y0 + 1), 1 << 30), hi(size_t(y1 - y0 + 1), -1);
    for (auto [x, y] : pts) {
        lo[size_t(y - y0)] = std::min(lo[size_t(y - y0)], x);
        hi[size_t(y - y0)] = std::max(hi[size_t(y - y0)], x);
    }
    // Least squares of h^2 over 1, y, y^2.
    double s[5] = {0, 0, 0, 0, 0}, t[3] = {0, 0, 0}, mid = 0;
    int n = 0;
    for (int y = y0; y <= y1; ++y) {
        if (hi[size_t(y - y0)] < 0) continue;
        const double h = (hi[size_t(y - y0)] - lo[size_t(y - y0)] + 1) / 2.0;
        const double yy = y + 0.5 - (y0 + y1) / 2.0;
        double p = 1;
        for (double& v : s) v += p, p *= yy;
        t[0] += h * h, t[1] += h * h * yy, t[2] += h * h * yy * yy;
        mid += (lo[size_t(y - y0)] + hi[size_t(y - y0)] + 1) / 2.0;
        ++n;
    }
    Ellipse e;
    e.rows = n;
    if (n < 3) return e;
    // Solve the 3x3 normal equations by Cramer's rule.
    const double m[3][3] = {{s[0], s[1], s[2]}, {s[1], s[2], s[3]}, {s[2], s[3], s[4]}};
    auto det = [](const double a[3][3]) {
        return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
               a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    };
    const double d = det(m);
    double coef[3];
    for (int k = 0; k < 3; ++k) {
        double r[3][3];
        std::memcpy(r, m, sizeof r);
        for (int i = 0; i < 3; ++i) r[i][k] = t[i];
        coef[k] = det(r) / d;
    }
    const double A = coef[0], B = coef[1], C = coef[2];
    if (C >= 0) return e;
    const double c = -B / (2 * C);
    const double a2 = A + B * c + C * c * c;
    e.width = 2 * std::sqrt(std::max(0.0, a2));
    e.height = 2 * std::sqrt(std::max(0.0, a2 / -C));
    e.cy = c + (y0 + y1) / 2.0;
    e.cx = mid / n;
    return e;
}

// The 4-connected pixels of colours lo..hi that hold (sx, sy), or the largest such group
// when no seed is given.
std::vector<std::pair<int, int>> component(const Image& img, int lo, int hi, int sx = -1, int sy = -1,
                                           int x0 = 0, int y0 = 0, int x1 = -1, int y1 = -1) {
    if (x1 < 0) x1 = img.w - 1;
    if (y1 < 0) y1 = img.h - 1;
    std::vector<int> label(img.px.size(), -1);
    auto in = [&](int x, int y) {
        return x >= x0 && x <= x1 && y >= y0 && y <= y1 && img.at(x, y) >= lo && img.at(x, y) <= hi;
    };
    std::vector<std::pair<int, int>> best;
    int next = 0;
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            if (!in(x, y) || label[size_t(y) * size_t(img.w) + size_t(x)] >= 0) continue;
            std::vector<std::pair<int, int>> group, stack{{x, y}};
            label[size_t(y) * size_t(img.w) + size_t(x)] = next;
            while (!stack.empty()) {
                auto [px, py] = stack.back();
                stack.pop_back();
                group.emplace_back(px, py);
                const int nb[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
                for (auto& o : nb) {
                    const int qx = px + o[0], qy = py + o[1];
                    if (!in(qx, qy) || label[size_t(qy) * size_t(img.w) + size_t(qx)] >= 0) continue;
                    label[size_t(qy) * size_t(img.w) + size_t(qx)] = next;
                    stack.emplace_back(qx, qy);
                }
            }
            ++next;
            const bool seeded = sx >= 0 && std::find(group.begin(), group.end(), std::pair{sx, sy}) != group.end();
            if (seeded) return group;
            if (sx < 0 && group.size() > best.size()) best = std::move(group);
        }
    }
    return best;
}

// The rows down to the last of the widest (within two pixels): the upper half of a disc
// whose lower half is hidden, cut by slits or lost in a glow of its own colour.
std::vector<std::pair<int, int>> upper_half(const std::vector<std::pair<int, int>>& pts) {
    int y0 = 1 << 30, y1 = -1;
    for (auto [x, y] : pts) y0 = std::min(y0, y), y1 = std::max(y1, y);
    if (y1 < 0) return pts;
    std::vector<int> lo(size_t(y1 - y0 + 1), 1 << 30), hi(size_t(y1 - y0 + 1), -1);
    for (auto [x, y] : pts) {
        lo[size_t(y - y0)] = std::min(lo[size_t(y - y0)], x);
        hi[size_t(y - y0)] = std::max(hi[size_t(y - y0)], x);
    }
    int most = 0, widest = y0;
    for (int y = y0; y <= y1; ++y) most = std::max(most, hi[size_t(y - y0)] - lo[size_t(y - y0)]);
    for (int y = y0; y <= y1; ++y)
        if (hi[size_t(y - y0)] >= 0 && hi[size_t(y - y0)] - lo[size_t(y - y0)] >= most - 2) widest = y;
    std::vector<std::pair<int, int>> out;
    for (auto p : pts)
        if (p.second <= widest) out.push_back(p);
    return out;
}

void report_shape(const char* name, const std::vector<std::pair<int, int>>& pts) {
    if (pts.empty()) {
        std::printf("%-34s not found\n", name);
        return;
    }
    int bx0 = 1 << 30, by0 = 1 << 30, bx1 = -1, by1 = -1;
    for (auto [x, y] : pts) bx0 = std::min(bx0, x), bx1 = std::max(bx1, x), by0 = std::min(by0, y), by1 = std::max(by1, y);
    const Ellipse e = fit_rows(pts);
    std::printf("%-34s fit %6.1f x %6.1f  w/h %.3f   box %3d x %3d at (%d,%d)\n", name, e.width, e.height,
                e.height > 0 ? e.width / e.height : 0.0, bx1 - bx0 + 1, by1 - by0 + 1, bx0, by0);
}

int run_shapes(const fs::path& dir) {
    std::printf("round things (w/h 1.20 looks round on the 4:3 screen, 1.00 is 20%% too tall)\n");
    const Image pic2 = load_picture(dir / "MULBA006.ZOX");
    // The gold spheres: the two largest groups of the gold ramp.
    {
        auto big = component(pic2, 192, 255);
        report_shape("second picture, large gold sphere", big);
        // The small one: the largest gold group away from the big one.
        Image rest = pic2;
        for (auto [x, y] : big) rest.px[size_t(y) * 320 + size_t(x)] = 0;
        report_shape("second picture, small gold sphere", component(rest, 192, 255));
    }
    // The landscape's sun: the top of the dusk ramp round its place in the sky.
    {
        const Image land = load_picture(dir / "MULBA003.ZOX");
        const auto sun = component(land, 223, 223, 230, 72);
        report_shape("landscape, sun", sun);
        report_shape("landscape, sun (upper half)", upper_half(sun));
    }
    // The shield backdrop's sun: the sun ramp, the largest group (the stars are single pixels).
    {
        const Image back = load_picture(dir / "MULBA001.ZOX");
        report_shape("shield backdrop, sun (upper half)", upper_half(component(back, 224, 255, -1, -1, 0, 0, 319, 119)));
    }
    return 0;
}

// ---- frames -------------------------------------------------------------------------------

int run_frames(const fs::path& dir, bool each) {
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().extension() == ".png") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    std::vector<float> prev;
    double sum = 0, peak = 0;
    long pairs = 0;
    for (const auto& f : files) {
        const auto png = zoxpic::read_png(f, 1u << 22);
        std::vector<float> grey(size_t(png.width) * size_t(png.height));
        for (size_t i = 0; i < grey.size(); ++i)
            grey[i] = 0.299f * png.rgba[4 * i] + 0.587f * png.rgba[4 * i + 1] + 0.114f * png.rgba[4 * i + 2];
        if (prev.size() == grey.size()) {
            double d = 0;
            for (size_t i = 0; i < grey.size(); ++i) d += std::fabs(grey[i] - prev[i]);
            d /= double(grey.size());
            if (each) std::printf("%s %.2f\n", f.filename().string().c_str(), d);
            sum += d;
            peak = std::max(peak, d);
            ++pairs;
        }
        prev = std::move(grey);
    }
    std::printf("%zu frames, mean change %.2f grey levels per frame, largest %.2f\n", files.size(),
                pairs ? sum / pairs : 0.0, peak);
    return 0;
}

// ---- sound --------------------------------------------------------------------------------

struct Wav {
    int rate = 0;
    std::vector<float> l, r;
};

Wav read_wav(const fs::path& p) {
    const auto b = read_all(p);
    auto u32 = [&](size_t o) { return uint32_t(b[o]) | uint32_t(b[o + 1]) << 8 | uint32_t(b[o + 2]) << 16 | uint32_t(b[o + 3]) << 24; };
    auto u16 = [&](size_t o) { return uint16_t(b[o] | b[o + 1] << 8); };
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0)
        throw std::runtime_error(p.string() + ": not a WAV file");
    Wav w;
    size_t o = 12;
    int channels = 0, bits = 0;
    while (o + 8 <= b.size()) {
        const uint32_t len = u32(o + 4);
        if (std::memcmp(&b[o], "fmt ", 4) == 0 && o + 24 <= b.size()) {
            channels = u16(o + 10);
            w.rate = int(u32(o + 12));
            bits = u16(o + 22);
        } else if (std::memcmp(&b[o], "data", 4) == 0) {
            if (channels != 2 || bits != 16) throw std::runtime_error(p.string() + ": not 16-bit stereo");
            const size_t n = std::min<size_t>(len, b.size() - o - 8) / 4;
            w.l.resize(n), w.r.resize(n);
            for (size_t i = 0; i < n; ++i) {
                w.l[i] = int16_t(u16(o + 8 + 4 * i)) / 32768.0f;
                w.r[i] = int16_t(u16(o + 10 + 4 * i)) / 32768.0f;
            }
            return w;
        }
        o += 8 + len + (len & 1);
    }
    throw std::runtime_error(p.string() + ": no data");
}

double db(double power) { return power > 0 ? 10 * std::log10(power) : -999; }

int run_stereo(const fs::path& wav, double from, double to) {
    const Wav w = read_wav(wav);
    const size_t a = size_t(std::max(0.0, from) * w.rate);
    const size_t e = std::min(w.l.size(), to > 0 ? size_t(to * w.rate) : w.l.size());
    double ll = 0, rr = 0, lr = 0, mm = 0, ss = 0, peak = 0;
    for (size_t i = a; i < e; ++i) {
        const double l = w.l[i], r = w.r[i];
        ll += l * l, rr += r * r, lr += l * r;
        mm += 0.25 * (l + r) * (l + r), ss += 0.25 * (l - r) * (l - r);
        peak = std::max({peak, std::fabs(l), std::fabs(r)});
    }
    const double n = double(e > a ? e - a : 1);
    std::printf("seconds %.2f..%.2f: correlation %.3f, side %.1f dB under mid, left %.2f dBFS rms, right %.2f dBFS rms "
                "(left - right %+.2f dB), peak %.2f dBFS\n",
                double(a) / w.rate, double(e) / w.rate, lr / std::sqrt(ll * rr), db(mm) - db(ss), db(ll / n), db(rr / n),
                db(ll) - db(rr), 20 * std::log10(std::max(peak, 1e-9)));
    return 0;
}

// The log's events: scene starts and the first frame that shows anything.
struct LogInfo {
    std::vector<std::pair<std::string, double>> scenes;
    std::vector<std::pair<int, double>> positions;  // the first frame of each song position
    double first_picture = -1;
};

std::string field(const std::string& line, const std::string& key) {
    const std::string k = "\"" + key + "\":";
    const size_t p = line.find(k);
    if (p == std::string::npos) return {};
    size_t s = p + k.size(), t = s;
    if (line[s] == '"') {
        t = line.find('"', s + 1);
        return line.substr(s + 1, t - s - 1);
    }
    while (t < line.size() && line[t] != ',' && line[t] != '}') ++t;
    return line.substr(s, t - s);
}

LogInfo read_log(const fs::path& p) {
    std::ifstream in(p);
    if (!in) throw std::runtime_error("cannot read " + p.string());
    LogInfo info;
    std::string line, first_hash;
    while (std::getline(in, line)) {
        const std::string ev = field(line, "event");
        const double ms = std::atof(field(line, "ms").c_str());
        if (ev == "scene") info.scenes.emplace_back(field(line, "name"), ms / 1000);
        if (ev == "frame") {
            const std::string pos = field(line, "pos");
            if (!pos.empty() && pos != "null" && (info.positions.empty() || info.positions.back().first != std::atoi(pos.c_str())))
                info.positions.emplace_back(std::atoi(pos.c_str()), ms / 1000);
        }
        if (ev == "frame" && info.first_picture < 0) {
            const std::string h = field(line, "hash");
            if (first_hash.empty()) first_hash = h;
            else if (h != first_hash) info.first_picture = ms / 1000;
        }
    }
    return info;
}

// Log-spectra in 40 bands every 10 ms.
std::vector<std::vector<float>> spectra(const Wav& w, int hop, int size) {
    std::vector<std::vector<float>> out;
    std::vector<std::complex<double>> buf(static_cast<size_t>(size));
    std::vector<double> win(static_cast<size_t>(size));
    for (int i = 0; i < size; ++i) win[size_t(i)] = 0.5 - 0.5 * std::cos(2 * M_PI * i / size);
    constexpr int bands = 40;
    std::vector<int> edge(bands + 1);
    for (int b = 0; b <= bands; ++b) edge[size_t(b)] = std::clamp(int(40.0 * std::pow(16000.0 / 40.0, double(b) / bands) * size / w.rate), 1, size / 2);
    for (size_t start = 0; start + size_t(size) <= w.l.size(); start += size_t(hop)) {
        for (int i = 0; i < size; ++i)
            buf[size_t(i)] = 0.5 * (w.l[start + size_t(i)] + w.r[start + size_t(i)]) * win[size_t(i)];
        // Iterative radix-2 FFT.
        for (int i = 1, j = 0; i < size; ++i) {
            int bit = size >> 1;
            for (; j & bit; bit >>= 1) j ^= bit;
            j ^= bit;
            if (i < j) std::swap(buf[size_t(i)], buf[size_t(j)]);
        }
        for (int len = 2; len <= size; len <<= 1) {
            const std::complex<double> wl = std::polar(1.0, -2 * M_PI / len);
            for (int i = 0; i < size; i += len) {
                std::complex<double> u = 1;
                for (int k = 0; k < len / 2; ++k) {
                    const auto a = buf[size_t(i + k)], b = buf[size_t(i + k + len / 2)] * u;
                    buf[size_t(i + k)] = a + b, buf[size_t(i + k + len / 2)] = a - b;
                    u *= wl;
                }
            }
        }
        std::vector<float> s(bands);
        for (int b = 0; b < bands; ++b) {
            double e = 1e-10;
            for (int k = edge[size_t(b)]; k < std::max(edge[size_t(b)] + 1, edge[size_t(b + 1)]); ++k) e += std::norm(buf[size_t(k)]);
            s[size_t(b)] = float(10 * std::log10(e));
        }
        out.push_back(std::move(s));
    }
    return out;
}

int run_timing(const fs::path& wav_path, const fs::path& log_path) {
    const LogInfo log = read_log(log_path);
    const Wav w = read_wav(wav_path);
    std::printf("first picture on screen at %.3f s\nsong positions (the first frame of each):", log.first_picture);
    for (size_t i = 0; i < log.positions.size(); ++i)
        std::printf("%s%d %.3f", i % 8 ? ",  " : "\n  ", log.positions[i].first, log.positions[i].second);
    std::printf("\n");
    const int hop = w.rate / 100, size = 4096;
    const auto sp = spectra(w, hop, size);
    const double step = double(hop) / w.rate;
    // The change at frame i: the distance between the mean spectra of the span before and
    // the span after (a novelty curve over the song's sections, not its beats), for spans
    // of a second and of half a second. A section that opens on a hit changes the spectrum
    // for a whole span before the hit, so the shorter span places it more closely.
    auto novelty_curve = [&](int span) {
        std::vector<double> nov(sp.size());
        for (int i = span; i + span <= int(sp.size()); ++i) {
            double d = 0;
            for (size_t b = 0; b < sp[0].size(); ++b) {
                double before = 0, after = 0;
                for (int k = i - span; k < i; ++k) before += sp[size_t(k)][b];
                for (int k = i; k < i + span; ++k) after += sp[size_t(k)][b];
                d += std::fabs(after - before) / span;
            }
            nov[size_t(i)] = d / double(sp[0].size());
        }
        return nov;
    };
    const std::vector<double> nov1 = novelty_curve(100), nov05 = novelty_curve(50);
    const double centre = double(size) / 2 / w.rate;
    std::printf("the music near each scene's start: the largest change within 2 s between the spans before and\n"
                "after (dB of the mean band level), for spans of 1 s and of 0.5 s, and the change right at the start:\n");
    for (const auto& [name, t] : log.scenes) {
        const int c = int((t - centre) / step);
        std::printf("  %-20s starts %8.3f s", name.c_str(), t);
        for (const auto* nov : {&nov1, &nov05}) {
            int best = std::max(0, c - 200);
            for (int i = std::max(0, c - 200); i <= std::min(int(nov->size()) - 1, c + 200); ++i)
                if ((*nov)[size_t(i)] > (*nov)[size_t(best)]) best = i;
            const double at = best * step + centre;
            std::printf("   %8.3f s (%+.2f s) %5.2f dB, at the start %5.2f", at, at - t, (*nov)[size_t(best)],
                        (*nov)[size_t(std::clamp(c, 0, int(nov->size()) - 1))]);
        }
        std::printf("\n");
    }
    // The ending: the level in quarter seconds over the last 8 s before the credits.
    double credits = 0;
    for (const auto& [name, t] : log.scenes)
        if (name == "credits") credits = t;
    if (credits > 0) {
        std::printf("level (dBFS rms) in the last 8 s before the credits at %.2f s, quarter seconds:\n ", credits);
        const size_t q = size_t(w.rate / 4);
        double last_onset = -1, prev = -999;
        for (double t = credits - 8; t < credits + 1e-9; t += 0.25) {
            const size_t a = size_t(t * w.rate);
            double e = 0;
            for (size_t i = a; i < std::min(a + q, w.l.size()); ++i) e += 0.5 * (w.l[i] * w.l[i] + w.r[i] * w.r[i]);
            const double lv = db(e / double(q));
            if (lv > prev + 3 && t < credits) last_onset = t;
            prev = lv;
            std::printf(" %.1f", lv);
        }
        std::printf("\n  last rise of 3 dB or more at %.2f s: %.2f s before the credits\n", last_onset, credits - last_onset);
        std::printf("  sound ends at %.2f s\n", double(w.l.size()) / w.rate);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const std::string cmd = argc > 1 ? argv[1] : "";
        if (cmd == "shapes" && argc == 3) return run_shapes(argv[2]);
        if (cmd == "frames" && (argc == 3 || (argc == 4 && std::strcmp(argv[3], "--each") == 0)))
            return run_frames(argv[2], argc == 4);
        if (cmd == "stereo" && (argc == 3 || argc == 5))
            return run_stereo(argv[2], argc == 5 ? std::atof(argv[3]) : 0, argc == 5 ? std::atof(argv[4]) : -1);
        if (cmd == "timing" && argc == 4) return run_timing(argv[2], argv[3]);
        std::fprintf(stderr,
                     "usage: artmeasure shapes DATA_DIR | frames DIR [--each] | stereo WAV [FROM TO] | timing WAV LOG\n");
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "artmeasure: %s\n", e.what());
        return 1;
    }
}
