// Decoding 64 MB of base64 text in lines of 76 characters, as the message reader does it:
// the text split into lines by the reader's line splitter (16 KB blocks, lines of at most
// 120 characters), each line decoded and appended to the attachment's bytes. Beside it, in the
// same run, memcpy of the same 64 MB, and the decoder's portable and SSSE3 forms.
#include "mscoding.h"
#include "mstext.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr std::size_t TextSize = 64u << 20;

struct Fixture {
  std::string text;                // the base64 text with CR LF line ends
  std::vector<std::string> lines;  // as the line stream gives them

  Fixture() {
    std::mt19937_64 rng(20261227);
    std::string piece(57, '\0');
    text.reserve(TextSize + 80);
    while (text.size() + 78 <= TextSize) {
      for (char& c : piece) c = static_cast<char>(rng());
      text += mail::Base64EncodeLine(piece, 255);
      text += "\r\n";
    }
    std::vector<std::string> block;
    for (std::size_t at = 0; at < text.size(); at += 16384) {
      // the blocks of the line stream end on a line end here (16380 = 210 lines of 78)
      const std::size_t len = std::min<std::size_t>(16380, text.size() - at);
      mail::SplitText(std::string_view(text).substr(at, len), block, 120);
      for (auto& l : block)
        if (!l.empty()) lines.push_back(std::move(l));
      at -= 16384 - len;
    }
  }
};

const Fixture& fixture() {
  static const Fixture f;
  return f;
}

void decodeLines(benchmark::State& state, mail::detail::SimdLevel level) {
  const Fixture& f = fixture();
  if (mail::detail::SetBase64Simd(level) != level) {
    state.SkipWithError("instruction set not available");
    return;
  }
  std::string out;
  out.reserve(f.lines.size() * 57 + 64);
  for (auto _ : state) {
    out.clear();
    for (const auto& line : f.lines) mail::Base64DecodeLineTo(line, 255, out);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  if (out.size() != f.lines.size() * 57) state.SkipWithError("wrong decoded size");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(TextSize));
  state.counters["lines"] = static_cast<double>(f.lines.size());
}

void BM_Base64DecodeLines(benchmark::State& state) {
  decodeLines(state, static_cast<mail::detail::SimdLevel>(state.range(0)));
}
BENCHMARK(BM_Base64DecodeLines)
    ->ArgName("simd")
    ->Arg(static_cast<int>(mail::detail::SimdLevel::Avx2))
    ->Arg(static_cast<int>(mail::detail::SimdLevel::Ssse3))
    ->Arg(static_cast<int>(mail::detail::SimdLevel::Portable))
    ->Unit(benchmark::kMillisecond);

void BM_Memcpy(benchmark::State& state) {
  const Fixture& f = fixture();
  std::string dest(TextSize, '\0');
  for (auto _ : state) {
    std::memcpy(dest.data(), f.text.data(), TextSize);
    benchmark::DoNotOptimize(dest.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(TextSize));
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
