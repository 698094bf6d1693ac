# Helpers shared by the build files of src/, tests/, bench/ and fuzz/.

# qvx_add_executable(name sources...): an executable carrying the version stamp.
function(qvx_add_executable name)
  add_executable(${name} ${ARGN} ${PROJECT_SOURCE_DIR}/src/platform/version_stamp.cpp)
  target_compile_definitions(${name} PRIVATE QVX_FILE_VERSION="${QVX_FILE_VERSION}")
endfunction()

# qvx_add_test(name [QT_MAIN] SOURCES sources... LIBS libs...): one GoogleTest binary
# registered with ctest; QT_MAIN runs the tests inside a QApplication (offscreen).
function(qvx_add_test name)
  cmake_parse_arguments(T "QT_MAIN" "" "SOURCES;LIBS" ${ARGN})
  if(T_QT_MAIN)
    find_package(Qt6 REQUIRED COMPONENTS Widgets)
    qvx_add_executable(${name} ${T_SOURCES} ${PROJECT_SOURCE_DIR}/tests/support/qt_main.cpp)
    target_link_libraries(${name} PRIVATE ${T_LIBS} qvx_testsupport GTest::gtest Qt6::Widgets)
  else()
    qvx_add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE ${T_LIBS} qvx_testsupport GTest::gtest GTest::gtest_main)
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ASAN_OPTIONS=detect_leaks=1;UBSAN_OPTIONS=print_stacktrace=1")
endfunction()
