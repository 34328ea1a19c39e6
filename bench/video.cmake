# bench_video: the spherical metadata step on a sequence video of the default size.
add_executable(bench_video ${CMAKE_CURRENT_LIST_DIR}/video_bench.cpp)
halocast_defaults(bench_video)
target_link_libraries(bench_video PRIVATE benchmark::benchmark halocast::platform)
