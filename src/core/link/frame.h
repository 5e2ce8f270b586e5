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

// A frame as it may be shown or logged: `hexByteList`, except that the password area a frame
// carries (the write of request 56 and the reply to request 57) shows as " **" per byte; the
// type, the code and the checksum stay.
std::string frameByteList(const std::uint8_t* data, std::size_t size);

}  // namespace kx
