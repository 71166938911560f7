/*
 * Turns lines of text into a print job by painting them at a running height on a printer or PDF
 * page. Rewrite opens the job, Writeln needs it open and breaks pages, and CloseFile ends it and
 * publishes its page count. The output file and that count are shared by all jobs.
 */
#include "printer.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPrinter>

#include "errors.h"
#include "qtext.h"

namespace plat {

namespace {
struct PrinterState {
  std::filesystem::path outputFile;
  int lastPages = 0;
};
PrinterState& state() {
  static PrinterState s;
  return s;
}

std::string expandTabs(std::string_view line) {
  std::string out;
  for (const char c : line) {
    // A tab gives at least one space: "ab" and a tab fill to 8, eight characters and a tab to 16.
    if (c == '\t') {
      do out += ' ';
      while (out.size() % 8 != 0);
    } else {
      out += c;
    }
  }
  return out;
}
}  // namespace

void setPrinterOutputFile(const std::filesystem::path& pdf) { state().outputFile = pdf; }
const std::filesystem::path& printerOutputFile() { return state().outputFile; }
int printedPageCount() { return state().lastPages; }

TPrinterText::TPrinterText() : font_(QStringLiteral("Courier New"), 10) { font_.setStyleHint(QFont::Monospace); }

TPrinterText::~TPrinterText() {
  if (IsOpen()) painter_->end();
}

bool TPrinterText::IsOpen() const { return painter_ && painter_->isActive(); }

void TPrinterText::Rewrite() {
  if (IsOpen()) throw FileError("Printing in progress");
  printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
  const std::filesystem::path& file = state().outputFile;
  if (!file.empty()) {
    printer_->setOutputFormat(QPrinter::PdfFormat);
    printer_->setOutputFileName(QString::fromStdString(file.string()));
  } else if (!printer_->isValid()) {
    printer_.reset();
    throw FileError("There is no default printer currently selected");
  }
  painter_ = std::make_unique<QPainter>();
  // On failure both objects go, painter first because it paints on the printer, and IsOpen stays
  // false.
  if (!painter_->begin(printer_.get())) {
    painter_.reset();
    printer_.reset();
    throw FileError("The printer cannot be opened");
  }
  painter_->setFont(font_);
  y_ = 0;
  pages_ = 1;
}

void TPrinterText::SetFont(const QFont& font) {
  font_ = font;
  if (IsOpen()) painter_->setFont(font_);
}

void TPrinterText::Writeln(std::string_view line) {
  if (!IsOpen()) throw FileError("File not open for output");
  const QFontMetrics fm(font_, printer_.get());
  const int height = printer_->height();
  // The y_ > 0 test lets a line taller than the page print on a fresh page instead of asking for
  // another.
  if (y_ > 0 && y_ + fm.height() > height) {
    if (!printer_->newPage()) throw FileError("The printer cannot start a new page");
    ++pages_;
    y_ = 0;
  }
  painter_->save();
  painter_->setClipRect(0, 0, printer_->width(), height);
  painter_->drawText(0, y_ + fm.ascent(), toQt(expandTabs(line)));
  painter_->restore();
  y_ += fm.lineSpacing();
}

void TPrinterText::CloseFile() {
  if (!IsOpen()) throw FileError("File not open for output");
  // State is cleared and the pages stored before raising, so a failed job can be followed by a new
  // Rewrite.
  const bool ok = painter_->end();
  painter_.reset();
  printer_.reset();
  state().lastPages = pages_;
  if (!ok) throw FileError("The print job failed");
}

}  // namespace plat
