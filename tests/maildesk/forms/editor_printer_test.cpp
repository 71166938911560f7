// The printer's text device, printing into a PDF file whose text is read back with pdftotext.
#include <gtest/gtest.h>

#include <QFont>
#include <cstdio>
#include <string>

#include "errors.h"
#include "printer.h"
#include "testsupport.h"

namespace {

namespace fs = std::filesystem;

// The text of a PDF file as pdftotext gives it, in the page layout.
std::string pdfText(const fs::path& pdf) {
  const fs::path txt = fs::path(pdf).replace_extension(".txt");
  const std::string cmd = "pdftotext -layout '" + pdf.string() + "' '" + txt.string() + "'";
  if (std::system(cmd.c_str()) != 0) return "(pdftotext failed; is poppler-utils installed?)";
  return testsupport::readText(txt);
}

struct PrinterTest : ::testing::Test {
  testsupport::TempDir dir;
  fs::path pdf = dir.path / "job.pdf";
  void SetUp() override { plat::setPrinterOutputFile(pdf); }
  void TearDown() override { plat::setPrinterOutputFile({}); }
};

TEST_F(PrinterTest, LinesArePrintedInOrderOverSeveralPages) {
  plat::TPrinterText prn;
  prn.Rewrite();
  QFont f("Courier New");
  f.setStyleHint(QFont::Monospace);
  f.setPointSize(12);
  prn.SetFont(f);
  for (int i = 1; i <= 120; ++i) prn.Writeln("line " + std::to_string(i) + (i == 7 ? "\tafter tab" : ""));
  prn.Writeln("caf\xE9");  // Windows-1252 bytes
  prn.CloseFile();
  EXPECT_FALSE(prn.IsOpen());
  // 12-point lines on one page: about 55; 121 lines take three pages.
  EXPECT_EQ(plat::printedPageCount(), 3);
  const std::string text = pdfText(pdf);
  std::size_t at = 0;
  for (int i = 1; i <= 120; ++i) {
    const std::string want = "line " + std::to_string(i);
    const std::size_t found = text.find(want + "\n", at) != std::string::npos ? text.find(want + "\n", at)
                                                                                : text.find(want + " ", at);
    ASSERT_NE(found, std::string::npos) << want << "\n" << text;
    at = found + want.size();
  }
  EXPECT_NE(text.find("line 7 after tab"), std::string::npos);
  EXPECT_NE(text.find("caf\xC3\xA9"), std::string::npos);
}

TEST_F(PrinterTest, FailuresRaiseTheFileError) {
  plat::TPrinterText prn;
  EXPECT_THROW(prn.Writeln("x"), plat::FileError);  // not open
  EXPECT_THROW(prn.CloseFile(), plat::FileError);
  plat::setPrinterOutputFile(dir.path / "missing" / "job.pdf");
  EXPECT_THROW(prn.Rewrite(), plat::FileError);
  EXPECT_FALSE(prn.IsOpen());
  plat::setPrinterOutputFile(pdf);
  prn.Rewrite();  // usable again after the failure
  prn.Writeln("x");
  prn.CloseFile();
  EXPECT_TRUE(fs::exists(pdf));
}

}  // namespace
