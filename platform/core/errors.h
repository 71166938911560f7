// The exception classes of the run time that the program's code raises and the application
// object shows in its error box.
#pragma once

#include <stdexcept>
#include <string>

namespace plat {

class Exception : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An input or output failure, with the system's message ("File not found", "Disk full", ...).
class FileError : public Exception {
 public:
  using Exception::Exception;
  // `what` is the path of the file (the file system's bytes); the text names it in Windows-1252.
  static FileError fromErrno(int err, const std::string& what);
};

// A text that does not convert to a number.
class ConvertError : public Exception {
 public:
  using Exception::Exception;
};

// The whole-number conversion of the run time: decimal, optional sign, "$" for hexadecimal,
// blanks around it not allowed. Raises ConvertError "'text' is not a valid integer value".
long strToInt(const std::string& text);

}  // namespace plat
