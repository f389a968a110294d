/*
 * Passes the arguments to vesko_main, which ends the process itself.
 */
#include "app/entry.h"

int main(int argc, char** argv) { vesko::vesko_main(argc, argv); }
