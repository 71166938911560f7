// The PGN picker's reading of a large PGN file into its list, and the import of every game of
// the file through the PGN reader and the move library, each timed side by side with
// pgn-extract reading the same file in the same run; beside them the reader alone (the games
// read, no list), a plain read of the file, and the move library alone (the same move tokens,
// cut from the file beforehand, through the library's exports). The two figures that count are
// the list against the plain read and the import against the library alone. Processor time (user and system) is the figure
// that counts, elapsed time is shown beside it; best of a few runs taken in turns.
//
//   game_pgn_bench FILE.pgn [--pgn-extract PATH|none] [--repeat N] [--only PART]
//
// --only runs one part alone, for a profiler: plain, touched, reader, tags, list, import or
// library.
//
// pgn-extract runs as "pgn-extract -r -s FILE": it reads every game, checks every move and
// reports errors only.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "dialogs.h"
#include "pgnreader.h"
#include "selectpgn.h"
#include "tabbox.h"
#include "vldpgn.h"

extern char** environ;

namespace {

struct Timing {
  double cpu = 1e30;   // best processor time of the runs, seconds
  double wall = 1e30;  // best elapsed time
  void take(double c, double w) {
    cpu = std::min(cpu, c);
    wall = std::min(wall, w);
  }
};

double seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

double processCpu() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return seconds(u.ru_utime) + seconds(u.ru_stime);
}

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Times one run of `work` in this process.
void timeHere(Timing& t, const std::function<void()>& work) {
  const double c0 = processCpu(), w0 = now();
  work();
  t.take(processCpu() - c0, now() - w0);
}

// Times one run of pgn-extract; false when it could not be started or failed.
bool timeExtract(Timing& t, const std::string& program, const std::string& file) {
  const char* argv[] = {program.c_str(), "-r", "-s", file.c_str(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const double w0 = now();
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  int status = 0;
  rusage u{};
  if (wait4(pid, &status, 0, &u) != pid) return false;
  t.take(seconds(u.ru_utime) + seconds(u.ru_stime), now() - w0);
  return WIFEXITED(status);
}

// The line ends in [p, p + n), counted 16 bytes at a time in byte counters that are summed
// before they can overflow.
long countLineEnds(const char* p, std::size_t n) {
  long count = 0;
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i nl = _mm_set1_epi8('\n'), zero = _mm_setzero_si128();
  while (i + 16 <= n) {
    __m128i counters = zero;
    for (int k = 0; k < 255 && i + 16 <= n; ++k, i += 16)
      counters = _mm_sub_epi8(counters, _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), nl));
    const __m128i sums = _mm_sad_epu8(counters, zero);
    count += _mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_srli_si128(sums, 8));
  }
#endif
  for (; i < n; ++i) count += p[i] == '\n';
  return count;
}

void row(const char* what, const Timing& t, const Timing& reference) {
  if (t.cpu > 1e29) return;  // not run (--only)
  std::printf("%-44s %8.4f s cpu %8.4f s elapsed   %6.2f x pgn-extract\n", what, t.cpu, t.wall, t.cpu / reference.cpu);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE.pgn [--pgn-extract PATH] [--repeat N]\n", argv[0]);
    return 2;
  }
  const std::string file = argv[1];
  std::string extract = "/usr/games/pgn-extract";
  int repeat = 3;
  std::string only;
  for (int i = 2; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--pgn-extract")) extract = argv[i + 1];
    else if (!std::strcmp(argv[i], "--repeat")) repeat = std::max(1, std::atoi(argv[i + 1]));
    else if (!std::strcmp(argv[i], "--only")) only = argv[i + 1];
  }
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  plat::installScriptedDialogs();  // no box may wait for a player
  game::TSelectPGN picker;
  picker.PGNFileName = file;

  // The move tokens of every game as the import hands them to the library, each ended by a
  // zero byte and each game by an empty token; cut once, before the timed runs.
  std::string tokens;
  if (only.empty() || only == "library") {
    game::TPGNReader r;
    r.Init();
    r.Open(file);
    std::vector<std::string> t;
    while (r.ReadGame()) {
      t.clear();
      bool inComment = false;
      for (std::size_t i = 0; i < r.MoveLineCount(); ++i) game::SplitMoveTokens(r.MoveLine(i), inComment, t);
      for (std::size_t i = 0; i < t.size() && i < 200; ++i) {  // the import stops at 200 plies
        tokens += t[i];
        tokens += '\0';
      }
      tokens += '\0';
    }
  }

  Timing plain, touched, reader, tagsOnly, list, import, library, extractTime;
  long libraryPlies = 0, lineCount = 0;
  long bytes = 0, games = 0, listed = 0, plies = 0, errors = 0, cut = 0;
  std::string examples;  // the first conversion errors
  bool extractRan = true;
  auto part = [&](const char* name, Timing& t, const std::function<void()>& work) {
    if (only.empty() || only == name) timeHere(t, work);
  };
  for (int run = 0; run < repeat; ++run) {
    part("plain", plain, [&] {
      // A plain read of the file in large blocks; the bytes are not looked at.
      const int fd = ::open(file.c_str(), O_RDONLY);
      std::vector<char> buffer(256 * 1024);
      long total = 0;
      for (ssize_t n; fd >= 0 && (n = ::read(fd, buffer.data(), buffer.size())) > 0;) total += n;
      if (fd >= 0) ::close(fd);
      bytes = total;
    });
    part("touched", touched, [&] {
      // The same read with every byte looked at once (the line ends counted, 16 bytes at a
      // time): what any reader of every byte costs at least.
      const int fd = ::open(file.c_str(), O_RDONLY);
      std::vector<char> buffer(256 * 1024);
      long lines = 0;
      for (ssize_t n; fd >= 0 && (n = ::read(fd, buffer.data(), buffer.size())) > 0;) lines += countLineEnds(buffer.data(), static_cast<std::size_t>(n));
      if (fd >= 0) ::close(fd);
      lineCount = lines;
    });
    part("reader", reader, [&] {
      game::TPGNReader r;
      r.Init();
      r.Open(file);
      long n = 0;
      while (r.ReadGame()) ++n;
      r.Close();
      games = n;
    });
    part("tags", tagsOnly, [&] {
      game::TPGNReader r;
      r.Init();
      r.Open(file);
      long n = 0;
      while (r.ReadGameTags()) ++n;
      r.Close();
      if (games && n != games) std::abort();  // the listing finds the games the full reading finds
    });
    part("list", list, [&] {
      picker.RefreshList();
      // The list's view learns of the new lines at the next turn of the event loop: that turn
      // belongs to the listing.
      QCoreApplication::processEvents();
      listed = picker.listbox->Count();
    });
    part("import", import, [&] {
      game::TPGNReader r;
      r.Init();
      r.Open(file);
      long p = 0, e = 0, c = 0, n = 0;
      examples.clear();
      while (r.ReadGame()) {
        ++n;
        const game::TBuildResult b = r.BuildGameRecord();
        p += r.GameRecord.LastPly;
        if (b.Result == game::TBuildResult::Outcome::ConversionError) {
          if (e < 3) {
            std::string m = b.Message;
            std::replace(m.begin(), m.end(), '\r', ' ');
            examples += "  game " + std::to_string(n) + ": " + m + "\n";
          }
          ++e;
        }
        c += b.Result == game::TBuildResult::Outcome::TooManyPlies;
      }
      r.Close();
      plies = p;
      errors = e;
      cut = c;
    });
    part("library", library, [&] {
      // A reset per game, then one call per token up to the first the library refuses (a
      // result token is refused too, as in the import).
      long p = 0;
      const char* t = tokens.data();
      const char* const end = t + tokens.size();
      while (t < end) {
        VLDPGN2MOVE("", "");
        bool going = true;
        for (; *t; t += std::strlen(t) + 1) {
          if (!going) continue;
          const std::uint32_t packed = VLDPGN2MOVE("", t);
          if (packed == 0 || packed == SKEV_POSITION_SET || VLDGETSKEVERRNO() != 0) going = false;
          else ++p;
        }
        ++t;  // the game's end
      }
      libraryPlies = p;
    });
    if (extract != "none") extractRan = timeExtract(extractTime, extract, file) && extractRan;
    else extractTime.take(1, 1);
  }
  if (!extractRan) {
    std::fprintf(stderr, "%s could not be run\n", extract.c_str());
    return 1;
  }
  std::printf("PGN file   : %s, %.1f MB, %ld games; best of %d runs each\n", file.c_str(), bytes / 1e6, games, repeat);
  std::printf("picker list: %ld lines; import: %ld plies, %ld games end in a conversion error, %ld cut at 200 plies\n",
              listed, plies, errors, cut);
  std::fputs(examples.c_str(), stdout);
  row("pgn-extract -r -s (reads and checks)", extractTime, extractTime);
  row("picker: file read into its list", list, extractTime);
  row("reader: games read, no list", reader, extractTime);
  row("reader: tags only, as the list reads them", tagsOnly, extractTime);
  row("plain read of the file", plain, extractTime);
  row("plain read, every byte looked at", touched, extractTime);
  row("import: every game through reader and library", import, extractTime);
  row("library alone: the same moves through the exports", library, extractTime);
  std::printf("library alone converted %ld plies; the file holds %ld line ends\n", libraryPlies, lineCount);
  std::printf("\nlist   / plain read   : %6.2f (cpu)  %6.2f (elapsed)\n", list.cpu / plain.cpu, list.wall / plain.wall);
  std::printf("every byte looked at / plain read: %6.2f (cpu)\n", touched.cpu / plain.cpu);
  std::printf("import / library alone: %6.2f (cpu)  %6.2f (elapsed)\n", import.cpu / library.cpu,
              import.wall / library.wall);
  return 0;
}
