#include "app/entry.h"

int main(int argc, char** argv) { return vesko::vesko_main(argc, argv); }
