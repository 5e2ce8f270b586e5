#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace kx {

// Reads a reply's bytes with bounds checks, at given positions or one after the other. A read
// that would pass the end gives std::nullopt, touches nothing beyond the bytes, and marks the
// reader malformed for good; `has` asks without marking. Positions count from the first byte of
// the span, so a decoder uses the frame positions of its reply.
class ByteReader {
  public:
    ByteReader() = default;
    explicit ByteReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::size_t size() const { return bytes_.size(); }
    bool malformed() const { return malformed_; }
    // Whether `count` bytes from `pos` are there.
    bool has(std::size_t pos, std::size_t count) const {
        return pos <= bytes_.size() && count <= bytes_.size() - pos;
    }

    // The first `count` bytes (all of them when there are fewer), same positions; a mark made
    // before carries over.
    ByteReader head(std::size_t count) const {
        ByteReader r(bytes_.first(count < bytes_.size() ? count : bytes_.size()));
        r.malformed_ = malformed_;
        r.pos_ = pos_ < r.size() ? pos_ : r.size();
        return r;
    }

    // Reads at a position; the sequential position does not move.
    std::optional<std::uint8_t> u8(std::size_t pos) {
        if (!take(pos, 1)) {
            return std::nullopt;
        }
        return bytes_[pos];
    }
    std::optional<std::uint16_t> u16be(std::size_t pos) {
        return wide<std::uint16_t>(pos, 2, true);
    }
    std::optional<std::uint16_t> u16le(std::size_t pos) {
        return wide<std::uint16_t>(pos, 2, false);
    }
    std::optional<std::uint32_t> u24be(std::size_t pos) {
        return wide<std::uint32_t>(pos, 3, true);
    }
    std::optional<std::uint32_t> u32be(std::size_t pos) {
        return wide<std::uint32_t>(pos, 4, true);
    }
    // `count` bytes from `pos`, a view into the reply.
    std::optional<std::span<const std::uint8_t>> bytes(std::size_t pos, std::size_t count) {
        if (!take(pos, count)) {
            return std::nullopt;
        }
        return bytes_.subspan(pos, count);
    }

    // Sequential reads from `position()`. A read that fails leaves the position at the end.
    std::size_t position() const { return pos_; }
    void seek(std::size_t pos) { pos_ = pos < bytes_.size() ? pos : bytes_.size(); }
    std::size_t remaining() const { return bytes_.size() - pos_; }
    std::optional<std::uint8_t> u8() { return advance(u8(pos_), 1); }
    std::optional<std::uint16_t> u16be() { return advance(u16be(pos_), 2); }
    std::optional<std::uint16_t> u16le() { return advance(u16le(pos_), 2); }
    std::optional<std::uint32_t> u32be() { return advance(u32be(pos_), 4); }
    std::optional<std::span<const std::uint8_t>> bytes(std::size_t count) {
        return advance(bytes(pos_, count), count);
    }

  private:
    bool take(std::size_t pos, std::size_t count) {
        if (has(pos, count)) {
            return true;
        }
        malformed_ = true;
        return false;
    }

    template <typename T>
    std::optional<T> wide(std::size_t pos, std::size_t count, bool bigEndian) {
        if (!take(pos, count)) {
            return std::nullopt;
        }
        std::uint32_t v = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t at = bigEndian ? pos + i : pos + count - 1 - i;
            v = (v << 8) | bytes_[at];
        }
        return static_cast<T>(v);
    }

    template <typename T>
    T advance(T value, std::size_t count) {
        pos_ = value ? pos_ + count : bytes_.size();
        return value;
    }

    std::span<const std::uint8_t> bytes_;
    std::size_t pos_ = 0;
    bool malformed_ = false;
};

}  // namespace kx
