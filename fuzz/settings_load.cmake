kestran_fuzzer(settings_load SOURCES platform/defaults/user_defaults.cpp
               platform/paths/file_reader.cpp platform/paths/file_writer.cpp
               platform/paths/user_folders.cpp)
