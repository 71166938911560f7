// The life of the program: the check that no other copy runs, the creation of the windows,
// the first run, the message loop and the end.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace game {

struct ProgramStart {
  std::filesystem::path exePath;  // the executable; its directory is the program's directory
  std::vector<std::string> args;  // the command-line parameters, without the program's name
};
ProgramStart& programStart();

// The state of the connection window's "Delete messages on server after retrieving" box now.
bool deleteAfterRetrievingNow();

// Start steps up to the message loop. False when the program must end at once (another copy
// runs); `exitCode` then holds the code.
bool startProgram(int& exitCode);
// The message loop and what follows it; answers the exit code.
int runProgram();
// What follows the message loop: the debug log is closed, the windows destroyed.
void endProgram();

// The whole life, as main runs it.
int veldanMain(int argc, char** argv);

}  // namespace game
