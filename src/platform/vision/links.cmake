# Face detection and landmarks come from dlib (Debian's libdlib-dev; the landmark model from
# libdlib-data).
pkg_check_modules(DLIB REQUIRED IMPORTED_TARGET GLOBAL dlib-1)
target_link_libraries(kestran_platform PRIVATE PkgConfig::DLIB)

# dlib's detector is header templates: unoptimised it takes seconds a frame, so the one file that
# instantiates them is always optimised, also in Debug builds. It is built without the sanitizers
# too: instrumented, the detector spent close to a minute on each photograph test checking dlib's
# code. It holds none of our logic; the pictures it gets and the boxes and points it gives are
# made and read by checked code (dlib_vision.cpp).
#
# It is built twice: for the baseline processor, and for AVX2 with FMA, where dlib's own vector
# code works on 256 bits; dlib_detector_load.cpp picks one by what the processor offers. Without
# contracted multiply-adds both builds compute the same sums, so they find the same faces.
foreach(build Baseline Avx2)
  add_library(kestran_dlib${build} OBJECT ${CMAKE_CURRENT_LIST_DIR}/dlib_detector.cpp)
  target_compile_definitions(kestran_dlib${build} PRIVATE KESTRAN_DLIB_BUILD=dlib${build})
  target_compile_options(kestran_dlib${build} PRIVATE -O2 -fno-sanitize=all -ffp-contract=off)
  target_link_libraries(kestran_dlib${build} PRIVATE PkgConfig::DLIB)
endforeach()
# Its function-local statics as plain weak symbols, which can be made local (see below).
target_compile_options(kestran_dlibAvx2 PRIVATE -mavx2 -mfma -fno-gnu-unique)

# The AVX2 build also holds its own copies of dlib's and the standard library's templates, made
# for AVX2. Every symbol of it but its entry point is made local, so that the linker never takes
# one of those copies for the rest of the program, which must run on any x86-64 processor.
set(dlib_avx2_object ${CMAKE_CURRENT_BINARY_DIR}/dlib_detector_avx2.o)
add_custom_command(
  OUTPUT ${dlib_avx2_object}
  COMMAND ${CMAKE_LINKER} -r --force-group-allocation -o ${dlib_avx2_object}.whole
          $<TARGET_OBJECTS:kestran_dlibAvx2>
  COMMAND ${CMAKE_OBJCOPY} --wildcard --keep-global-symbol=_ZN7kestran8dlibAvx2*
          ${dlib_avx2_object}.whole ${dlib_avx2_object}
  DEPENDS $<TARGET_OBJECTS:kestran_dlibAvx2>
  COMMAND_EXPAND_LISTS
  COMMENT "Keeping the AVX2 build of the face detector to itself")
target_sources(kestran_platform PRIVATE $<TARGET_OBJECTS:kestran_dlibBaseline> ${dlib_avx2_object})
