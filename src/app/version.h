#pragma once
// The program's version as the build sets it (the CMake project version), shown by the help
// texts and --version.

#ifndef VORTANE_VERSION
#define VORTANE_VERSION "3.01"
#endif
