/*
 * Runs the map window's drawing loop as a program of its own.
 */
#include "map/map_window.h"
#include "platform/window.h"

int main() { return vrk::StartProgram(vrk::MapWindowMain); }
