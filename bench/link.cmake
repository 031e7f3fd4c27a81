add_executable(velda_link_bench link_bench.cpp)
target_link_libraries(velda_link_bench PRIVATE velda_link benchmark::benchmark)
