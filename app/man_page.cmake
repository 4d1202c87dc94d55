# Makes tarvo.1 with help2man: the page of `tarvo --help`, and a SUBCOMMANDS section with the
# help of each subcommand that `tarvo help` lists, read from the built executable.
#   cmake -DTARVO=bin/tarvo -DHELP2MAN=help2man -DVERSION=1.0.0 -DOUT=tarvo.1 -DWORK=dir -P man_page.cmake
execute_process(COMMAND ${TARVO} help OUTPUT_VARIABLE help RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${TARVO} help failed: ${rc}")
endif()
# The subcommands stand under the steps of a month, from "Subcommands" to the line that ends
# the list; a step's heading starts in the first column, a subcommand after two spaces.
string(REGEX MATCH "\nSubcommands[^\n]*\n.*\nRun `tarvo help" listed "${help}")
string(REGEX MATCHALL "\n  [a-z][a-z0-9-]*" names "${listed}")
set(include "[SUBCOMMANDS]\n")
foreach(n IN LISTS names)
  string(STRIP "${n}" n)
  execute_process(COMMAND ${TARVO} help ${n} OUTPUT_VARIABLE sub RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${TARVO} help ${n} failed: ${rc}")
  endif()
  # roff: a leading dot or quote would be a request; backslashes are escapes.
  string(REPLACE "\\" "\\e" sub "${sub}")
  string(REGEX REPLACE "\n([.'])" "\n\\\\&\\1" sub "\n${sub}")
  set(include "${include}.SS \"tarvo ${n}\"\n.nf\n${sub}\n.fi\n")
endforeach()
file(MAKE_DIRECTORY ${WORK})
get_filename_component(out_dir ${OUT} DIRECTORY)
file(MAKE_DIRECTORY ${out_dir})
file(WRITE ${WORK}/subcommands.h2m "${include}")
execute_process(
  COMMAND ${HELP2MAN} --no-info --no-discard-stderr --version-string=${VERSION}
          --name=the\ command-line\ host\ of\ the\ tarvo\ payroll\ plug-in
          --include=${WORK}/subcommands.h2m --output=${OUT} ${TARVO}
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "help2man failed: ${rc}")
endif()
