// Copying a file with a result code, and the low-level file steps that the record files share
// with it: whole writes, syncing a file and its folder, and a hook through which tests make
// those steps fail as a full disk or a failing rename would.
//
// This unit depends on the standard library and platform/core only, so that the installer can
// build it on its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace maildesk {

namespace fs = std::filesystem;

// Result codes of CopyFileChecked.
enum CopyResult : std::uint8_t {
  cfCopied = 0,         // copied completely
  cfSameFile = 1,       // Source and Target name the same file; nothing was done
  cfSourceFailed = 2,   // Source cannot be opened
  cfTargetFailed = 3,   // Target cannot be created or replaced
  cfShortWrite = 4,     // the disk took fewer bytes than were read; Target is untouched
};

// Copies Source onto Target in blocks of 2048 bytes. The copy goes into a temporary file beside
// Target, which is synced and then renamed over Target, so that Target is at any moment either
// its old self or the whole copy; on any failure the temporary file is removed. Two names of
// the same file (equal texts, "./x", a link, another spelling of the path) answer cfSameFile
// and nothing is touched, also when the file does not exist. A Target that is a link is
// replaced where the link points. A new Target takes Source's permission bits; an existing one
// keeps its own. Read errors and failing syncs raise plat::FileError (the temporary file is
// removed first); a write that falls short (a full disk) answers cfShortWrite.
std::uint8_t CopyFileChecked(const std::string& Source, const std::string& Target);

namespace fileio {

// A step of the file code that tests can make fail.
enum class Step { Write, Sync, Rename, Truncate };

// Called before every such step with the file it concerns; a non-zero answer is taken as the
// errno of a failure of that step (ENOSPC for a write makes it fall short). Empty: no faults.
using FaultHook = std::function<int(Step step, const fs::path& file)>;
void setFaultHook(FaultHook hook);
int injectedFault(Step step, const fs::path& file);

// Writes all `size` bytes at the descriptor's position (or at `offset` when it is not
// negative); answers 0 or the errno of the failure (a write that takes nothing gives ENOSPC).
int writeAll(int fd, const void* data, std::size_t size, const fs::path& file, long long offset = -1);
// fsync of the descriptor; 0 or errno.
int syncFile(int fd, const fs::path& file);
// fsync of a folder's list of names; 0 or errno.
int syncFolder(const fs::path& dir);
// rename(); 0 or errno.
int renameFile(const fs::path& from, const fs::path& to);
// A fresh temporary file beside `file`, named as plat::tempTemplateBeside says (a name that no
// pattern of the mail store matches, and that start-up removes when a kill left it), opened for
// reading and writing; answers the descriptor (or -1 with errno set) and its path in `tempPath`.
int createTempBeside(const fs::path& file, fs::path& tempPath);

}  // namespace fileio

}  // namespace maildesk
