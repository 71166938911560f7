// Writing a game as PGN: seven tag lines, an empty line, the move text with six moves of both
// sides to a line, the result, and an empty line; every line ends with CR LF.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "gamerecord.h"

namespace game {

// The PGN text of the game. `white` and `black` are the players' names as the tag lines show
// them (the main window passes its name fields in last-name-first form). Tag values are written
// as they are. The moves are written in the game's notation language, every stored ply up to the
// last one (at most 200), whatever ply is shown.
std::string PGNGameText(const TGameRecord& game, std::string_view white, std::string_view black);

// Writes the text to the file: appended to its end, or replacing the whole file when
// `overwrite` is set; a missing file is created. Raises plat::FileError when the file cannot be
// opened or written; the file is then exactly as it was (an append that did not fit is cut off
// again, a file created for it removed, a replacement never put in place).
void WritePGNFile(const std::filesystem::path& file, std::string_view text, bool overwrite);

}  // namespace game
