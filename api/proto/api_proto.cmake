# The application API's protobuf payloads: every .proto of this folder is
# turned into nanopb C sources at build time (protoc with Debian's nanopb
# plugin) and compiled into the firmware. The generated headers are included
# as "api/proto/<name>.pb.h". Debian's library is used as built there: no
# PB_* option may be defined here, since one changes the field descriptor
# layout the library was compiled with.
find_package(nanopb CONFIG REQUIRED)
find_program(RADIO_PROTOC protoc REQUIRED)
find_program(RADIO_NANOPB_PLUGIN protoc-gen-nanopb REQUIRED)

set(API_PROTO_DIR ${CMAKE_SOURCE_DIR}/api/proto)
set(API_PROTO_GEN_ROOT ${CMAKE_BINARY_DIR}/generated)
set(API_PROTO_OUT ${API_PROTO_GEN_ROOT}/api/proto)
file(MAKE_DIRECTORY ${API_PROTO_OUT})
file(GLOB API_PROTO_FILES CONFIGURE_DEPENDS ${API_PROTO_DIR}/*.proto)
set(API_PROTO_SOURCES "")
foreach(proto IN LISTS API_PROTO_FILES)
  get_filename_component(stem ${proto} NAME_WE)
  set(options_file "")
  if(EXISTS ${API_PROTO_DIR}/${stem}.options)
    set(options_file ${API_PROTO_DIR}/${stem}.options)
  endif()
  add_custom_command(
    OUTPUT ${API_PROTO_OUT}/${stem}.pb.c ${API_PROTO_OUT}/${stem}.pb.h
    COMMAND ${RADIO_PROTOC} --plugin=protoc-gen-nanopb=${RADIO_NANOPB_PLUGIN}
            -I${API_PROTO_DIR} --nanopb_opt=-I${API_PROTO_DIR} --nanopb_out=${API_PROTO_OUT}
            ${API_PROTO_DIR}/${stem}.proto
    DEPENDS ${proto} ${API_PROTO_FILES} ${options_file}
    COMMENT "nanopb: ${stem}.proto"
    VERBATIM)
  list(APPEND API_PROTO_SOURCES ${API_PROTO_OUT}/${stem}.pb.c)
endforeach()
# Compiled as C++ with the rest of the firmware (its flags are C++ ones).
set_source_files_properties(${API_PROTO_SOURCES} PROPERTIES LANGUAGE CXX)
target_sources(firmware PRIVATE ${API_PROTO_SOURCES})
target_link_libraries(firmware PUBLIC nanopb::protobuf-nanopb-static)

# Only the API's own sources see the generated headers (a flag on every
# firmware source would change every compile line of the tree); test and
# fuzz programs that read them link api_proto_headers.
file(GLOB_RECURSE API_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/api/*.cpp)
set_property(SOURCE ${API_SOURCES} APPEND PROPERTY INCLUDE_DIRECTORIES ${API_PROTO_GEN_ROOT})
add_library(api_proto_headers INTERFACE)
target_include_directories(api_proto_headers INTERFACE ${API_PROTO_GEN_ROOT})
# The generated headers exist before anything that includes them compiles.
add_custom_target(api_proto_generated DEPENDS ${API_PROTO_SOURCES})
add_dependencies(api_proto_headers api_proto_generated)
set(RADIO_API_PROTO_TEST_DIRS api)
# The API's tests put datagrams through the IP stack.
list(APPEND RADIO_LWIP_TEST_DIRS api)
