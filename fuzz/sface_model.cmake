pkg_check_modules(OPENBLAS REQUIRED IMPORTED_TARGET openblas)
kestran_fuzzer(sface_model
               SOURCES facenet/float_block.cpp facenet/model_dir.cpp facenet/model_files.cpp
                       facenet/model_record.cpp platform/resources/resource_dirs.cpp
                       facenet/regular_file.cpp facenet/sface.cpp facenet/net_gemm.cpp
                       facenet/net_graph.cpp facenet/net_kernels.cpp facenet/net_plan.cpp
                       facenet/net_reference.cpp facenet/net_runtime.cpp facenet/work_pool.cpp
               LINKS PkgConfig::OPENBLAS OpenSSL::Crypto Threads::Threads)
