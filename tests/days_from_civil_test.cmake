# cmake -P tests/days_from_civil_test.cmake: the days since 1970-01-01 that
# give the manual page its date, against a table of dates around month ends,
# leap days and century years (the days as GNU date counts them).
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/days_from_civil.cmake)

set(cases
  "1970 1 1 0" "1970 3 1 59" "1999 12 31 10956" "2000 2 29 11016" "2000 3 1 11017"
  "2024 2 29 19782" "2026 12 13 20800" "2100 2 28 47540" "2100 3 1 47541" "2400 2 29 157113")
set(failed 0)
foreach(case IN LISTS cases)
  string(REPLACE " " ";" case "${case}")
  list(GET case 0 y)
  list(GET case 1 m)
  list(GET case 2 d)
  list(GET case 3 expected)
  ft_days_from_civil(days ${y} ${m} ${d})
  if(NOT days EQUAL expected)
    message(SEND_ERROR "${y}-${m}-${d}: ${days} days, expected ${expected}")
    set(failed 1)
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "days_from_civil: wrong days")
endif()
