/*
 * Hands the arguments to VtRosterMain and returns its exit code.
 */
#include "roster/vtroster.h"

int main(int argc, char** argv) { return VtRosterMain(argc, argv); }
