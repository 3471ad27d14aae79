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

# kestran_test(NAME <exe> LINKS ... [QT]): one GoogleTest executable of every *_test.cpp in the
# calling folder; its log and settings stay in the build tree. QT gives it a main that creates an offscreen QApplication.
function(kestran_test)
  cmake_parse_arguments(K "QT" "NAME" "LINKS;ENVIRONMENT" ${ARGN})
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
  # Each test is a process of its own: OpenBLAS (under dlib and the face network, which runs it on
  # one thread anyway) would start and spin up a thread per core in every one of them.
  gtest_discover_tests(${K_NAME} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;KESTRAN_RESOURCES=${PROJECT_SOURCE_DIR}/resources;XDG_STATE_HOME=${CMAKE_CURRENT_BINARY_DIR}/state;XDG_CONFIG_HOME=${CMAKE_CURRENT_BINARY_DIR}/config;OPENBLAS_NUM_THREADS=1;${K_ENVIRONMENT}")
endfunction()
