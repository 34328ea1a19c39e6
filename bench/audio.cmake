# bench_audio: the audio thread's work per block — mixing voices, the ambisonic matrix
# and the WAV conversion.
add_executable(bench_audio ${CMAKE_CURRENT_LIST_DIR}/audio_bench.cpp)
halocast_defaults(bench_audio)
target_link_libraries(bench_audio PRIVATE benchmark::benchmark halocast::capture halocast::platform)
