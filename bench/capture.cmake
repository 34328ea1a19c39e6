# bench_capture: the capture's stages on the demo scene (bench/capture_table prints them
# with the whole-frame runs and ffmpeg's v360 as one table).
add_executable(bench_capture ${CMAKE_CURRENT_LIST_DIR}/capture_bench.cpp)
halocast_defaults(bench_capture)
target_link_libraries(bench_capture PRIVATE benchmark::benchmark halocast::capture halocast::platform)
target_compile_definitions(bench_capture PRIVATE HALOCAST_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
