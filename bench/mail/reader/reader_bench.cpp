// Reading a folder of small messages: every file read from disk and decoded by the
// program's message reader into a message (headers, addresses, text, attachments), side by
// side in the same run with GMime parsing the same files and decoding every part (when the
// benchmark was built with GMime). Prints messages per second of processor time (the
// thread's own, so that other load on the machine counts less), the median of the repeats.
//
//   mail_reader_bench FOLDER [--repeat N]
#include "msmsg.h"

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#ifdef VELDAN_WITH_GMIME
#include "gmime_reader.h"
#endif

namespace {

namespace fs = std::filesystem;

// The processor time of this thread, in seconds.
double cpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

std::string readAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct OurTotals {
  std::size_t messages = 0, attachments = 0, bytes = 0, subjectBytes = 0;
};

double readOurs(const std::vector<fs::path>& files, OurTotals& t) {
  const double start = cpuSeconds();
  for (const auto& f : files) {
    const std::string data = readAll(f);
    mail::TmsMessage m;
    mail::DecodeMessage(std::string_view(data), m);
    ++t.messages;
    t.subjectBytes += m.Subject.size();
    for (const auto& line : m.Body) t.bytes += line.size() + 2;
    for (int i = 0; i < m.Attachments.Count(); ++i) {
      ++t.attachments;
      t.bytes += m.Attachments.GetItem(i).Data.size();
    }
  }
  return cpuSeconds() - start;
}

#ifdef VELDAN_WITH_GMIME
double readGMime(const std::vector<fs::path>& files, gmime_totals& t) {
  const double start = cpuSeconds();
  for (const auto& f : files) {
    const std::string data = readAll(f);
    gmime_read_message(data.data(), data.size(), &t);
  }
  return cpuSeconds() - start;
}
#endif

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FOLDER [--repeat N]\n", argv[0]);
    return 2;
  }
  int repeat = 5;
  for (int i = 2; i + 1 < argc; ++i)
    if (std::string(argv[i]) == "--repeat") repeat = std::max(1, std::atoi(argv[i + 1]));
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(argv[1]))
    if (e.is_regular_file() && e.path().extension() == ".eml") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  if (files.empty()) {
    std::fprintf(stderr, "no .eml files in %s\n", argv[1]);
    return 1;
  }
  std::uintmax_t size = 0;
  for (const auto& f : files) size += fs::file_size(f);
  std::printf("%zu messages, %.1f MB, %.1f KB on average\n", files.size(), size / 1048576.0,
              size / 1024.0 / files.size());

#ifdef VELDAN_WITH_GMIME
  gmime_reader_init();
#endif
  std::vector<double> ours, theirs;
  for (int r = 0; r < repeat; ++r) {
    OurTotals t;
    const double s = readOurs(files, t);
    ours.push_back(s);
    std::printf("run %d  our reader: %8.0f messages/s  (%zu attachments, %zu decoded bytes)\n", r + 1,
                files.size() / s, t.attachments, t.bytes);
#ifdef VELDAN_WITH_GMIME
    gmime_totals g{};
    const double sg = readGMime(files, g);
    theirs.push_back(sg);
    std::printf("run %d  GMime:      %8.0f messages/s  (%zu named parts, %zu decoded bytes)\n", r + 1,
                files.size() / sg, g.named, g.bytes);
#endif
  }
  const double ourRate = files.size() / median(ours);
  std::printf("\nmedian of %d runs: our reader %.0f messages/s\n", repeat, ourRate);
#ifdef VELDAN_WITH_GMIME
  const double theirRate = files.size() / median(theirs);
  std::printf("                   GMime      %.0f messages/s\n", theirRate);
  std::printf("                   ratio      %.2f (ours / GMime)\n", ourRate / theirRate);
#else
  std::printf("(built without GMime: pkg-config found no gmime-3.0)\n");
#endif
  return 0;
}
