/*
 * Runs the coordinate entry loop as a program of its own.
 */
#include "input/coordinate_entry.h"
#include "platform/window.h"

int main() { return vrk::StartProgram(vrk::CoordinateEntryMain); }
