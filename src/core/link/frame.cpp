/*
 * Computes the checksum byte that ends every frame and renders frames as hexadecimal text. The
 * password area of a frame can be masked with asterisks.
 */
#include "link/frame.h"

namespace kx {

// Bytes 23, 33, 33, 33 sum to 122, so the checksum is 0x7A. A sum over 255 keeps only its low 8
// bits, and an empty range gives 0.
std::uint8_t frameChecksum(const std::uint8_t* data, std::size_t size) {
    unsigned sum = 0;
    for (std::size_t i = 0; i < size; ++i) {
        sum += data[i];
    }
    return static_cast<std::uint8_t>(sum & 0xFFu);
}

std::string hexByteList(const std::uint8_t* data, std::size_t size) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(size * 3);
    // High nibble first, so 0x7A becomes " 7A".
    for (std::size_t i = 0; i < size; ++i) {
        text += ' ';
        text += digits[data[i] >> 4];
        text += digits[data[i] & 0x0F];
    }
    return text;
}

std::string frameByteList(const std::uint8_t* data, std::size_t size) {
    constexpr std::uint8_t WritePasswordArea = 56;
    constexpr std::uint8_t ReadPasswordArea = 57;
    // Frames of five bytes or fewer are shown in full, even with code 56 or 57.
    const bool secret = size > 5 && data != nullptr &&
                        (data[1] == WritePasswordArea || data[1] == ReadPasswordArea);
    if (!secret) {
        return hexByteList(data, size);
    }
    std::string text = hexByteList(data, 2);
    // Masks bytes 2 to size−2. An 8-byte frame shows bytes 0 and 1, five " **", then the checksum.
    for (std::size_t i = 2; i + 1 < size; ++i) {
        text += " **";
    }
    return text + hexByteList(data + size - 1, 1);
}

}  // namespace kx
