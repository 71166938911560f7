// The printer as a text device: a print job is opened, takes lines of text in one font, one
// printed line each, starting a new page when a line no longer fits, and is closed, which
// prints it. Jobs go to the system's default printer, or to a PDF file when one is set (tests).
#pragma once

#include <QFont>
#include <filesystem>
#include <memory>
#include <string_view>

class QPainter;
class QPrinter;

namespace plat {

// Every following print job goes to this PDF file; an empty path sends them to the system's
// default printer again.
void setPrinterOutputFile(const std::filesystem::path& pdf);
const std::filesystem::path& printerOutputFile();
// The number of pages of the last job that was closed.
int printedPageCount();

class TPrinterText {
 public:
  TPrinterText();
  ~TPrinterText();  // a job still open is ended, without raising
  TPrinterText(const TPrinterText&) = delete;
  TPrinterText& operator=(const TPrinterText&) = delete;

  // Begins the job on the first page. Raises FileError when the printer cannot be opened.
  void Rewrite();
  // The font of the lines that follow.
  void SetFont(const QFont& font);
  // Prints one line (Windows-1252 bytes) below the last one; a line wider than the page is cut
  // at its right edge, a tab moves to the next multiple of eight characters. Raises FileError
  // when no job is open or a new page cannot be started.
  void Writeln(std::string_view line);
  // Ends the job. Raises FileError when the job failed.
  void CloseFile();
  bool IsOpen() const;

 private:
  std::unique_ptr<QPrinter> printer_;
  std::unique_ptr<QPainter> painter_;
  QFont font_;
  int y_ = 0;
  int pages_ = 0;
};

}  // namespace plat
