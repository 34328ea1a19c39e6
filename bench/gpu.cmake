# bench_gpu: read-back and rendering speed of the GPU layer (headless, EGL).
add_executable(bench_gpu ${CMAKE_CURRENT_LIST_DIR}/gpu_bench.cpp)
halocast_defaults(bench_gpu)
target_link_libraries(bench_gpu PRIVATE benchmark::benchmark halocast::platform)
target_compile_definitions(bench_gpu PRIVATE HALOCAST_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
