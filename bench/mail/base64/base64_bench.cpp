// Decoding 48 MB of data sent as base64 text in lines of 76 characters (64 MB with the line
// ends), beside memcpy in the same run:
//  - BM_ReaderBase64: the message reader's own path. A message (a short text part and the data
//    as a base64 attachment) is read by the message reader: its line stream cuts the lines out of
//    16 KB blocks, each line goes through the reader's carry of unfinished quanta into the line
//    decoder and onto the attachment's bytes. Only the copy of the input that the reader takes
//    over is made outside the timed part.
//  - BM_Base64DecodeLines: the line decoder alone, each 76-character line of the text in turn
//    appended to one buffer.
//  - BM_Memcpy: memcpy of as many bytes as the decoder reads.
// The decoders run with the processor's best instruction set, SSSE3 and the portable form (the
// "simd" argument: 2, 1, 0). Bytes are counted as the decoder reads them: the base64 characters,
// not the line ends; so a speed equal to memcpy's reads the text as fast as memcpy copies it.
// Every run compares the decoded bytes with the data; a difference stops it with an error.
// Each repetition records when it ended ("ended", seconds), so that the runs of one decoder can
// be set beside the memcpy run nearest to them in time: run.sh does that.
#include "mscoding.h"
#include "msdecoder.h"
#include "msmsg.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::size_t TextSize = 64u << 20;

struct Fixture {
  std::string data;                     // the bytes sent
  std::string message;                  // the message that carries them, CR LF line ends
  std::vector<std::string_view> lines;  // its base64 lines, without line ends
  std::size_t chars = 0;                // base64 characters in them

  Fixture() {
    std::mt19937_64 rng(20261227);
    message = "From: Player One <one@example.org>\r\nTo: Player Two <two@example.org>\r\n"
              "Subject: Game\r\nMIME-Version: 1.0\r\n"
              "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n"
              "--b1\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\nThe game.\r\n"
              "--b1\r\nContent-Type: application/octet-stream; name=\"game.vld\"\r\n"
              "Content-Transfer-Encoding: base64\r\n\r\n";
    const std::size_t bodyStart = message.size();
    message.reserve(bodyStart + TextSize + 64);
    std::string piece(57, '\0');
    for (std::size_t text = 0; text + 78 <= TextSize; text += 78) {
      for (char& c : piece) c = static_cast<char>(rng());
      data += piece;
      message += mail::Base64EncodeLine(piece, 255);
      message += "\r\n";
    }
    const std::size_t bodyEnd = message.size();
    message += "--b1--\r\n";
    for (std::size_t at = bodyStart; at < bodyEnd; at += 78) {
      lines.push_back(std::string_view(message).substr(at, 76));
      chars += 76;
    }
  }
};

const Fixture& fixture() {
  static const Fixture f;
  return f;
}

double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

bool setLevel(benchmark::State& state) {
  const auto level = static_cast<mail::detail::SimdLevel>(state.range(0));
  if (mail::detail::SetBase64Simd(level) == level) return true;
  state.SkipWithError("instruction set not available");
  return false;
}

void finish(benchmark::State& state, const Fixture& f, const std::string* out) {
  if (!out || *out != f.data) state.SkipWithError("decoded bytes differ from the data");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(f.chars));
  state.counters["ended"] = now();
}

void BM_ReaderBase64(benchmark::State& state) {
  const Fixture& f = fixture();
  if (!setLevel(state)) return;
  std::unique_ptr<mail::TmsMessage> message;
  std::unique_ptr<mail::TmsMessageDecoder> reader;
  for (auto _ : state) {
    state.PauseTiming();
    reader.reset();
    message = std::make_unique<mail::TmsMessage>();
    reader = std::make_unique<mail::TmsMessageDecoder>(f.message);
    reader->Message = message.get();
    state.ResumeTiming();
    reader->Decode();
    benchmark::ClobberMemory();
  }
  const std::string* out = nullptr;
  if (message && message->Attachments.Count() == 1) out = &message->Attachments.GetItem(0).Data;
  finish(state, f, out);
}

void BM_Base64DecodeLines(benchmark::State& state) {
  const Fixture& f = fixture();
  if (!setLevel(state)) return;
  std::string out;
  out.reserve(f.data.size() + 64);
  for (auto _ : state) {
    out.clear();
    for (std::string_view line : f.lines) mail::Base64DecodeLineTo(line, 255, out);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  finish(state, f, &out);
}

void BM_Memcpy(benchmark::State& state) {
  const Fixture& f = fixture();
  std::string dest(f.chars, '\0');
  for (auto _ : state) {
    std::memcpy(dest.data(), f.message.data(), f.chars);
    benchmark::DoNotOptimize(dest.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(f.chars));
  state.counters["ended"] = now();
}

void levels(benchmark::internal::Benchmark* b) {
  b->ArgName("simd");
  for (auto level : {mail::detail::SimdLevel::Avx2, mail::detail::SimdLevel::Ssse3, mail::detail::SimdLevel::Portable})
    b->Arg(static_cast<int>(level));
  b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_ReaderBase64)->Apply(levels);
BENCHMARK(BM_Base64DecodeLines)->Apply(levels);
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
