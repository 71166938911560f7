// Starting other programs of the desktop: a text editor for a file, without a shell.
#pragma once

#include <string>

namespace plat {

// Opens the file in `program` (one argument, the file name; no shell is involved, so a file
// name can never become a command), or with the desktop's own application for the file when
// `program` is empty. Does not wait; a failure to start is not reported.
void openInEditor(const std::string& program, const std::string& file);

}  // namespace plat
