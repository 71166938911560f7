// Game files: one game record each. Reading refuses what is not a game; writing replaces the
// file only when the whole record was written, so a failed save never destroys the old game.
#pragma once

#include <filesystem>
#include <string>

#include "gamerecord.h"

namespace game {

// Reads the first record of the file. False (and `game` unchanged) when the file cannot be
// read, is shorter than a record, lacks the signature or holds ply counts out of range.
bool ReadGameFile(const std::filesystem::path& file, TGameRecord& game);

// Writes the record as the whole file, stamping the signature first. Raises plat::FileError.
void WriteGameFile(const std::filesystem::path& file, TGameRecord& game);

// The empty game of a first start: all zero, the signature and the starting position.
TGameRecord defaultGame();

// Turns a game of the older layout (White's fields held the opponent, `UserIsWhite` told
// whether the player had White) into the present one, the player taking his side.
void convertOldLayout(TGameRecord& game, const std::string& userFullName, const std::string& emailAddress);

// The file-name part of a name that may carry a directory.
std::string fileNamePart(const std::string& name);

// The name with its extension replaced by `ext` (".VLD"), or `ext` added when it has none.
std::string changeFileExt(const std::string& name, const std::string& ext);

}  // namespace game
