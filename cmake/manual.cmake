# The manual page filltemplate(1), made from doc/filltemplate.1.scd by scdoc,
# and the Debian changelog, both compressed as Debian ships them (gzip -9n:
# no name or time stamp inside). The page's date is the date of the latest
# entry of doc/changelog, given to scdoc as SOURCE_DATE_EPOCH, so every build
# of a commit makes the same bytes.

find_program(FT_SCDOC scdoc)
if(NOT FT_SCDOC)
  message(FATAL_ERROR "scdoc makes the manual page and was not found (Debian package scdoc); "
    "-DFT_BUILD_MANUAL=OFF builds without the page")
endif()
find_program(FT_GZIP gzip REQUIRED)

set(ft_changelog ${CMAKE_SOURCE_DIR}/doc/changelog)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ft_changelog})

include(${CMAKE_CURRENT_LIST_DIR}/days_from_civil.cmake)

# The latest entry is the project's version: a release adds its entry there.
file(STRINGS ${ft_changelog} ft_heading REGEX "^${PROJECT_NAME} \\(" LIMIT_COUNT 1)
if(NOT ft_heading MATCHES "^${PROJECT_NAME} \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "doc/changelog: its latest entry is not version ${PROJECT_VERSION}: ${ft_heading}")
endif()

# The latest entry's trailer: " -- NAME <MAIL>  Sun, 13 Dec 2026 23:00:00 +0000".
file(STRINGS ${ft_changelog} ft_trailer REGEX "^ -- " LIMIT_COUNT 1)
set(ft_months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
if(NOT ft_trailer MATCHES ">  [A-Z][a-z][a-z], ([0-9][0-9]?) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
  message(FATAL_ERROR "doc/changelog: no date in its latest entry's trailer line")
endif()
set(ft_day ${CMAKE_MATCH_1})
set(ft_year ${CMAKE_MATCH_3})
list(FIND ft_months ${CMAKE_MATCH_2} ft_month)
if(ft_month LESS 0)
  message(FATAL_ERROR "doc/changelog: unknown month ${CMAKE_MATCH_2}")
endif()
math(EXPR ft_month "${ft_month} + 1")
ft_days_from_civil(ft_release_days ${ft_year} ${ft_month} ${ft_day})
math(EXPR FT_RELEASE_EPOCH "${ft_release_days} * 86400")

set(ft_doc ${CMAKE_BINARY_DIR}/doc)
# The page's source with the project's version in its title line.
configure_file(${CMAKE_SOURCE_DIR}/doc/filltemplate.1.scd ${ft_doc}/filltemplate.1.scd @ONLY)
add_custom_command(
  OUTPUT ${ft_doc}/filltemplate.1 ${ft_doc}/filltemplate.1.gz
  COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${FT_RELEASE_EPOCH}
    sh -c "\"$0\" < \"$1\" > \"$2\"" ${FT_SCDOC} ${ft_doc}/filltemplate.1.scd ${ft_doc}/filltemplate.1
  COMMAND sh -c "\"$0\" -9n -c \"$1\" > \"$2\"" ${FT_GZIP} ${ft_doc}/filltemplate.1 ${ft_doc}/filltemplate.1.gz
  DEPENDS ${ft_doc}/filltemplate.1.scd
  COMMENT "Making the manual page filltemplate(1)"
  VERBATIM)
add_custom_command(
  OUTPUT ${ft_doc}/changelog.gz
  COMMAND sh -c "\"$0\" -9n -c \"$1\" > \"$2\"" ${FT_GZIP} ${ft_changelog} ${ft_doc}/changelog.gz
  DEPENDS ${ft_changelog}
  VERBATIM)
add_custom_target(manual ALL DEPENDS ${ft_doc}/filltemplate.1.gz ${ft_doc}/changelog.gz)

install(FILES ${ft_doc}/filltemplate.1.gz DESTINATION share/man/man1)
install(FILES ${ft_doc}/changelog.gz DESTINATION share/doc/${PROJECT_NAME})
