# Warnings are errors only on request: the presets and CI switch this on, so that a new warning
# fails there, while a user's plain build with another compiler version never fails on one.
option(VORTANE_WERROR "Treat compiler warnings as errors" OFF)
if(VORTANE_WERROR)
  list(APPEND VORTANE_WARNINGS -Werror)
endif()
