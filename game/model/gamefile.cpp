/*
 * Loads and saves single game records and helps with old records and file names. Both directions
 * use the byte layout of TGameRecord, and a loaded record reaches the caller only once
 * parseGameFile accepts it.
 */
#include "gamefile.h"

#include <cstring>

#include "files.h"

namespace game {

bool ReadGameFile(const std::filesystem::path& file, TGameRecord& game) {
  std::string bytes;
  if (!plat::readFilePrefix(file, TGameRecord::Size, bytes)) return false;
  return parseGameFile(bytes, game) == RecordCheck::Ok;
}

void WriteGameFile(const std::filesystem::path& file, TGameRecord& game) {
  game.Signature = TGameRecord::SignatureText;
  const TGameRecord::Bytes bytes = game.toBytes();
  plat::replaceFile(file, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

TGameRecord defaultGame() {
  TGameRecord g;
  g.Signature = TGameRecord::SignatureText;
  g.FEN = InitialFEN;
  return g;
}

void convertOldLayout(TGameRecord& g, const std::string& userFullName, const std::string& emailAddress) {
  if (g.UserIsWhite != 0) {
    // The opponent must move to Black's fields before White's are overwritten with the player.
    g.Black = g.White.view();
    g.BlackAddress = g.WhiteAddress.view();
    g.White = userFullName;
    g.WhiteAddress = emailAddress;
  } else {
    g.Black = userFullName;
    g.BlackAddress = emailAddress;
  }
}

std::string fileNamePart(const std::string& name) { return std::filesystem::path(name).filename().string(); }

std::string changeFileExt(const std::string& name, const std::string& ext) {
  const auto dot = name.rfind('.');
  const auto sep = name.find_last_of("/\\");
  // A dot before the last separator belongs to a directory: "games.old/first" with ".VLD" becomes
  // "games.old/first.VLD".
  if (dot == std::string::npos || (sep != std::string::npos && dot < sep)) return name + ext;
  return name.substr(0, dot) + ext;
}

}  // namespace game
