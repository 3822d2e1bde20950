# Locates the Apache httpd development files through apxs and APR/APR-util through pkg-config.
# Sets MOVARI_HTTPD_24 when the server's module magic number is that of 2.4 or later, and
# defines the interface targets movari::httpd (the server's and APR's include paths and
# definitions) and movari::apr (APR's alone).
#
# The server is chosen with -DAPXS=/path/to/apxs and with nothing else: any other cache entry
# whose name starts like an Apache location (-DAPXS_EXECUTABLE, -DAPACHE_ROOT, -DHTTPD_PREFIX,
# ...) would otherwise be ignored without a word and the build would quietly use another server.
get_property(_cache_names DIRECTORY PROPERTY CACHE_VARIABLES)
foreach(_name IN LISTS _cache_names)
  string(TOUPPER "${_name}" _upper)
  if(_upper MATCHES "^(APXS|APACHE|HTTPD)" AND NOT _name STREQUAL "APXS")
    message(FATAL_ERROR "Unknown option -D${_name}: the Apache server is chosen only with "
                        "-DAPXS=/path/to/apxs (remove ${_name} from the cache or the command line)")
  endif()
endforeach()
if(DEFINED CACHE{APXS} AND NOT APXS MATCHES "-NOTFOUND$")
  # A given location is used as it is, never replaced by a search.
  if(NOT IS_ABSOLUTE "${APXS}" OR IS_DIRECTORY "${APXS}" OR NOT EXISTS "${APXS}")
    message(FATAL_ERROR "APXS=${APXS} is not an apxs program: give its absolute path, "
                        "for example -DAPXS=/usr/bin/apxs or -DAPXS=<prefix>/bin/apxs")
  endif()
endif()
find_program(APXS NAMES apxs apxs2 REQUIRED)
find_package(PkgConfig REQUIRED)
if(WIN32)
  # A cross build for Windows: the server, APR, APR-util and libsodium all come from the one
  # installation of tools/build-windows-httpd.sh, beside whose apxs they lie. That apxs
  # cannot answer (it runs the server, a Windows program): its installation's layout does.
  get_filename_component(HTTPD_PREFIX_DIR ${APXS} DIRECTORY)
  get_filename_component(HTTPD_PREFIX_DIR ${HTTPD_PREFIX_DIR} DIRECTORY)
  set(HTTPD_INCLUDEDIR ${HTTPD_PREFIX_DIR}/include)
  set(HTTPD_MODULEDIR ${HTTPD_PREFIX_DIR}/modules)
  # Nothing of the build machine's own APR may be found.
  set(ENV{PKG_CONFIG_LIBDIR} ${HTTPD_PREFIX_DIR}/lib/pkgconfig)
  set(ENV{PKG_CONFIG_PATH} "")
  list(APPEND CMAKE_FIND_ROOT_PATH ${HTTPD_PREFIX_DIR})
  if(NOT EXISTS ${HTTPD_PREFIX_DIR}/lib/libhttpd.dll.a)
    message(FATAL_ERROR "${HTTPD_PREFIX_DIR}/lib/libhttpd.dll.a is missing: give the apxs of "
                        "tools/build-windows-httpd.sh's installation")
  endif()
else()
  execute_process(COMMAND ${APXS} -q INCLUDEDIR OUTPUT_VARIABLE HTTPD_INCLUDEDIR OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND ${APXS} -q LIBEXECDIR OUTPUT_VARIABLE HTTPD_MODULEDIR OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
endif()
pkg_check_modules(APR REQUIRED apr-1 apr-util-1)

file(STRINGS ${HTTPD_INCLUDEDIR}/ap_mmn.h _mmn REGEX "^#define MODULE_MAGIC_NUMBER_MAJOR")
string(REGEX MATCH "[0-9]+" HTTPD_MMN_MAJOR "${_mmn}")
# 20120211 is the module magic number of Apache 2.4.0; 2.2 is 20051115.
if(HTTPD_MMN_MAJOR GREATER_EQUAL 20120211)
  set(MOVARI_HTTPD_24 ON)
else()
  set(MOVARI_HTTPD_24 OFF)
endif()
message(STATUS "Apache include dir ${HTTPD_INCLUDEDIR}, module magic ${HTTPD_MMN_MAJOR}, 2.4 host layer: ${MOVARI_HTTPD_24}")

# APR alone, for code that needs no server (the module's rules): its headers and, on
# Windows, its import libraries.
add_library(movari_apr INTERFACE)
target_include_directories(movari_apr SYSTEM INTERFACE ${APR_INCLUDE_DIRS})
target_compile_options(movari_apr INTERFACE ${APR_CFLAGS_OTHER})
if(WIN32)
  target_link_libraries(movari_apr INTERFACE ${HTTPD_PREFIX_DIR}/lib/libaprutil-1.dll.a
    ${HTTPD_PREFIX_DIR}/lib/libapr-1.dll.a)
endif()
add_library(movari::apr ALIAS movari_apr)

add_library(movari_httpd INTERFACE)
target_include_directories(movari_httpd SYSTEM INTERFACE ${HTTPD_INCLUDEDIR})
target_link_libraries(movari_httpd INTERFACE movari_apr)
# The one statement of the server version that code tests (#if MOVARI_HTTPD_24).
if(MOVARI_HTTPD_24)
  target_compile_definitions(movari_httpd INTERFACE MOVARI_HTTPD_24=1)
else()
  target_compile_definitions(movari_httpd INTERFACE MOVARI_HTTPD_24=0)
endif()
if(WIN32)
  # On Windows every user of the server's and APR's functions links their import libraries.
  target_link_libraries(movari_httpd INTERFACE ${HTTPD_PREFIX_DIR}/lib/libhttpd.dll.a)
endif()
add_library(movari::httpd ALIAS movari_httpd)

# An Apache module: a shared object without the "lib" prefix whose only exported symbol is
# its module record. The server provides every ap_/apr_ symbol at load time.
function(movari_add_httpd_module target record)
  add_library(${target} MODULE ${ARGN})
  set_target_properties(${target} PROPERTIES PREFIX "")
  if(WIN32)
    # A DLL named .so, as Apache for Windows names its modules. AP_MODULE_DECLARE_DATA is
    # dllexport there, so the record is the only export. The server's functions come from
    # httpd.exe, APR's from its DLLs (by their import libraries: -static would otherwise
    # take APR's static archives); the C and C++ runtimes are linked in.
    set_target_properties(${target} PROPERTIES SUFFIX ".so")
    target_link_options(${target} PRIVATE -static)
  else()
    # The version script alone decides what is exported (AP_MODULE_DECLARE_DATA is empty on
    # Unix, so hidden visibility would hide the record too).
    set(_map ${CMAKE_CURRENT_BINARY_DIR}/${target}.map)
    file(WRITE ${_map} "{ global: ${record}; local: *; };\n")
    target_link_options(${target} PRIVATE -Wl,--version-script=${_map})
  endif()
  target_link_libraries(${target} PRIVATE movari::httpd movari_warnings)
endfunction()
