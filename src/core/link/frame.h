#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kx {

// Byte 0 of every frame: which family, or the loader.
inline constexpr std::uint8_t FrameTypeKz = 23;
inline constexpr std::uint8_t FrameTypeKx = 26;
inline constexpr std::uint8_t FrameTypeLoader = 241;

inline constexpr std::size_t FrameBufferSize = 256;

// Sum of the bytes, modulo 256: the last byte of every request and reply.
std::uint8_t frameChecksum(const std::uint8_t* data, std::size_t size);

// " XX" per byte, upper-case hexadecimal; the text starts with a blank.
std::string hexByteList(const std::uint8_t* data, std::size_t size);

}  // namespace kx
