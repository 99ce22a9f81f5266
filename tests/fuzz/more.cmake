# Reply checks of the cabinet service client. The fuzzer compiles the core
# library's sources itself so that they carry the fuzzer's instrumentation.
get_target_property(_orvo_core_sources orvocore SOURCES)
orvo_add_fuzzer(fuzz_sdkreply fuzz_sdkreply.cpp ${_orvo_core_sources})
target_link_libraries(fuzz_sdkreply PRIVATE orvo_flags Qt5::Core Qt5::Network Qt5::Sql Threads::Threads)
