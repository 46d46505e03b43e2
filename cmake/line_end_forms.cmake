# The line-end loops' forms, as the table in stream/line_ends/forms.h lists
# them: the one place that names them. From its rows come the values that
# FT_LINE_END_LANES may take on this processor (a form with the forms that
# take its leftovers, down to the portable one), its default (the fastest
# form the processor family has), the files that ft_stream builds and the
# switches that tell forms.cpp which rows are built. A value that would not
# build or link is refused here, in words, before anything is compiled.
#
# Included from CMakeLists.txt once ft_stream exists; sets FT_LINE_END_LANES.

set(ft_forms_header ${CMAKE_SOURCE_DIR}/stream/line_ends/forms.h)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ft_forms_header})

# The rows: ROW(built, "name", Suffix, Leftovers, "processors"), each
# on a line of its own (the lines' closing backslashes left out).
file(READ ${ft_forms_header} ft_forms_text)
string(REGEX MATCHALL "\n *ROW\\([^)\n]*\\)" ft_form_rows "${ft_forms_text}")
set(ft_forms)
foreach(row IN LISTS ft_form_rows)
  if(NOT row MATCHES
     "ROW\\(([A-Z0-9_]+), \"([a-z0-9]+)\", ([A-Za-z0-9]+), ([A-Za-z0-9]+), \"([a-z0-9_]+)\"\\)")
    message(FATAL_ERROR "stream/line_ends/forms.h: a row of the table of forms that CMake cannot read:\n${row}")
  endif()
  set(name ${CMAKE_MATCH_2})
  list(APPEND ft_forms ${name})
  set(ft_form_switch_${name} ${CMAKE_MATCH_1})
  set(ft_form_leftovers_suffix_${name} ${CMAKE_MATCH_4})
  set(ft_form_processors_${name} ${CMAKE_MATCH_5})
  set(ft_form_named_${CMAKE_MATCH_3} ${name})
endforeach()
if(NOT ft_forms)
  message(FATAL_ERROR "stream/line_ends/forms.h: no row in the table of forms")
endif()

# Each form's leftovers' form by name, a slower one later in the table;
# the one that names itself takes every byte and is always built.
set(ft_form_end)
foreach(name IN LISTS ft_forms)
  set(suffix ${ft_form_leftovers_suffix_${name}})
  if(NOT DEFINED ft_form_named_${suffix})
    message(FATAL_ERROR "stream/line_ends/forms.h: the ${name} form hands its leftovers to ${suffix}, which no row names")
  endif()
  set(ft_form_leftovers_${name} ${ft_form_named_${suffix}})
  list(FIND ft_forms ${name} at)
  list(FIND ft_forms ${ft_form_leftovers_${name}} taker_at)
  if(taker_at LESS at)
    message(FATAL_ERROR "stream/line_ends/forms.h: the ${name} form hands its leftovers to "
                        "${ft_form_leftovers_${name}}, a faster form, above it in the table")
  endif()
  if(ft_form_leftovers_${name} STREQUAL name)
    if(ft_form_end OR NOT ft_form_switch_${name} STREQUAL "1")
      message(FATAL_ERROR "stream/line_ends/forms.h: one form, always built (switch 1), takes every byte; "
                          "${name} names itself too")
    endif()
    set(ft_form_end ${name})
  endif()
endforeach()
if(NOT ft_form_end)
  message(FATAL_ERROR "stream/line_ends/forms.h: no form takes every byte (names itself as its leftovers' form)")
endif()

# The forms a form hands bytes through, itself first, down to the end.
foreach(name IN LISTS ft_forms)
  set(chain ${name})
  set(at ${name})
  while(NOT at STREQUAL ft_form_end)
    set(at ${ft_form_leftovers_${at}})
    list(APPEND chain ${at})
  endwhile()
  set(ft_form_chain_${name} ${chain})
endforeach()

# This build's processor family as the rows spell it.
string(TOLOWER "${CMAKE_SYSTEM_PROCESSOR}" ft_processor)
if(ft_processor MATCHES "^(x86_64|amd64|x64)$")
  set(ft_processor x86_64)
elseif(ft_processor MATCHES "^(aarch64|arm64)$")
  set(ft_processor aarch64)
endif()

# The values: for each form this processor runs with all its leftovers'
# forms, those forms slowest first without the end, joined by `+` (the end
# alone by its name); fastest first, so the first is the default.
set(ft_line_end_values)
foreach(name IN LISTS ft_forms)
  set(value)
  set(runs_here TRUE)
  foreach(form IN LISTS ft_form_chain_${name})
    if(NOT ft_form_processors_${form} STREQUAL "any" AND NOT ft_form_processors_${form} STREQUAL ft_processor)
      set(runs_here FALSE)
    endif()
    if(NOT form STREQUAL ft_form_end)
      list(PREPEND value ${form})
    endif()
  endforeach()
  if(NOT value)
    set(value ${ft_form_end})
  endif()
  string(REPLACE ";" "+" value "${value}")
  if(runs_here)
    list(APPEND ft_line_end_values ${value})
  endif()
endforeach()
list(GET ft_line_end_values 0 ft_line_end_default)
string(REPLACE ";" ", " ft_line_end_spelled "${ft_line_end_values}")

set(FT_LINE_END_LANES ${ft_line_end_default} CACHE STRING
    "Forms of the line-end loops, from stream/line_ends/forms.h: ${ft_line_end_spelled}")
set_property(CACHE FT_LINE_END_LANES PROPERTY STRINGS ${ft_line_end_values})

# A value the table does not allow: the first reason it would not build.
if(NOT FT_LINE_END_LANES IN_LIST ft_line_end_values)
  string(REPLACE "+" ";" named "${FT_LINE_END_LANES}")
  string(CONCAT why "the table of forms (stream/line_ends/forms.h) allows no such value: a value "
                    "names a form and the forms that take its leftovers, slowest first")
  foreach(name IN LISTS named)
    if(NOT name IN_LIST ft_forms)
      string(REPLACE ";" ", " known "${ft_forms}")
      set(why "no form is named \"${name}\" (the forms: ${known})")
      break()
    endif()
    if(NOT ft_form_processors_${name} STREQUAL "any" AND NOT ft_form_processors_${name} STREQUAL ft_processor)
      string(CONCAT why "the ${name} form is for ${ft_form_processors_${name}} processors, and this "
                        "build is for ${CMAKE_SYSTEM_PROCESSOR}")
      break()
    endif()
    set(leftovers ${ft_form_leftovers_${name}})
    if(NOT leftovers STREQUAL ft_form_end AND NOT leftovers IN_LIST named)
      string(CONCAT why "the ${name} form hands the bytes it leaves to the ${leftovers} form, which "
                        "it does not name, so the program would not link")
      break()
    endif()
  endforeach()
  message(FATAL_ERROR "FT_LINE_END_LANES=${FT_LINE_END_LANES} cannot be built: ${why}. "
                      "Use one of: ${ft_line_end_spelled}.")
endif()

# The files of the forms chosen, slowest first as FT_LINE_END_LANES spells
# them, and every row's switch.
string(REPLACE "+" ";" ft_lanes_chosen "${FT_LINE_END_LANES}")
set(ft_forms_slowest_first ${ft_forms})
list(REVERSE ft_forms_slowest_first)
foreach(name IN LISTS ft_forms_slowest_first)
  set(source stream/line_ends/${name}.cpp)
  if(name STREQUAL ft_form_end)
    target_sources(ft_stream PRIVATE ${source})
  elseif(name IN_LIST ft_lanes_chosen)
    target_sources(ft_stream PRIVATE ${source})
    target_compile_definitions(ft_stream PRIVATE ${ft_form_switch_${name}}=1)
    if(WIN32)
      # GCC cannot align the Windows stack to 32 bytes for a spilled AVX
      # register; unaligned moves make such a spill safe.
      set_property(SOURCE ${source} APPEND PROPERTY COMPILE_OPTIONS -Wa,-muse-unaligned-vector-move)
    endif()
  else()
    target_compile_definitions(ft_stream PRIVATE ${ft_form_switch_${name}}=0)
  endif()
endforeach()
target_compile_definitions(ft_stream PUBLIC FT_LINE_END_LANES_NAME="${FT_LINE_END_LANES}")
message(STATUS "Line-end lanes: ${FT_LINE_END_LANES}")
