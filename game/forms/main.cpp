/*
 * Hands the command line to veldanMain, whose answer becomes the exit code.
 */
#include "program.h"

int main(int argc, char** argv) { return game::veldanMain(argc, argv); }
