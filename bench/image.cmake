# bench_image: encoder speed on panorama-sized images. The codec sources are
# compiled in directly, so the benchmark builds whatever state the rest of
# halocast::platform is in.
function(halocast_add_image_bench)
  set(SOURCES)
  set(LIBS)
  include(${PROJECT_SOURCE_DIR}/src/platform/image/sources.cmake)
  list(TRANSFORM SOURCES PREPEND ${PROJECT_SOURCE_DIR}/src/platform/image/)
  add_executable(bench_image ${CMAKE_CURRENT_LIST_DIR}/image_bench.cpp ${SOURCES})
  halocast_defaults(bench_image)
  target_link_libraries(bench_image PRIVATE ${LIBS} benchmark::benchmark)
endfunction()
halocast_add_image_bench()
