# cmake -DSTUB=<file> -DIMAGE_SIZE=<bytes> -P PadStub.cmake
#
# Pads the freshly linked stub with zero bytes to exactly IMAGE_SIZE, the size its archive offset
# was compiled for, the last 16 of them being the stub marker (StubMarker.cmake). Fails, and
# removes the stub so the next build links it again, when the stub leaves no room for the marker
# or holds the local-header signature 50 4B 03 04 or the marker itself anywhere: the packer and
# every ZIP reader would take that spot for the start of the archive.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/StubMarker.cmake)

if(NOT STUB OR NOT IMAGE_SIZE)
  message(FATAL_ERROR "PadStub.cmake needs -DSTUB=<file> -DIMAGE_SIZE=<bytes>")
endif()

function(reject_stub reason)
  file(REMOVE "${STUB}")
  message(FATAL_ERROR "${STUB}: ${reason}")
endfunction()

string(LENGTH "${SFX_STUB_MARKER}" marker_size)
math(EXPR room "${IMAGE_SIZE} - ${marker_size}")
file(SIZE "${STUB}" stub_size)
if(stub_size GREATER room)
  reject_stub("${stub_size} bytes, more than the ${room} that the image size ${IMAGE_SIZE} leaves"
              " beside the marker; raise SFX_IMAGE_SIZE")
endif()

# Each byte is two hex digits, so only a match at an even digit offset is a byte match.
file(READ "${STUB}" hex HEX)
set(search_from 0)
while(TRUE)
  string(SUBSTRING "${hex}" ${search_from} -1 rest)
  string(FIND "${rest}" "504b0304" found)
  if(found EQUAL -1)
    break()
  endif()
  math(EXPR at "${search_from} + ${found}")
  math(EXPR odd "${at} % 2")
  if(odd EQUAL 0)
    math(EXPR byte_offset "${at} / 2")
    reject_stub("holds the bytes 50 4B 03 04 at offset ${byte_offset}")
  endif()
  math(EXPR search_from "${at} + 1")
endwhile()

# The marker ends the image; a copy of it inside the stub would be a second place to start.
string(HEX "${SFX_STUB_MARKER}" marker_hex)
string(FIND "${hex}" "${marker_hex}" marker_found)
if(NOT marker_found EQUAL -1)
  math(EXPR marker_offset "${marker_found} / 2")
  reject_stub("holds the stub marker at offset ${marker_offset}")
endif()

find_program(TRUNCATE truncate REQUIRED)
execute_process(COMMAND "${TRUNCATE}" -s "${room}" "${STUB}" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  reject_stub("could not be padded to ${IMAGE_SIZE} bytes")
endif()
file(APPEND "${STUB}" "${SFX_STUB_MARKER}")
