# bench_video: decoding plus upload and GPU conversion of a 4096 x 4096 top/bottom H.264
# clip, against `ffmpeg -benchmark` decoding the same clip alone with the same threads.
add_executable(bench_video ${CMAKE_CURRENT_LIST_DIR}/video_bench.cpp)
halocast_defaults(bench_video)
target_link_libraries(bench_video PRIVATE halocast::platform)
target_compile_definitions(bench_video PRIVATE HALOCAST_SOURCE_DIR="${PROJECT_SOURCE_DIR}")

# bench_spherical: the spherical metadata step on a sequence video of the default size.
add_executable(bench_spherical ${CMAKE_CURRENT_LIST_DIR}/spherical_bench.cpp)
halocast_defaults(bench_spherical)
target_link_libraries(bench_spherical PRIVATE benchmark::benchmark halocast::platform)
