# What the Windows build does differently: which sources it builds, how it links, which tests
# it runs. Included by the top-level CMakeLists.txt on every system.

# Sources for one operating system only: *_win32.cpp and windows_*.cpp on Windows; *_posix.cpp,
# the POSIX host platform and the Linux panel platform (linux_*) elsewhere. The entry points are chosen separately.
function(vortane_platform_sources variable)
  set(sources ${${variable}})
  list(FILTER sources EXCLUDE REGEX "/main(_win32)?\\.cpp$")
  if(WIN32)
    list(FILTER sources EXCLUDE REGEX "(_posix\\.cpp|/host_platform\\.cpp|/linux_[^/]*\\.cpp)$")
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
  # The C++ runtime linked in here too: the dynamic loader then binds the C library alone,
  # which takes a good part off the start-up of every short run (an image check runs in a few
  # milliseconds). Not with the sanitizers, whose runtimes expect the shared one.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND NOT VORTANE_SANITIZE AND NOT VORTANE_FUZZ)
    set(VORTANE_MAIN_LINK_OPTIONS -static-libstdc++ -static-libgcc)
  endif()
endif()

# The tests. On Windows only the unit tests that need neither POSIX nor the simulated panel are
# built (the end-to-end tests run natively against vortane.exe under wine instead, see
# scripts/test-windows.sh); the sample firmware builders are the one part of sim/ they use.
set(VORTANE_WINDOWS_TEST_EXCLUDE
  "/tests/e2e/"
  "/tests/sim/"
  "/tests/platform/(host_platform|port_level_platform|fault_signals|progress_hold|linux_[a-z_]*)_test\\.cpp$"
  "/tests/support/(run_binary|session|terminal_input)\\.cpp$"
  "/tests/flash/(chip_driver|chip_identification|chip_bus_cycles|hardware_access|platform_id)_test\\.cpp$"
  "/tests/actions/(erase_locks|read_back)_test\\.cpp$"
  "/tests/app/(data_defaults|device_setup|documented_words|exit_code_list)_test\\.cpp$")

# Test sources ending in _win32.cpp or _win32_test.cpp are for the Windows binary only.
function(vortane_platform_test_sources variable)
  set(sources ${${variable}})
  if(WIN32)
    foreach(pattern ${VORTANE_WINDOWS_TEST_EXCLUDE})
      list(FILTER sources EXCLUDE REGEX "${pattern}")
    endforeach()
  else()
    list(FILTER sources EXCLUDE REGEX "_win32(_test)?\\.cpp$")
  endif()
  set(${variable} ${sources} PARENT_SCOPE)
endfunction()

function(vortane_platform_sim_sources variable)
  set(sources ${${variable}})
  if(WIN32)
    list(FILTER sources INCLUDE REGEX "/sim/sample_firmware\\.cpp$")
  endif()
  set(${variable} ${sources} PARENT_SCOPE)
endfunction()

# GoogleTest: the system's package natively; for a cross build (Windows, the panel) built for
# the target from Debian's source package (it names its targets GTest::gtest and
# GTest::gtest_main itself).
macro(vortane_find_gtest)
  if(CMAKE_CROSSCOMPILING)
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    if(WIN32)
      set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
    endif()
    add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  else()
    find_package(GTest REQUIRED)
  endif()
endmacro()
