# Build settings of the configurator window, checked when the build is configured.

set(ZELVO_CONFIGURATOR_HOST "127.0.0.1" CACHE STRING
  "IPv4 address of the configurator web server (host part of the login page address)")
set(ZELVO_ANSI_CODEPAGE "WINDOWS-1252" CACHE STRING
  "iconv name of the code page that stands for the system's ANSI code page")

# The login page is recognised by comparing addresses byte for byte, and the browser
# writes addresses in canonical form, so only canonical dotted decimal can ever match.
set(_octet "(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9][0-9]|[0-9])")
if(NOT ZELVO_CONFIGURATOR_HOST MATCHES "^${_octet}\\.${_octet}\\.${_octet}\\.${_octet}$")
  message(FATAL_ERROR
    "ZELVO_CONFIGURATOR_HOST must be an IPv4 address in canonical dotted-decimal form "
    "(four numbers from 0 to 255, no leading zeros), not '${ZELVO_CONFIGURATOR_HOST}'.")
endif()

find_program(ZELVO_ICONV_PROGRAM iconv)
if(ZELVO_ICONV_PROGRAM)
  execute_process(
    COMMAND ${ZELVO_ICONV_PROGRAM} -f ${ZELVO_ANSI_CODEPAGE} -t UTF-8
    INPUT_FILE /dev/null
    RESULT_VARIABLE _iconv_result
    OUTPUT_QUIET ERROR_QUIET)
  if(NOT _iconv_result EQUAL 0)
    message(FATAL_ERROR
      "ZELVO_ANSI_CODEPAGE '${ZELVO_ANSI_CODEPAGE}' is not a code page that iconv knows "
      "(see 'iconv -l').")
  endif()
endif()
message(STATUS "Configurator host: ${ZELVO_CONFIGURATOR_HOST}; ANSI code page: ${ZELVO_ANSI_CODEPAGE}")
