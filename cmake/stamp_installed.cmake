# Run by the install step after the program is in place: a strip (cmake --install --strip, the
# package's strip) rewrites the file and drops the self-check trailer, and a program without a
# valid trailer refuses to start. Stamping again makes every installed copy start; an already
# valid trailer is left as it is.
#
# Expects VELDA_STAMP (the stamp tool of the build) and VELDA_INSTALLED (the installed program,
# DESTDIR included).
if(NOT EXISTS "${VELDA_INSTALLED}")
  message(FATAL_ERROR "stamp_installed: ${VELDA_INSTALLED} is not there")
endif()
execute_process(COMMAND "${VELDA_STAMP}" "${VELDA_INSTALLED}" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "stamp_installed: stamping ${VELDA_INSTALLED} failed")
endif()
message(STATUS "Stamped: ${VELDA_INSTALLED}")
