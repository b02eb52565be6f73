# Generates the header with the build-time product values, and the development key pair
# when no manifest key was given.
set(VARNOK_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
set(VARNOK_DEV_KEY_DIR ${CMAKE_BINARY_DIR}/devkey)

if(VARNOK_MANIFEST_KEY STREQUAL "")
  find_program(OPENSSL_EXECUTABLE openssl REQUIRED)
  if(NOT EXISTS ${VARNOK_DEV_KEY_DIR}/public.pem)
    file(MAKE_DIRECTORY ${VARNOK_DEV_KEY_DIR})
    execute_process(
      COMMAND ${OPENSSL_EXECUTABLE} genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048
              -out ${VARNOK_DEV_KEY_DIR}/private.pem
      RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "could not generate the development key pair")
    endif()
    file(CHMOD ${VARNOK_DEV_KEY_DIR}/private.pem PERMISSIONS OWNER_READ OWNER_WRITE)
    execute_process(
      COMMAND ${OPENSSL_EXECUTABLE} pkey -in ${VARNOK_DEV_KEY_DIR}/private.pem -pubout
              -out ${VARNOK_DEV_KEY_DIR}/public.pem
      RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "could not write the development public key")
    endif()
  endif()
  set(VARNOK_MANIFEST_KEY_FILE ${VARNOK_DEV_KEY_DIR}/public.pem)
  set(VARNOK_DEV_PRIVATE_KEY ${VARNOK_DEV_KEY_DIR}/private.pem)
else()
  set(VARNOK_MANIFEST_KEY_FILE ${VARNOK_MANIFEST_KEY})
  set(VARNOK_DEV_PRIVATE_KEY "")
endif()

file(READ ${VARNOK_MANIFEST_KEY_FILE} VARNOK_MANIFEST_KEY_PEM)
string(FIND "${VARNOK_MANIFEST_KEY_PEM}" "-----BEGIN PUBLIC KEY-----" key_start)
if(key_start EQUAL -1)
  message(FATAL_ERROR "${VARNOK_MANIFEST_KEY_FILE} is not a public-key PEM")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${VARNOK_MANIFEST_KEY_FILE})

# The build number and its text: hundreds, tens and units joined by dots (279 is "2.7.9").
if(NOT VARNOK_LAUNCHER_VERSION MATCHES "^[1-9][0-9]*$" OR VARNOK_LAUNCHER_VERSION GREATER 2147483647)
  message(FATAL_ERROR "VARNOK_LAUNCHER_VERSION must be a whole number from 1 to 2147483647")
endif()
math(EXPR launcher_major "${VARNOK_LAUNCHER_VERSION} / 100")
math(EXPR launcher_minor "(${VARNOK_LAUNCHER_VERSION} / 10) % 10")
math(EXPR launcher_patch "${VARNOK_LAUNCHER_VERSION} % 10")
set(VARNOK_LAUNCHER_VERSION_TEXT "${launcher_major}.${launcher_minor}.${launcher_patch}")

if(NOT VARNOK_EXTRA_CA STREQUAL "" AND NOT EXISTS ${VARNOK_EXTRA_CA})
  message(FATAL_ERROR "VARNOK_EXTRA_CA names a missing file: ${VARNOK_EXTRA_CA}")
endif()

if(VARNOK_WEBENGINE_HELP_URL STREQUAL "")
  set(VARNOK_WEBENGINE_HELP_URL_VALUE "https://${VARNOK_SITE_HOST}/help/linux")
else()
  set(VARNOK_WEBENGINE_HELP_URL_VALUE "${VARNOK_WEBENGINE_HELP_URL}")
endif()

configure_file(${CMAKE_SOURCE_DIR}/cmake/build_config.h.in ${VARNOK_GENERATED_DIR}/build_config.h @ONLY)
add_custom_target(varnok_build_config)
