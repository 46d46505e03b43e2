# Run by CPack on the POSIX packages' staging folder after it has installed
# (and stripped) the files, before it packs them (CPACK_PRE_BUILD_SCRIPTS).

set(stage "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")

# The folders are 0755 whatever the umask of the build (install() makes them
# through it; the files have their modes from install() alone).
file(GLOB_RECURSE folders LIST_DIRECTORIES true ${stage}/*)
list(APPEND folders ${stage})
foreach(folder IN LISTS folders)
  if(IS_DIRECTORY ${folder})
    file(CHMOD ${folder} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                     WORLD_READ WORLD_EXECUTE)
  endif()
endforeach()

# The strip CPack does keeps the compiler's notes in .comment; Debian's own
# packaging tools take them out too.
execute_process(COMMAND ${CPACK_FT_STRIP} --remove-section=.comment --remove-section=.note
                        ${stage}/bin/filltemplate
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "could not strip the notes from ${stage}/bin/filltemplate")
endif()

# The Debian package only: the lintian tags it overrides, each with its reason.
# (file(COPY), not file(INSTALL), which would put the staging folder's own
# path below the DESTDIR that CPack leaves set.)
if(CPACK_GENERATOR STREQUAL "DEB")
  set(dir ${stage}/share/lintian/overrides)
  file(MAKE_DIRECTORY ${dir})
  file(COPY ${CPACK_FT_SOURCE_DIR}/doc/lintian-overrides DESTINATION ${dir}
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  file(RENAME ${dir}/lintian-overrides ${dir}/${CPACK_PACKAGE_NAME})
  foreach(made ${stage}/share/lintian ${dir})
    file(CHMOD ${made} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                   WORLD_READ WORLD_EXECUTE)
  endforeach()
endif()
