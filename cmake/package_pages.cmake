# Run by cpack once the package's files are staged (CPACK_PRE_BUILD_SCRIPTS): a Debian package
# carries its manual pages compressed, with gzip -9n (no name or time stamp in the file, so
# the same pages give the same bytes). `cmake --install` leaves them as they are.
file(GLOB_RECURSE pages "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/share/man/man[1-9]/*.[1-9]")
if(NOT pages)
  message(FATAL_ERROR "package_pages: no manual page below ${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
endif()
foreach(page IN LISTS pages)
  execute_process(COMMAND "${CPACK_VESKAR_GZIP}" -9nf "${page}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "package_pages: gzip failed on ${page}")
  endif()
endforeach()
