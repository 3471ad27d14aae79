pkg_check_modules(OPENBLAS REQUIRED IMPORTED_TARGET openblas)
kestran_fuzzer(sface_model
               SOURCES facenet/float_block.cpp facenet/mapped_file.cpp facenet/regular_file.cpp
                       facenet/sface.cpp facenet/sface_gemm.cpp facenet/sface_kernels.cpp
                       facenet/sface_meta.cpp facenet/sface_plan.cpp facenet/work_pool.cpp
               LINKS PkgConfig::OPENBLAS Threads::Threads)
