// Length-prefixed texts of a fixed capacity, as they are laid out in the program's records:
// one length byte and N bytes of room. Assigning a longer text cuts it to N; the bytes behind
// the text are kept as they were, so a record read and written again keeps them.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace plat {

template <std::size_t N>
class ShortString {
  static_assert(N >= 1 && N <= 255, "a short string holds 1 to 255 characters");

 public:
  static constexpr std::size_t Capacity = N;
  static constexpr std::size_t ByteSize = N + 1;

  ShortString() = default;
  ShortString(std::string_view s) { assign(s); }  // NOLINT: texts convert as in the original records

  ShortString& operator=(std::string_view s) {
    assign(s);
    return *this;
  }

  void assign(std::string_view s) {
    const std::size_t n = std::min(s.size(), N);
    bytes_[0] = static_cast<std::uint8_t>(n);
    if (n) std::memcpy(bytes_.data() + 1, s.data(), n);
  }

  // assign() for a text that is followed in memory by at least Capacity readable bytes: a copy
  // of a fixed size, which needs no call of the library's copy. The bytes behind the text land
  // in the room behind it, as in a record read from a file; they are not part of the text.
  void assignFollowed(std::string_view s) {
    const std::size_t n = std::min(s.size(), N);
    bytes_[0] = static_cast<std::uint8_t>(n);
    std::memcpy(bytes_.data() + 1, s.data(), N);
  }

  // The text; a length byte above the capacity (a damaged file) reads as the capacity.
  std::size_t size() const { return std::min<std::size_t>(bytes_[0], N); }
  bool empty() const { return size() == 0; }
  std::string str() const { return std::string(reinterpret_cast<const char*>(bytes_.data() + 1), size()); }
  operator std::string() const { return str(); }  // NOLINT
  std::string_view view() const { return {reinterpret_cast<const char*>(bytes_.data() + 1), size()}; }

  // The raw layout: length byte followed by N bytes.
  const std::array<std::uint8_t, N + 1>& raw() const { return bytes_; }
  std::array<std::uint8_t, N + 1>& raw() { return bytes_; }

  // Cuts a length byte above the capacity down to the capacity.
  void clampLength() {
    if (bytes_[0] > N) bytes_[0] = static_cast<std::uint8_t>(N);
  }

  friend bool operator==(const ShortString& a, std::string_view b) { return a.view() == b; }
  friend bool operator==(const ShortString& a, const ShortString& b) { return a.view() == b.view(); }

 private:
  std::array<std::uint8_t, N + 1> bytes_{};
};

// The general short string of the system: at most 255 characters.
inline std::string cutTo255(std::string s) {
  if (s.size() > 255) s.resize(255);
  return s;
}

}  // namespace plat
