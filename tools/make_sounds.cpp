// Synthesises the "digital" move sounds into assets/sounds/digital/: short, soft wooden
// taps for moves, a brighter double tap for captures and small bell figures for check,
// mate, promotion and draws. Everything is computed from fixed numbers (the noise comes
// from a seeded generator), so the files are the same byte for byte on every run.
//
//   build/make_sounds [FOLDER]     (FOLDER defaults to the source tree's
//                                   assets/sounds/digital)
#include "app/resources.h"
#include "data/atomic_file.h"

#include <QByteArray>
#include <QDir>
#include <QString>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <vector>

namespace {

constexpr int RATE = 44100;
constexpr double PEAK = 0.72; // of full scale, leaves headroom on every output

using Buffer = std::vector<double>;

int samples(double seconds) {
    return int(std::lround(seconds * RATE));
}

// A deterministic white-noise source (linear congruential, fixed seed).
class Noise {
public:
    explicit Noise(std::uint32_t seed) : state_(seed) {}
    double next() {
        state_ = state_ * 1664525u + 1013904223u;
        return double(state_ >> 8) / double(1u << 23) - 1.0;
    }

private:
    std::uint32_t state_;
};

// A wooden tap: a sine whose pitch falls quickly from above, a second partial an octave
// and a fifth up, and a short burst of low-passed noise for the contact.
void tap(Buffer& out, double at, double pitch, double level, double length, std::uint32_t seed) {
    const int start = samples(at);
    const int count = samples(length);
    Noise noise(seed);
    double filtered = 0.0;
    double phase1 = 0.0;
    double phase2 = 0.0;
    for (int i = 0; i < count && start + i < int(out.size()); ++i) {
        const double t = double(i) / RATE;
        const double glide = 1.0 + 0.35 * std::exp(-t / 0.004);
        phase1 += 2 * std::numbers::pi * pitch * glide / RATE;
        phase2 += 2 * std::numbers::pi * pitch * 2.98 * glide / RATE;
        const double attack = std::min(1.0, t / 0.0015);
        const double body = std::exp(-t / (length * 0.22));
        filtered += 0.35 * (noise.next() - filtered);
        const double click = filtered * std::exp(-t / 0.0025);
        out[start + i] += level * attack *
                          (0.75 * std::sin(phase1) * body +
                           0.22 * std::sin(phase2) * std::exp(-t / (length * 0.09)) + 0.5 * click);
    }
}

// A soft bell: a few inharmonic partials, each dying away faster the higher it is.
void bell(Buffer& out, double at, double pitch, double level, double length) {
    struct Partial {
        double ratio;
        double gain;
        double decay;
    };
    static constexpr Partial partials[] = {
        {1.0, 1.0, 0.30}, {2.0, 0.32, 0.16}, {2.76, 0.14, 0.10}, {5.4, 0.05, 0.05}};
    const int start = samples(at);
    const int count = samples(length);
    for (int i = 0; i < count && start + i < int(out.size()); ++i) {
        const double t = double(i) / RATE;
        const double attack = std::min(1.0, t / 0.004);
        double value = 0.0;
        for (const Partial& p : partials) {
            value += p.gain * std::sin(2 * std::numbers::pi * pitch * p.ratio * t) *
                     std::exp(-t / (length * p.decay));
        }
        out[start + i] += level * attack * value;
    }
}

double note(int semitones_from_a4) {
    return 440.0 * std::pow(2.0, semitones_from_a4 / 12.0);
}

// Scales to PEAK and fades the last few milliseconds to silence so nothing clicks.
QByteArray to_wav(Buffer buffer) {
    double peak = 0.0;
    for (double v : buffer) {
        peak = std::max(peak, std::abs(v));
    }
    const double gain = peak > 0 ? PEAK / peak : 0.0;
    const int fade = std::min<int>(samples(0.012), int(buffer.size()));
    for (int i = 0; i < fade; ++i) {
        buffer[buffer.size() - 1 - i] *= double(i) / fade;
    }
    QByteArray pcm;
    for (double v : buffer) {
        const auto sample = std::int16_t(std::lround(std::clamp(v * gain, -1.0, 1.0) * 32767.0));
        pcm.append(char(sample & 0xff));
        pcm.append(char((sample >> 8) & 0xff));
    }
    const auto u32 = [](QByteArray& out, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            out.append(char((v >> (8 * i)) & 0xff));
        }
    };
    const auto u16 = [](QByteArray& out, std::uint16_t v) {
        out.append(char(v & 0xff));
        out.append(char(v >> 8));
    };
    QByteArray wav("RIFF");
    u32(wav, std::uint32_t(36 + pcm.size()));
    wav.append("WAVEfmt ");
    u32(wav, 16);
    u16(wav, 1); // PCM
    u16(wav, 1); // mono
    u32(wav, RATE);
    u32(wav, RATE * 2);
    u16(wav, 2);
    u16(wav, 16);
    wav.append("data");
    u32(wav, std::uint32_t(pcm.size()));
    wav.append(pcm);
    return wav;
}

Buffer make(double seconds) {
    return Buffer(samples(seconds), 0.0);
}

Buffer move_sound() {
    Buffer b = make(0.16);
    tap(b, 0.0, 520.0, 1.0, 0.15, 11);
    return b;
}

Buffer capture_sound() {
    Buffer b = make(0.22);
    tap(b, 0.0, 430.0, 1.0, 0.12, 23);
    tap(b, 0.028, 610.0, 0.9, 0.18, 29);
    return b;
}

Buffer castle_sound() {
    Buffer b = make(0.24);
    tap(b, 0.0, 500.0, 1.0, 0.14, 31);
    tap(b, 0.085, 560.0, 0.85, 0.15, 37);
    return b;
}

Buffer check_sound() {
    Buffer b = make(0.42);
    tap(b, 0.0, 520.0, 0.8, 0.12, 41);
    bell(b, 0.02, note(14), 0.55, 0.40); // B5
    bell(b, 0.10, note(19), 0.45, 0.32); // E6
    return b;
}

Buffer checkmate_sound() {
    Buffer b = make(0.95);
    tap(b, 0.0, 480.0, 0.8, 0.14, 43);
    bell(b, 0.03, note(7), 0.5, 0.9);    // E5
    bell(b, 0.15, note(11), 0.45, 0.8);  // G#5
    bell(b, 0.27, note(14), 0.45, 0.68); // B5
    bell(b, 0.27, note(2), 0.25, 0.68);  // B4 below
    return b;
}

Buffer promote_sound() {
    Buffer b = make(0.55);
    tap(b, 0.0, 520.0, 0.8, 0.12, 47);
    const int steps[] = {3, 7, 10, 15}; // C5 E5 G5 C6
    for (int i = 0; i < 4; ++i) {
        bell(b, 0.03 + i * 0.06, note(steps[i]), 0.4, 0.5 - i * 0.06);
    }
    return b;
}

Buffer draw_sound() {
    Buffer b = make(0.6);
    tap(b, 0.0, 500.0, 0.8, 0.13, 53);
    bell(b, 0.03, note(10), 0.45, 0.55); // G5
    bell(b, 0.19, note(5), 0.45, 0.42);  // D5
    return b;
}

} // namespace

int main(int argc, char** argv) {
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1])
                                    : tarnwick::resource_path("assets", "sounds", "digital");
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(folder));
        return 1;
    }
    const std::pair<const char*, Buffer> sounds[] = {
        {"move", move_sound()},     {"capture", capture_sound()},
        {"check", check_sound()},   {"checkmate", checkmate_sound()},
        {"castle", castle_sound()}, {"promote", promote_sound()},
        {"draw", draw_sound()},
    };
    for (const auto& [kind, buffer] : sounds) {
        if (const auto error = tarnwick::write_file_atomically(
                QDir(folder).filePath(QString::fromLatin1(kind) + ".wav"), to_wav(buffer),
                tarnwick::FileAccess::usual)) {
            std::fprintf(stderr, "cannot write: %s\n", qPrintable(error->text("en-US")));
            return 1;
        }
    }
    std::printf("wrote %zu sounds to %s\n", std::size(sounds), qPrintable(folder));
    return 0;
}
