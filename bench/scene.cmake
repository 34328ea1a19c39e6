# bench_scene: the demo scene rendered through the frame loop's GL backend.
add_executable(bench_scene ${CMAKE_CURRENT_LIST_DIR}/scene_bench.cpp)
halocast_defaults(bench_scene)
target_link_libraries(bench_scene PRIVATE benchmark::benchmark halocast::capture halocast::platform)
target_compile_definitions(bench_scene PRIVATE HALOCAST_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
