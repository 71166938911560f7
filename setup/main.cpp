/*
 * Hands the command line to runSetup and returns its result.
 */
#include "install1.h"

int main(int argc, char** argv) { return setup::runSetup(argc, argv); }
