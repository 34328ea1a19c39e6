# bench_gpu: read-back and rendering speed of the GPU layer (headless, EGL). Builds the
# GPU layer's own sources so that it runs whatever state the rest of the engine is in.
set(SOURCES)
set(LIBS)
include(${PROJECT_SOURCE_DIR}/src/platform/gpu/sources.cmake)
list(TRANSFORM SOURCES PREPEND ${PROJECT_SOURCE_DIR}/src/platform/gpu/)
add_executable(bench_gpu ${CMAKE_CURRENT_LIST_DIR}/gpu_bench.cpp ${SOURCES})
halocast_defaults(bench_gpu)
target_link_libraries(bench_gpu PRIVATE benchmark::benchmark ${LIBS} nlohmann_json::nlohmann_json fmt::fmt glm::glm
  Threads::Threads)
target_compile_definitions(bench_gpu PRIVATE GLM_FORCE_LEFT_HANDED GLM_FORCE_DEPTH_ZERO_TO_ONE
  GLM_ENABLE_EXPERIMENTAL HALOCAST_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
