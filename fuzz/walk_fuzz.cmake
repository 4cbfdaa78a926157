# walk_fuzz: the whole installer, in-process, on images made from the input. Included by
# fuzz/CMakeLists.txt after SFX_FUZZ_FLAGS is set.
#   fuzz/walk_corpus.sh /tmp/walk-corpus
#   build/fuzz/bin/walk_fuzz -max_total_time=30 /tmp/walk-corpus
# The code it runs gets coverage and sanitizer instrumentation too.
foreach(lib sfx_archive_core sfx_archive sfx_support sfx_platform sfx_window sfx_resources sfx_shell)
  target_compile_options(${lib} PRIVATE -fsanitize=fuzzer-no-link,address,undefined
                         -fno-sanitize-recover=all -fno-omit-frame-pointer)
endforeach()

add_executable(walk_fuzz walk_fuzz.cpp)
target_compile_options(walk_fuzz PRIVATE ${SFX_FUZZ_FLAGS})
target_link_options(walk_fuzz PRIVATE ${SFX_FUZZ_FLAGS})
target_link_libraries(walk_fuzz PRIVATE sfx_shell)

# Programs that link the instrumented libraries without the sanitizer runtime cannot be linked
# here (and the stub would outgrow its image), so the fuzz build leaves them out of its default
# targets.
foreach(program sfxkit-stub mksfx)
  if(TARGET ${program})
    set_target_properties(${program} PROPERTIES EXCLUDE_FROM_ALL TRUE)
  endif()
endforeach()
