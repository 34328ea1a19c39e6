# bench_exr: the EXR writer of the direct video frames against the OpenEXR library and
# against writing the same bytes once.
add_executable(bench_exr ${CMAKE_CURRENT_LIST_DIR}/exr_bench.cpp)
halocast_defaults(bench_exr)
target_link_libraries(bench_exr PRIVATE benchmark::benchmark halocast::capture halocast::platform)
