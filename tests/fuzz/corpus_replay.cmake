# Included from tests/CMakeLists.txt: each fuzz target's corpus replayed as
# an ordinary test in every preset, through replay_main.cpp instead of
# libFuzzer, so that g++, mingw under wine and the sanitizer build run the
# same inputs as the clang fuzz build.
function(ft_add_corpus_replay target)
  cmake_parse_arguments(R "" "" "LIBS" ${ARGN})
  set(name ${target}_replay)
  add_executable(${name} ${CMAKE_SOURCE_DIR}/tests/fuzz/${target}.cpp ${CMAKE_SOURCE_DIR}/tests/fuzz/replay_main.cpp)
  target_link_libraries(${name} PRIVATE ${R_LIBS})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  ft_warnings(${name})
  add_test(NAME ${name} COMMAND ${name} ${CMAKE_SOURCE_DIR}/tests/fuzz/corpus/${target})
endfunction()

ft_add_corpus_replay(format_fuzz LIBS ft_format)
ft_add_corpus_replay(text_read_fuzz LIBS ft_reference_stream ft_fake_platform)
ft_add_corpus_replay(text_roundtrip_fuzz LIBS ft_reference_stream ft_fake_platform)
ft_add_corpus_replay(fill_fuzz LIBS ft_app ft_fake_platform)
ft_add_corpus_replay(line_end_forms_fuzz LIBS ft_stream)
