# kestran_library(NAME <lib> [LINKS ...]): a static library of every .cpp below the calling folder.
# The library joins KESTRAN_APP_LIBS so that the executable links it.
function(kestran_library)
  cmake_parse_arguments(K "" "NAME" "LINKS;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(ex ${K_EXCLUDE})
    list(FILTER sources EXCLUDE REGEX "${CMAKE_CURRENT_SOURCE_DIR}/${ex}")
  endforeach()
  add_library(${K_NAME} STATIC ${sources})
  target_link_libraries(${K_NAME} PUBLIC ${K_LINKS})
  set_property(GLOBAL APPEND PROPERTY KESTRAN_APP_LIBS_PROP ${K_NAME})
endfunction()

# kestran_test(NAME <exe> LINKS ... [QT] [LAUNCHER <program>] [PROPERTIES ...]): one GoogleTest
# executable of every *_test.cpp in the calling folder; its log and settings stay in the build tree.
# QT gives it a main that creates an offscreen QApplication; LAUNCHER runs each of its tests, with
# the test's command line after its own; PROPERTIES are set on every test.
function(kestran_test)
  cmake_parse_arguments(K "QT" "NAME;LAUNCHER" "LINKS;ENVIRONMENT;PROPERTIES" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(NOT sources)
    message(STATUS "${K_NAME}: no tests yet")
    return()
  endif()
  add_executable(${K_NAME} ${sources})
  if(K_QT)
    target_link_libraries(${K_NAME} PRIVATE kestran_qt_test_main)
  else()
    target_link_libraries(${K_NAME} PRIVATE GTest::gtest_main)
  endif()
  target_link_libraries(${K_NAME} PRIVATE ${K_LINKS} kestran_test_support GTest::gtest GTest::gmock)
  if(K_LAUNCHER)
    # What the test discovery and every test are run with.
    set_target_properties(${K_NAME} PROPERTIES CROSSCOMPILING_EMULATOR ${K_LAUNCHER})
  endif()
  # Each test is a process of its own: OpenBLAS (under dlib and the face network, which runs it on
  # one thread anyway) would start and spin up a thread per core in every one of them.
  set(environment "QT_QPA_PLATFORM=offscreen;KESTRAN_RESOURCES=${PROJECT_SOURCE_DIR}/resources;XDG_STATE_HOME=${CMAKE_CURRENT_BINARY_DIR}/state;XDG_CONFIG_HOME=${CMAKE_CURRENT_BINARY_DIR}/config;OPENBLAS_NUM_THREADS=1;${K_ENVIRONMENT}")
  kestran_x_suites(x_suites ${sources})
  if(x_suites)
    gtest_discover_tests(${K_NAME} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
      TEST_FILTER "${x_suites}"
      PROPERTIES PROCESSORS ${KESTRAN_X_STACK_PROCESSORS} ENVIRONMENT "${environment}" ${K_PROPERTIES})
    gtest_discover_tests(${K_NAME} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
      TEST_FILTER "-${x_suites}" PROPERTIES ENVIRONMENT "${environment}" ${K_PROPERTIES})
  else()
    gtest_discover_tests(${K_NAME} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
      PROPERTIES ENVIRONMENT "${environment}" ${K_PROPERTIES})
  endif()
endfunction()

# A test that starts an X server, with a window manager or a locker beside it, takes this many of
# CTest's slots: `ctest -j $(nproc)` then runs about a third as many X stacks as cores, and one at
# a time on two cores.
set(KESTRAN_X_STACK_PROCESSORS 3)

# kestran_x_suites(<out> <sources>...): a GoogleTest filter of the suites in the sources that start
# a private X display (they include xvfb_display.h or the lock-screen test world).
function(kestran_x_suites out)
  set(patterns)
  foreach(source ${ARGN})
    file(READ ${source} text)
    if(NOT text MATCHES "#include \"(xvfb_display|grabbing_locker_fixture)\\.h\"")
      continue()
    endif()
    # A suite edited in or out of such a file is seen at the next configure.
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
    string(REGEX MATCHALL "TEST(_[FP])?\\([A-Za-z0-9_]+," tests "${text}")
    foreach(test ${tests})
      string(REGEX REPLACE "TEST(_[FP])?\\(([A-Za-z0-9_]+)," "*\\2.*" pattern "${test}")
      list(APPEND patterns ${pattern})
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES patterns)
  list(JOIN patterns ":" filter)
  set(${out} "${filter}" PARENT_SCOPE)
endfunction()
