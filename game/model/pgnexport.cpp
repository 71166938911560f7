#include "pgnexport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "errors.h"
#include "files.h"
#include "notation.h"

namespace game {

namespace {

void tagLine(std::string& out, const char* name, std::string_view value) {
  out += '[';
  out += name;
  out += " \"";
  out += value;
  out += "\"]\r\n";
}

}  // namespace

std::string PGNGameText(const TGameRecord& g, std::string_view white, std::string_view black) {
  std::string out;
  tagLine(out, "Event", g.Event.view());
  tagLine(out, "Site", g.Site.view());
  tagLine(out, "Date", g.Date.view());
  tagLine(out, "Round", g.Round.view());
  tagLine(out, "White", white);
  tagLine(out, "Black", black);
  tagLine(out, "Result", g.Result.view());
  out += "\r\n";
  const int last = std::min<int>(g.LastPly, MaxPlies);
  for (int i = 1; i <= last; ++i) {
    if (i % 2 == 1) {
      out += std::to_string(i / 2 + 1);
      out += '.';
    }
    out += MoveToText(g.ply(i), g.Language);
    out += ' ';
    if (i % 12 == 0) out += "\r\n";
  }
  out += ' ';
  out += g.Result.empty() ? std::string_view("*") : g.Result.view();
  out += "\r\n\r\n";
  return out;
}

void WritePGNFile(const std::filesystem::path& file, std::string_view text, bool overwrite) {
  // A file written anew replaces the old one only once it is complete, so a failed write
  // leaves the old games in place.
  if (overwrite) {
    plat::replaceFile(file, text);
    return;
  }
  struct stat before {};
  const bool existed = ::stat(file.c_str(), &before) == 0;
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) throw plat::FileError::fromErrno(errno, file.string());
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    throw plat::FileError::fromErrno(err, file.string());
  }
  const off_t oldSize = st.st_size;
  try {
    // A game ends at an empty line: a file written elsewhere that ends without one gets it
    // first, or its last game would take the new game's tags as moves.
    std::string_view lead;
    if (oldSize > 0) {
      char tail[3];
      const off_t n = std::min<off_t>(oldSize, 3);
      if (::pread(fd, tail, static_cast<std::size_t>(n), oldSize - n) != n) throw plat::FileError::fromErrno(errno ? errno : EIO, file.string());
      const std::string_view t(tail, static_cast<std::size_t>(n));
      const bool endsWithEmptyLine =
          t.ends_with("\n\n") || t.ends_with("\n\r\n") || (oldSize == n && (t == "\n" || t == "\r\n"));
      if (!endsWithEmptyLine) lead = t.ends_with('\n') ? "\r\n" : "\r\n\r\n";
    }
    if (!lead.empty()) plat::writeAll(fd, lead, file);
    plat::writeAll(fd, text, file);
    if (::fsync(fd) != 0) throw plat::FileError::fromErrno(errno, file.string());
  } catch (const plat::FileError&) {
    // A game that did not fit is cut off again: the file is left as it was.
    if (::ftruncate(fd, oldSize) == 0) ::fsync(fd);
    ::close(fd);
    if (!existed) ::unlink(file.c_str());
    throw;
  }
  if (::close(fd) != 0) throw plat::FileError::fromErrno(errno, file.string());
  if (!existed) plat::syncFolder(file.has_parent_path() ? file.parent_path() : std::filesystem::path("."));
}

}  // namespace game
