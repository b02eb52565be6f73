# The layers of src/, lowest first. Each folder is one layer and may include only the layers
# below it (and itself); the feature modules stand side by side on one floor and include none of
# each other. Each layer is a static library that links only the layers below it, and
# cmake/check_layers.cmake holds every `#include "..."` of src/ to the same table as part of the
# build, so an include that runs up a floor fails the build with the file and the include named.
#
#   base  platform  net  patcher  core  host  [features]  app
#
# platform/ holds the interfaces of the desktop and the pure rules every web view follows; its
# Linux implementation (src/platform/linux, built in its own CMakeLists.txt) may use base,
# platform and net.
set(VARNOK_FEATURES updates shell page clients feeds account install selfupdate gameconfig telemetry simple)
set(VARNOK_LAYERS base platform net patcher core host)

# "<folder>=<folders it may include, besides itself>", for the check.
set(VARNOK_LAYER_RULES
  "base="
  "platform=base"
  "platform/linux=base,platform,net"
  "net=base,platform"
  "patcher=base,platform,net"
  "core=base,platform,net,patcher"
  "host=base,platform,net,patcher,core")
foreach(feature ${VARNOK_FEATURES})
  list(APPEND VARNOK_LAYER_RULES "${feature}=base,platform,net,patcher,core,host")
endforeach()
string(REPLACE ";" " " VARNOK_FEATURE_LIST "${VARNOK_FEATURES}")
list(APPEND VARNOK_LAYER_RULES "app=base,platform,platform/linux,net,patcher,core,host,${VARNOK_FEATURE_LIST}")
string(REPLACE " " "," VARNOK_LAYER_RULES_TEXT "${VARNOK_LAYER_RULES}")
string(REPLACE ";" "|" VARNOK_LAYER_RULES_TEXT "${VARNOK_LAYER_RULES_TEXT}")

# The include check: runs whenever a source or header of src/ changes, before any layer builds.
file(GLOB_RECURSE VARNOK_ALL_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/*.cpp ${CMAKE_SOURCE_DIR}/src/*.h)
set(VARNOK_LAYER_STAMP ${CMAKE_BINARY_DIR}/layer-check.stamp)
add_custom_command(
  OUTPUT ${VARNOK_LAYER_STAMP}
  COMMAND ${CMAKE_COMMAND} -DSRC=${CMAKE_SOURCE_DIR}/src "-DRULES=${VARNOK_LAYER_RULES_TEXT}"
          -P ${CMAKE_SOURCE_DIR}/cmake/check_layers.cmake
  COMMAND ${CMAKE_COMMAND} -E touch ${VARNOK_LAYER_STAMP}
  DEPENDS ${VARNOK_ALL_SOURCES} ${CMAKE_SOURCE_DIR}/cmake/check_layers.cmake
  COMMENT "Checking that src/ includes run only down its layers"
  VERBATIM)
add_custom_target(varnok_layer_check ALL DEPENDS ${VARNOK_LAYER_STAMP})

# One static library per layer, from the sources of its folder (new files are picked up).
function(varnok_layer name folder)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${folder}/*.cpp)
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src ${VARNOK_GENERATED_DIR})
  target_link_libraries(${name} PUBLIC ${ARGN})
  add_dependencies(${name} varnok_layer_check varnok_build_config)
endfunction()

varnok_layer(varnok_base base nlohmann_json::nlohmann_json Threads::Threads OpenSSL::Crypto)
varnok_layer(varnok_interfaces platform varnok_base)
varnok_layer(varnok_net net varnok_interfaces PkgConfig::CURL OpenSSL::SSL OpenSSL::Crypto)
varnok_layer(varnok_patcher patcher varnok_net ZLIB::ZLIB ${VARNOK_LIBDEFLATE_STATIC} ${VARNOK_ZSTD})
target_include_directories(varnok_patcher SYSTEM PUBLIC ${LIBDEFLATE_INCLUDE_DIRS} ${LIBZSTD_INCLUDE_DIRS})
varnok_layer(varnok_services core varnok_patcher)
varnok_layer(varnok_host host varnok_services)
set(VARNOK_FEATURE_TARGETS)
foreach(feature ${VARNOK_FEATURES})
  varnok_layer(varnok_feature_${feature} ${feature} varnok_host)
  list(APPEND VARNOK_FEATURE_TARGETS varnok_feature_${feature})
endforeach()
add_library(varnok_app STATIC ${CMAKE_SOURCE_DIR}/src/app.cpp)
target_link_libraries(varnok_app PUBLIC ${VARNOK_FEATURE_TARGETS})
add_dependencies(varnok_app varnok_layer_check)

# Everything above the platform's Linux layer, for the launcher, the tools and the tests.
add_library(varnok_core INTERFACE)
target_link_libraries(varnok_core INTERFACE varnok_app)
