# The POSIX stub as one static executable over musl (Debian's musl-tools), so that it needs no
# shared library and starts on any x86-64 Linux.
#
# musl ships a C toolchain only. The stub's C++ is compiled with the host g++ against musl's C
# headers and the libstdc++ headers, which are header-only for everything the stub uses: it is
# built without exceptions and RTTI and brings its own allocation functions, so nothing from
# libstdc++.a is linked in. The libstdc++ configuration header asks glibc for its version;
# under musl that question is answered "no".
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_musl_specs /usr/lib/x86_64-linux-musl/musl-gcc.specs)
if(NOT EXISTS ${_musl_specs})
  message(FATAL_ERROR "musl is missing: install Debian's musl-tools (scripts/install-deps.sh)")
endif()
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)

execute_process(COMMAND g++ -dumpversion OUTPUT_VARIABLE _gxx_version OUTPUT_STRIP_TRAILING_WHITESPACE)
string(REGEX MATCH "^[0-9]+" _gxx_major "${_gxx_version}")
set(_cxx_headers "-isystem /usr/include/c++/${_gxx_major} -isystem /usr/include/x86_64-linux-gnu/c++/${_gxx_major}")

set(CMAKE_C_FLAGS_INIT "-specs ${_musl_specs}")
set(CMAKE_CXX_FLAGS_INIT "-specs ${_musl_specs} ${_cxx_headers} \"-D__GLIBC_PREREQ(major,minor)=0\"")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Libraries and headers come from musl first; curses, which musl lacks, from the system's
# static libraries (see platform/posix/CMakeLists.txt).
set(CMAKE_FIND_ROOT_PATH /usr/lib/x86_64-linux-musl)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)

# Read by the build to link what musl lacks.
set(SFX_LIBC musl)
