// Little-endian loads and stores into host record buffers. Always through memcpy: a host
// buffer is bytes at any alignment, never an object to reinterpret.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace tarvo::host {

static_assert(std::endian::native == std::endian::little ||
              std::endian::native == std::endian::big);

inline std::uint16_t load_le16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

inline void store_le16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

inline std::uint32_t load_le32(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
  return v;
}

inline void store_le32(std::uint8_t* p, std::uint32_t v) {
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
  std::memcpy(p, &v, sizeof v);
}

inline std::uint64_t load_le64(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}

inline void store_le64(std::uint8_t* p, std::uint64_t v) {
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  std::memcpy(p, &v, sizeof v);
}

// Any bit pattern is a valid binary64 (NaNs included), so loading a real never fails.
inline double load_le_f64(const std::uint8_t* p) {
  return std::bit_cast<double>(load_le64(p));
}
inline void store_le_f64(std::uint8_t* p, double v) {
  store_le64(p, std::bit_cast<std::uint64_t>(v));
}

inline std::int32_t load_le_i32(const std::uint8_t* p) {
  return std::bit_cast<std::int32_t>(load_le32(p));
}
inline void store_le_i32(std::uint8_t* p, std::int32_t v) {
  store_le32(p, std::bit_cast<std::uint32_t>(v));
}

}  // namespace tarvo::host
