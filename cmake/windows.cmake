# What the Windows build does differently: which sources it builds, how it links, which tests
# it runs. Included by the top-level CMakeLists.txt on every system.

# Sources for one operating system only: *_win32.cpp and windows_*.cpp on Windows; *_posix.cpp
# and the POSIX host platform elsewhere. The entry points are chosen separately.
function(vortane_platform_sources variable)
  set(sources ${${variable}})
  list(FILTER sources EXCLUDE REGEX "/main(_win32)?\\.cpp$")
  if(WIN32)
    list(FILTER sources EXCLUDE REGEX "(_posix\\.cpp|/host_platform\\.cpp)$")
  else()
    list(FILTER sources EXCLUDE REGEX "(_win32\\.cpp|/windows_[^/]*\\.cpp)$")
  endif()
  set(${variable} ${sources} PARENT_SCOPE)
endfunction()

if(WIN32)
  set(VORTANE_MAIN_SOURCE ${CMAKE_SOURCE_DIR}/src/main_win32.cpp)
  # One file to copy: the C++ runtime linked in, no DLL beside the system's.
  add_link_options(-static)
  # wmain receives the arguments as UTF-16.
  set(VORTANE_MAIN_LINK_OPTIONS -municode)
  # gmtime_r and the other thread-safe POSIX time functions of the MinGW-w64 C headers.
  add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601 UNICODE _UNICODE
    _POSIX_THREAD_SAFE_FUNCTIONS=200112L)
else()
  set(VORTANE_MAIN_SOURCE ${CMAKE_SOURCE_DIR}/src/main.cpp)
  set(VORTANE_MAIN_LINK_OPTIONS)
endif()
