# bench_image: encoder speed on panorama-sized images.
add_executable(bench_image ${CMAKE_CURRENT_LIST_DIR}/image_bench.cpp)
halocast_defaults(bench_image)
target_link_libraries(bench_image PRIVATE benchmark::benchmark halocast::platform)
