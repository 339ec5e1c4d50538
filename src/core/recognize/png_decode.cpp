#include "core/recognize/png_decode.h"

#include "core/recognize/recognize_error.h"

#include <cstdlib>
#include <cstring>
#include <libdeflate.h>
#include <memory>

namespace tarnwick::recognize {
namespace {

constexpr unsigned char SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

std::uint32_t big_endian(const unsigned char* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
           std::uint32_t(p[3]);
}

bool is_type(const unsigned char* type, const char* name) {
    return std::memcmp(type, name, 4) == 0;
}

// A chunk's checksum covers its type and its data.
bool checksum_holds(const unsigned char* type, std::uint32_t length) {
    return libdeflate_crc32(0, type, std::size_t(length) + 4) == big_endian(type + 4 + length);
}

std::uint8_t paeth(int left, int up, int up_left) {
    const int guess = left + up - up_left;
    const int to_left = std::abs(guess - left);
    const int to_up = std::abs(guess - up);
    const int to_up_left = std::abs(guess - up_left);
    if (to_left <= to_up && to_left <= to_up_left) {
        return std::uint8_t(left);
    }
    return std::uint8_t(to_up <= to_up_left ? up : up_left);
}

// Rebuilds one row of `bytes` from its filtered form `raw` and the rebuilt row above it
// (`prior`; zeros for the first row). `out` may lie before `raw` in the same buffer, never
// after it: each byte of `raw` is read before anything at or after it is written. False for
// an unknown filter.
template <int Bpp>
bool unfilter_row(int filter, const std::uint8_t* raw, const std::uint8_t* prior, std::uint8_t* out,
                  std::size_t bytes) {
    switch (filter) {
    case 0:
        std::memmove(out, raw, bytes);
        return true;
    case 1:
        for (std::size_t i = 0; i < bytes; ++i) {
            out[i] = std::uint8_t(raw[i] + (i >= Bpp ? out[i - Bpp] : 0));
        }
        return true;
    case 2: {
        // In blocks read whole before they are written, so that the loop runs on vectors
        // whichever way the rows overlap.
        constexpr std::size_t block = 32;
        std::size_t i = 0;
        for (; i + block <= bytes; i += block) {
            std::uint8_t sum[block];
            for (std::size_t k = 0; k < block; ++k) {
                sum[k] = std::uint8_t(raw[i + k] + prior[i + k]);
            }
            std::memcpy(out + i, sum, block);
        }
        for (; i < bytes; ++i) {
            out[i] = std::uint8_t(raw[i] + prior[i]);
        }
        return true;
    }
    case 3:
        for (std::size_t i = 0; i < bytes; ++i) {
            const int left = i >= Bpp ? out[i - Bpp] : 0;
            out[i] = std::uint8_t(raw[i] + ((left + prior[i]) >> 1));
        }
        return true;
    case 4:
        for (std::size_t i = 0; i < Bpp && i < bytes; ++i) {
            out[i] = std::uint8_t(raw[i] + prior[i]); // paeth(0, up, 0) is up
        }
        for (std::size_t i = Bpp; i < bytes; ++i) {
            out[i] = std::uint8_t(raw[i] + paeth(out[i - Bpp], prior[i], prior[i - Bpp]));
        }
        return true;
    default:
        return false;
    }
}

// Unfilters `height` rows of `row_bytes` each, every one led by its filter byte, into rows
// of `row_bytes` packed from the buffer's start.
template <int Bpp> bool unfilter(std::uint8_t* buffer, std::size_t height, std::size_t row_bytes) {
    const std::vector<std::uint8_t> zeros(row_bytes, 0);
    for (std::size_t y = 0; y < height; ++y) {
        const std::uint8_t* raw = buffer + y * (row_bytes + 1);
        std::uint8_t* out = buffer + y * row_bytes;
        const std::uint8_t* prior = y == 0 ? zeros.data() : out - row_bytes;
        if (!unfilter_row<Bpp>(raw[0], raw + 1, prior, out, row_bytes)) {
            return false;
        }
    }
    return true;
}

struct FreeDecompressor {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

constexpr std::size_t IHDR_END = 8 + 8 + 13 + 4;

bool header_holds(const unsigned char* bytes, std::size_t size) {
    return size >= IHDR_END && std::memcmp(bytes, SIGNATURE, 8) == 0 &&
           big_endian(bytes + 8) == 13 && is_type(bytes + 12, "IHDR") &&
           checksum_holds(bytes + 12, 13);
}

// 8 bits a channel, RGB or RGBA, the standard compression and filters, not interlaced.
bool screenshot_kind(const unsigned char* header) {
    return header[8] == 8 && (header[9] == 2 || header[9] == 6) && header[10] == 0 &&
           header[11] == 0 && header[12] == 0;
}

} // namespace

bool screenshot_png_header(const QByteArray& head) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(head.constData());
    return header_holds(bytes, std::size_t(head.size())) && screenshot_kind(bytes + 16);
}

std::optional<ByteImage> decode_screenshot_png(const QByteArray& file, qint64 max_pixels) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(file.constData());
    const std::size_t size = std::size_t(file.size());
    constexpr std::size_t ihdr_end = IHDR_END;
    if (!header_holds(bytes, size)) {
        return std::nullopt;
    }
    const unsigned char* header = bytes + 16;
    const std::uint32_t width = big_endian(header);
    const std::uint32_t height = big_endian(header + 4);
    if (width == 0 || height == 0 || width > 0x7fffffffu || height > 0x7fffffffu) {
        return std::nullopt;
    }
    if (qint64(width) * qint64(height) > max_pixels) {
        throw RecognizeError("image_error_too_large");
    }
    if (!screenshot_kind(header)) {
        return std::nullopt;
    }
    const std::size_t channels = header[9] == 6 ? 4 : 3;

    // The image data may come in many chunks, which together are one zlib stream.
    QByteArray stream;
    bool data_seen = false;
    bool data_ended = false;
    bool ended = false;
    for (std::size_t at = ihdr_end; !ended;) {
        if (size - at < 12) {
            return std::nullopt;
        }
        const std::uint32_t length = big_endian(bytes + at);
        const unsigned char* type = bytes + at + 4;
        if (length > 0x7fffffffu || size - at - 12 < length) {
            return std::nullopt;
        }
        const bool critical = (type[0] & 0x20) == 0;
        if (is_type(type, "IDAT")) {
            if (data_ended || !checksum_holds(type, length)) {
                return std::nullopt;
            }
            stream.append(reinterpret_cast<const char*>(type + 4), qsizetype(length));
            data_seen = true;
        } else {
            data_ended = data_seen;
            if (is_type(type, "IEND")) {
                ended = true;
            } else if (critical || is_type(type, "tRNS")) {
                // A palette, a second header, a transparent colour or a chunk this reader
                // does not know change what the picture is.
                return std::nullopt;
            }
        }
        at += 12 + std::size_t(length);
    }
    if (!data_seen) {
        return std::nullopt;
    }

    const std::size_t row_bytes = std::size_t(width) * channels;
    const std::size_t filtered = std::size_t(height) * (row_bytes + 1);
    ByteImage image;
    image.height = int(height);
    image.width = int(width);
    image.channels = 3;
    image.values.resize(filtered);
    const std::unique_ptr<libdeflate_decompressor, FreeDecompressor> inflater(
        libdeflate_alloc_decompressor());
    if (!inflater) {
        return std::nullopt;
    }
    // Exactly the rows' size, or it is not a picture this reader may vouch for.
    if (libdeflate_zlib_decompress(inflater.get(), stream.constData(), std::size_t(stream.size()),
                                   image.values.data(), filtered, nullptr) != LIBDEFLATE_SUCCESS) {
        return std::nullopt;
    }
    std::uint8_t* buffer = image.values.data();
    const bool rebuilt = channels == 3 ? unfilter<3>(buffer, height, row_bytes)
                                       : unfilter<4>(buffer, height, row_bytes);
    if (!rebuilt) {
        return std::nullopt;
    }
    const std::size_t pixels = std::size_t(width) * height;
    if (channels == 4) {
        // Alpha dropped, the colour kept as it is, as Qt converts to RGB.
        for (std::size_t i = 0; i < pixels; ++i) {
            buffer[3 * i] = buffer[4 * i];
            buffer[3 * i + 1] = buffer[4 * i + 1];
            buffer[3 * i + 2] = buffer[4 * i + 2];
        }
    }
    image.values.resize(pixels * 3);
    return image;
}

} // namespace tarnwick::recognize
