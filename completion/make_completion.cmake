# SPDX-License-Identifier: GPL-2.0-or-later
# Writes the bash completion script from its template: the switches as the
# program's usage text (--help) lists them, those shown with a "(value)"
# marked as taking one, and the codec names that codec_names prints.
#   cmake -DBINARY=... -DCODEC_NAMES=... -DTEMPLATE=... -DOUTPUT=... -P make_completion.cmake
execute_process(COMMAND ${BINARY} --help OUTPUT_VARIABLE usage RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${BINARY} --help exits ${status}")
endif()
# A switch's line of the usage text starts "-x (value)" or "-x".
string(REGEX MATCHALL "\n\"-[A-Za-z][ \"]" heads "${usage}")
set(KINOTRAIL_SWITCHES "")
set(KINOTRAIL_VALUED_SWITCHES "")
foreach(head IN LISTS heads)
  string(SUBSTRING "${head}" 2 2 switch)
  list(APPEND KINOTRAIL_SWITCHES ${switch})
  if(head MATCHES " $")
    list(APPEND KINOTRAIL_VALUED_SWITCHES ${switch})
  endif()
endforeach()
if(NOT KINOTRAIL_SWITCHES)
  message(FATAL_ERROR "no switches in the usage text of ${BINARY}")
endif()

execute_process(COMMAND ${CODEC_NAMES} OUTPUT_VARIABLE codecs OUTPUT_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR codecs STREQUAL "")
  message(FATAL_ERROR "${CODEC_NAMES} exits ${status}, printing '${codecs}'")
endif()
string(REPLACE "\n" " " KINOTRAIL_CODECS "${codecs}")
string(REPLACE ";" " " KINOTRAIL_SWITCHES "${KINOTRAIL_SWITCHES}")
string(REPLACE ";" " " KINOTRAIL_VALUED_SWITCHES "${KINOTRAIL_VALUED_SWITCHES}")
configure_file(${TEMPLATE} ${OUTPUT} @ONLY)
