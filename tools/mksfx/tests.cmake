# mksfx's tests: unit tests of its modules, and the end-to-end script that packs real archives
# and checks the installers with unzip, 7z, bsdtar, mksfx --test and the stub.
sfx_add_gtest(mksfx_tests
  SOURCES entry_names_test.cpp pack_test.cpp sha256_test.cpp zip_cipher_test.cpp
          zip_reader_test.cpp
  LIBS mksfx_core)

find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME mksfx_end_to_end
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/mksfx_test.py)
set(_mksfx_env "MKSFX=$<TARGET_FILE:mksfx>")
if(TARGET sfxkit-stub)
  list(APPEND _mksfx_env "SFX_STUB=$<TARGET_FILE:sfxkit-stub>")
endif()
set_tests_properties(mksfx_end_to_end PROPERTIES ENVIRONMENT "${_mksfx_env}" TIMEOUT 900)
