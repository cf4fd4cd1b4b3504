# Outside libraries, each as an imported target.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(GTest REQUIRED)
find_package(nlohmann_json 3 REQUIRED)

pkg_check_modules(PLIST REQUIRED IMPORTED_TARGET libplist-2.0)
pkg_check_modules(AVAHI REQUIRED IMPORTED_TARGET avahi-client)
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
pkg_check_modules(SQLITE REQUIRED IMPORTED_TARGET sqlite3)
find_package(OpenSSL REQUIRED)

# Debian's libcups ships no pkg-config file; cups-config tells the flags.
find_program(CUPS_CONFIG cups-config REQUIRED)
execute_process(COMMAND ${CUPS_CONFIG} --cflags OUTPUT_VARIABLE CUPS_CFLAGS OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND ${CUPS_CONFIG} --libs OUTPUT_VARIABLE CUPS_LIBS OUTPUT_STRIP_TRAILING_WHITESPACE)
separate_arguments(CUPS_CFLAGS UNIX_COMMAND "${CUPS_CFLAGS}")
separate_arguments(CUPS_LIBS UNIX_COMMAND "${CUPS_LIBS}")
add_library(cups INTERFACE IMPORTED GLOBAL)
target_compile_options(cups INTERFACE ${CUPS_CFLAGS})
target_link_libraries(cups INTERFACE ${CUPS_LIBS})

if(VDZ_BENCHMARKS)
  find_package(benchmark REQUIRED)
endif()

find_package(Qt6 REQUIRED COMPONENTS Widgets Test)

# Every libcups PPD call is marked deprecated upstream; the few files that make them call this
# so that the one warning is silenced there and nowhere else.
function(vdz_allow_deprecated_ppd)
  foreach(src IN LISTS ARGN)
    set_source_files_properties(${src} PROPERTIES COMPILE_OPTIONS "-Wno-deprecated-declarations")
  endforeach()
endfunction()

# Adds a GoogleTest program made of the given sources, linked with the given libraries.
function(vdz_add_gtest name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES} ${PROJECT_SOURCE_DIR}/cmake/TestEnvironment.cpp)
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE VDZ_TEST_BUILD_DIR="${CMAKE_BINARY_DIR}"
    VDZ_TEST_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
endfunction()
