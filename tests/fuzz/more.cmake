# Reply checks of the cabinet service client. The fuzzer compiles the client
# and what it stands on (foundation, client configuration, user manager)
# itself, so that all of it carries the fuzzer's instrumentation.
get_target_property(_orvo_core_sources orvocore SOURCES)
list(FILTER _orvo_core_sources INCLUDE REGEX "/(sdk|service)/[^/]+$")
orvo_add_fuzzer(fuzz_sdkreply fuzz_sdkreply.cpp ${_orvo_core_sources}
    ${PROJECT_SOURCE_DIR}/config/ClientConfig.cpp ${PROJECT_SOURCE_DIR}/config/ClientConfig.h
    ${PROJECT_SOURCE_DIR}/model/User.cpp ${PROJECT_SOURCE_DIR}/model/User.h
    ${PROJECT_SOURCE_DIR}/model/UserMgr.cpp ${PROJECT_SOURCE_DIR}/model/UserMgr.h)
target_link_libraries(fuzz_sdkreply PRIVATE orvo_flags Qt5::Core Qt5::Network Qt5::Sql Threads::Threads)
