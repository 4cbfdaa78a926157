# sfx_add_gtest(<target> SOURCES <files...> LIBS <libraries...>)
# A GoogleTest executable whose tests ctest discovers one by one.
function(sfx_add_gtest target)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
  target_compile_definitions(${target} PRIVATE
    SFX_SOURCE_DIR="${CMAKE_SOURCE_DIR}" SFX_BINARY_DIR="${CMAKE_BINARY_DIR}")
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600)
endfunction()
