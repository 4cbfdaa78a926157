# Installation and the Debian package: mksfx in bin/, the stubs in lib/sfxkit/, the manual
# pages (compressed) in share/man/man1/, the bash completion in
# share/bash-completion/completions/, the copyright and changelog in share/doc/sfxkit/ and the
# lintian overrides in share/lintian/overrides/ (layout variables in the top-level
# CMakeLists.txt). The package passes lintian with no error (tests/package).
#   cmake --install build/native --prefix /usr/local
#   (cd build/native && cpack -G DEB)
if(NOT SFX_BUILD_TOOLS)
  message(STATUS "No install rules: mksfx is not built (SFX_BUILD_TOOLS is OFF)")
  return()
endif()

# mksfx's manual and completion take their option lists (and the manual its examples) from
# mksfx --help; sfxkit-stub's manual is written out in full.
set(_man ${CMAKE_BINARY_DIR}/man)
set(_completion ${CMAKE_BINARY_DIR}/completion/mksfx)
add_custom_command(
  OUTPUT ${_man}/mksfx.1 ${_completion}
  COMMAND ${CMAKE_COMMAND} -DMKSFX=$<TARGET_FILE:mksfx>
          -DTEMPLATE=${CMAKE_SOURCE_DIR}/docs/man/mksfx.1.in -DOUTPUT=${_man}/mksfx.1
          -DCOMPLETION_TEMPLATE=${CMAKE_SOURCE_DIR}/docs/completion/mksfx.bash.in
          -DCOMPLETION=${_completion} -DVERSION=${PROJECT_VERSION}
          -P ${CMAKE_SOURCE_DIR}/cmake/FromHelp.cmake
  DEPENDS mksfx ${CMAKE_SOURCE_DIR}/docs/man/mksfx.1.in
          ${CMAKE_SOURCE_DIR}/docs/completion/mksfx.bash.in ${CMAKE_SOURCE_DIR}/cmake/FromHelp.cmake
  COMMENT "Writing mksfx's manual page and bash completion from mksfx --help"
  VERBATIM)
configure_file(docs/man/sfxkit-stub.1.in ${_man}/sfxkit-stub.1 @ONLY)

set(SFX_MAINTAINER "sfxkit maintainers <maintainers@sfxkit.invalid>")
# The changelog's date is the configuration's, or SOURCE_DATE_EPOCH's when it is set.
string(TIMESTAMP SFX_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(_doc ${CMAKE_BINARY_DIR}/doc)
configure_file(cmake/debian/changelog.in ${_doc}/changelog @ONLY)
configure_file(cmake/debian/copyright.in ${_doc}/copyright @ONLY)

# Manual pages and the changelog are installed compressed, as Debian's policy asks; -n keeps
# the name and time out of the gzip header, so equal inputs give equal bytes.
find_program(SFX_GZIP gzip REQUIRED)
set(_compressed "")
foreach(file IN ITEMS ${_man}/mksfx.1 ${_man}/sfxkit-stub.1 ${_doc}/changelog)
  add_custom_command(OUTPUT ${file}.gz
                     COMMAND ${SFX_GZIP} -9 -n -k -f ${file}
                     DEPENDS ${file}
                     VERBATIM)
  list(APPEND _compressed ${file}.gz)
endforeach()
add_custom_target(mksfx_docs ALL DEPENDS ${_compressed} ${_completion})

install(TARGETS mksfx RUNTIME DESTINATION ${SFX_TOOLS_DESTINATION})
# The stub is installed as a file, not as a target: `cmake --install --strip` must not strip
# it, because it is padded to its image size and ends with the stub marker.
install(PROGRAMS $<TARGET_FILE:sfxkit-stub> DESTINATION ${SFX_STUB_DESTINATION})
install(FILES ${_man}/mksfx.1.gz ${_man}/sfxkit-stub.1.gz DESTINATION ${SFX_MAN_DESTINATION})
install(FILES ${_completion} DESTINATION ${SFX_COMPLETION_DESTINATION})
install(FILES ${_doc}/copyright ${_doc}/changelog.gz DESTINATION ${SFX_DOC_DESTINATION})
install(FILES cmake/debian/lintian-overrides DESTINATION ${SFX_LINTIAN_DESTINATION} RENAME sfxkit)
# The Windows stub is built by another build tree (the mingw preset); it is installed when that
# build has made it, and the install says so when it has not.
install(CODE "
  if(EXISTS \"${SFX_WIN32_STUB}\")
    file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${SFX_STUB_DESTINATION}\"
         TYPE PROGRAM FILES \"${SFX_WIN32_STUB}\")
  else()
    message(STATUS \"Not installing the Windows stub: ${SFX_WIN32_STUB} is not built \"
                   \"(cmake --preset mingw && cmake --build --preset mingw)\")
  endif()")

set(CPACK_PACKAGE_NAME sfxkit)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${SFX_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "self-extracting installers: the packer mksfx and its stubs")
set(CPACK_PACKAGE_DESCRIPTION
    "mksfx packs files, folders or a ZIP archive into a self-extracting installer\nfor Linux or Windows.")
# mksfx is stripped; the stub, installed as a file, is left as it is built (see above).
set(CPACK_STRIP_FILES TRUE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# Dependencies are mksfx's shared libraries, as dpkg-shlibdeps finds them. The stubs never run
# where the package is installed (mksfx copies them into installers that run elsewhere), so
# the dpkg-shlibdeps that CPack runs is one that leaves them out.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_SFX_SHLIBDEPS ${CMAKE_SOURCE_DIR}/cmake/shlibdeps-without-stubs.sh)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_SOURCE_DIR}/cmake/SfxCPackProject.cmake)
include(CPack)
