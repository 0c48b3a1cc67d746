/*
 * Runs the menu, which starts the other two programs.
 */
#include "menu/menu.h"
#include "platform/window.h"

int main() { return vrk::StartProgram(vrk::MenuMain); }
