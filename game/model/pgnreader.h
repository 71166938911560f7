// The PGN reader: reads a PGN text file game by game, collecting seven tag values and the lines
// of move text of each game, and builds a game record from the current game by passing each
// move token to the move-conversion library.
//
// A game's header ends at the first line that begins "1." (after leading blanks); its moves end
// at the first empty line. Tags are found anywhere in a header line: the first of "[Event ",
// "[Site ", "[Date \"", "[Round ", "[White ", "[Black ", "[Result " that the line contains
// decides. Lines are read whole, whatever their length; CR LF and LF line ends both work.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "gamerecord.h"
#include "shortstring.h"

namespace game {

// The value of a tag-pair line: from right after the first double quote (the line's start when
// there is none) to two characters before the line's end.
std::string TagValue(std::string_view line);

// The results that end a game's move text: a token equal to one of them ends the conversion
// without a message.
bool IsResultText(std::string_view token);

// Takes the move tokens off one line of move text and appends them to `tokens`. Text in braces
// is removed up to its own closing brace, also across lines (`inComment` carries the open
// comment from one line to the next); a ";" outside braces ends the line. A comment separates
// tokens. Tokens are separated by blanks and tabs; a move number with its points ("12." or
// "12...") is removed, also when it is glued to the move; numeric annotation glyphs ("$14") are
// dropped. Variations are not read: "(" and ")" are tokens of their own, which the library
// refuses.
void SplitMoveTokens(std::string_view line, bool& inComment, std::vector<std::string>& tokens);

// How the building of a game record ended.
struct TBuildResult {
  enum class Outcome {
    Complete,         // every token converted, or the conversion ended at a result token
    ConversionError,  // a token was refused: Message holds the error text, move number and token
    TooManyPlies,     // the game has more than 200 plies: the first 200 were taken
  };
  Outcome Result = Outcome::Complete;
  std::string Message;  // the text for the player's box; empty when Complete
};

class TPGNReader {
 public:
  TPGNReader();
  ~TPGNReader();
  TPGNReader(const TPGNReader&) = delete;
  TPGNReader& operator=(const TPGNReader&) = delete;

  // The file's name as given to Open.
  std::string FileName;

  // The tag values of the current game.
  plat::ShortString<80> Event;
  plat::ShortString<80> Site;
  plat::ShortString<80> Date;
  plat::ShortString<10> Round;
  plat::ShortString<80> White;
  plat::ShortString<80> Black;
  plat::ShortString<10> Result;

  // The record built by BuildGameRecord.
  TGameRecord GameRecord;

  // Prepares the reader (the picker calls it when its window is created).
  void Init();
  // Opens the file for reading; false when it cannot be opened. Nothing is raised.
  bool Open(const std::filesystem::path& fileName);
  // Empties the tag values and the move lines.
  void Clear();
  // Reads the next game; false when no further game could be read (the end of the file or a
  // read error).
  bool ReadGame();
  // Reads the next game as ReadGame does, but only its tags: its move text is passed over, and
  // MoveLineCount is 0. Finds the same games with the same tags as ReadGame.
  bool ReadGameTags();
  // Reads games 1 to n from the start of the file, so that game n is the current one; false
  // when the file ended first or a game could not be read. True without reading for n < 1.
  bool SeekGame(std::int32_t n);
  // Builds GameRecord from the current game (see TBuildResult).
  TBuildResult BuildGameRecord();
  void Close();
  // Frees the reader's lines (the picker calls it when its window is destroyed).
  void Done();

  // The move-text lines of the current game ("%" lines left out).
  std::size_t MoveLineCount() const { return lineEnds_.size(); }
  std::string_view MoveLine(std::size_t i) const;

  bool IsOpen() const;

 private:
  class LineFile;

  void addMoveLine(std::string_view line);
  bool readGame(bool keepMoves);

  std::unique_ptr<LineFile> file_;
  std::string moveText_;
  std::vector<std::size_t> lineEnds_;
};

// The one reader of the program, driven by the PGN picker.
extern TPGNReader PGNReader;

}  // namespace game
