# cmake -DPROGRAM=path -DNAME=name -DVERSION=x.y.z -DOUT=page.1 -P ManPage.cmake
# A manual page made from the program's --help: the usage line becomes the
# synopsis, the first line after it the one-line description, the rest the
# description. Run without a display, so a window program cannot open one.
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY --unset=QT_QPA_PLATFORM
          ${PROGRAM} --help
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc TIMEOUT 20)
if(out STREQUAL "")
  set(out "${err}")
endif()

# roff: a backslash is "\e"; a line starting with "." or "'" would be a request.
string(REPLACE "\\" "\\e" out "${out}")
string(REGEX REPLACE "\n([.'])" "\n\\\\&\\1" out "\n${out}")
string(REGEX REPLACE "^\n" "" out "${out}")

string(REGEX MATCH "Usage: [^\n]*" usage "${out}")
set(summary "a program of the Airvane companions")
if(usage)
  string(REGEX REPLACE "^Usage: " "" synopsis "${usage}")
  string(FIND "${out}" "${usage}" at)
  string(LENGTH "${usage}" length)
  math(EXPR at "${at} + ${length}")
  string(SUBSTRING "${out}" ${at} -1 rest)
  # The first sentence of the first paragraph.
  string(REGEX MATCH "[^\n]+(\n[^\n]+)*" first "${rest}")
  string(REPLACE "\n" " " first "${first}")
  string(FIND "${first}" ". " stop)
  if(stop GREATER 0)
    string(SUBSTRING "${first}" 0 ${stop} first)
  endif()
  if(first AND NOT first MATCHES "^Options:")
    string(REGEX REPLACE "\\.$" "" summary "${first}")
    string(REGEX REPLACE "^[A-Z]" "" tail "${summary}")
    string(SUBSTRING "${summary}" 0 1 head)
    string(TOLOWER "${head}" head)
    set(summary "${head}${tail}")
  endif()
else()
  set(synopsis "${NAME} [options]")
  set(rest "${out}")
endif()
string(STRIP "${rest}" rest)

file(WRITE ${OUT} ".TH ${NAME} 1 \"\" \"Airvane ${VERSION}\" \"Airvane companions\"
.SH NAME
${NAME} \\- ${summary}
.SH SYNOPSIS
.nf
${synopsis}
.fi
.SH DESCRIPTION
.nf
${rest}
.fi
.SH SEE ALSO
.BR airvane-listwright (1)
")
