// Small text and file routines shared by the game desk and the mail desk: copying a file,
// fitting a text into a fixed width, fresh message-file and game-file names, counting the
// messages of a mail folder, putting a player's last name first, and two character filters.
// Texts are bytes; results are cut to 255 characters.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "errors.h"

namespace game {

namespace fs = std::filesystem;

// Copies Source to Dest in blocks of 2048 bytes, through a temporary file beside Dest that
// takes Dest's place only when the copy is complete. Raises plat::FileError when Source cannot
// be opened or read, or the copy cannot be written whole; Dest is then as it was before (no
// empty or short file where there was none, an existing one whole). The result is always
// False, which callers take as "copied". Copying a file onto itself leaves it as it is.
bool FileCopy(const fs::path& Source, const fs::path& Dest);

// Exactly N characters (N is bounded to 0..255): the first characters of S, filled with C on
// the right (PadRight) or on the left (PadLeft). A longer S loses its end in both.
std::string PadRight(std::string_view S, int N, char C);
std::string PadLeft(std::string_view S, int N, char C);

// A name Dir/ddddddddd.Ext that does not exist yet: five random digits below 60000 and three
// from 000 to 998. Creates nothing.
fs::path MakeUniqueFileName(const fs::path& Dir, std::string_view Ext);

// Where MakeUniqueFileName draws its numbers: a whole number 0..range-1. By default a generator
// seeded once per run from the clock. An empty function restores the default.
using RandomSource = std::function<unsigned(unsigned range)>;
void SetRandomSource(RandomSource source);
// Where the default generator takes its seed (empty: the system clock); it is seeded again from
// this clock at its next draw.
using SeedClock = std::function<std::uint64_t()>;
void SetSeedClock(SeedClock clock);

// The number of entries of any kind in MailboxDir matching "*." + Ext (letter case ignored,
// "?" in Ext matches one character); 0 when there are none or the folder is missing.
int CountMailFiles(const fs::path& MailboxDir, std::string_view Ext);

// "First Last" gives "Last, First"; a name without a blank or with a comma is returned as it is.
std::string LastNameFirst(std::string_view Name);

// A game file name AA-BBnnn.VLD (upper case, no directory) that does not exist in Dir (letter
// case ignored): the initials of both players and the first free number 001..999. The initials
// keep ASCII letters, digits, "-" and "_"; every other character becomes "_". Raises
// GameFileNamesExhausted when all 999 numbers are taken.
std::string NewGameFileName(const fs::path& Dir, std::string_view WhiteName, std::string_view BlackName);

class GameFileNamesExhausted : public plat::Exception {
 public:
  using plat::Exception::Exception;
};

// S with every "," replaced by a blank.
std::string CommasToBlanks(std::string_view S);

// Mode (letter case ignored) "L" strips C from the start, "R" from the end, "B" both, "A" removes
// every C; any other mode returns S.
std::string StripChar(char Mode, char C, std::string_view S);

}  // namespace game
