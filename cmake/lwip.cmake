# The IP stack: Debian's source package of lwIP, fetched once by
# tools/setup.sh into the dependency cache. Our patches (net/lwip/patches,
# applied in name order) go on after Debian's, on a copy of the tree in the
# build folder; the cached tree stays as Debian ships it.
if(DEFINED ENV{RADIO_DEPS_DIR})
  set(lwip_default "$ENV{RADIO_DEPS_DIR}/lwip-2.1.3+dfsg1")
else()
  set(lwip_default "$ENV{HOME}/.cache/radio-deps/lwip-2.1.3+dfsg1")
endif()
set(RADIO_LWIP_DIR "${lwip_default}" CACHE PATH
    "Debian's lwIP source tree (fetched by tools/setup.sh)")
if(NOT EXISTS ${RADIO_LWIP_DIR}/src/Filelists.cmake)
  message(FATAL_ERROR "lwIP source not found in ${RADIO_LWIP_DIR}: run tools/setup.sh deps "
                      "(or set RADIO_LWIP_DIR)")
endif()

file(GLOB LWIP_PATCHES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/net/lwip/patches/*.patch)
list(SORT LWIP_PATCHES)
set(LWIP_STAMP_TEXT "${RADIO_LWIP_DIR}")
foreach(p IN LISTS LWIP_PATCHES)
  file(SHA256 ${p} h)
  string(APPEND LWIP_STAMP_TEXT ";${h}")
endforeach()
set(LWIP_TREE ${CMAKE_BINARY_DIR}/lwip-src)
set(LWIP_STAMP ${LWIP_TREE}/.radio-stamp)
set(old_stamp "")
if(EXISTS ${LWIP_STAMP})
  file(READ ${LWIP_STAMP} old_stamp)
endif()
if(NOT old_stamp STREQUAL LWIP_STAMP_TEXT)
  file(REMOVE_RECURSE ${LWIP_TREE})
  file(MAKE_DIRECTORY ${LWIP_TREE})
  file(COPY ${RADIO_LWIP_DIR}/src DESTINATION ${LWIP_TREE})
  foreach(p IN LISTS LWIP_PATCHES)
    execute_process(COMMAND patch -p1 -s -N -i ${p} WORKING_DIRECTORY ${LWIP_TREE}
                    RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "lwIP patch ${p} does not apply")
    endif()
  endforeach()
  file(WRITE ${LWIP_STAMP} "${LWIP_STAMP_TEXT}")
endif()

# The source lists of the parts we use, read from lwIP's own file list.
file(READ ${RADIO_LWIP_DIR}/src/Filelists.cmake LWIP_FILELISTS)
set(LWIP_SOURCES "")
foreach(part lwipcore lwipcore4 lwipnetif lwipppp)
  string(REGEX MATCH "set\\(${part}_SRCS([^)]*)\\)" m "${LWIP_FILELISTS}")
  if(NOT m)
    message(FATAL_ERROR "lwIP's Filelists.cmake has no ${part}_SRCS")
  endif()
  string(REGEX REPLACE "[ \t\r\n]+" ";" files "${CMAKE_MATCH_1}")
  foreach(f IN LISTS files)
    if(f)
      string(REPLACE "\${LWIP_DIR}" "${LWIP_TREE}" f "${f}")
      list(APPEND LWIP_SOURCES ${f})
    endif()
  endforeach()
endforeach()

add_library(lwip OBJECT ${LWIP_SOURCES})
# lwIP is not ours: its own warnings are not errors here.
target_compile_options(lwip PRIVATE -Wno-error -w)
# The stack's headers, for the firmware and for the few tests that build
# packets with the stack itself (RADIO_LWIP_TEST_DIRS); the other targets'
# compile lines stay as they are.
add_library(lwip_headers INTERFACE)
target_include_directories(lwip_headers INTERFACE ${CMAKE_SOURCE_DIR}/net/lwip)
target_include_directories(lwip_headers SYSTEM INTERFACE ${LWIP_TREE}/src/include)
target_link_libraries(lwip PUBLIC lwip_headers)
set(RADIO_LWIP_TEST_DIRS net dmr dmr_tier3 callproc pers drivers otap)
